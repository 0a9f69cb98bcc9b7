// A simple informational alert that may be requested from any thread. Alerts are shown one at a
// time, in request order, on the main queue by the installed presenter (a Qt dialog in the GUI,
// standard error in the command line, a recorder in tests). Texts are already localized.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stowra {

struct AlertContent {
    std::string messageText;     // the alert's title
    std::string informativeText; // the alert's message
    std::string buttonTitle = "OK";

    bool operator==(const AlertContent&) const = default;
};

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Called on the main queue; returns when the user has dismissed the alert.
    virtual void present(const AlertContent& alert) = 0;
};

class AlertView {
public:
    std::optional<std::string> title;
    std::optional<std::string> message;
    const void* delegate = nullptr; // not retained, never called back
    std::string cancelButtonTitle = "OK";
    std::vector<std::string> otherButtonTitles; // kept, never shown

    // Schedules the alert on the main queue and returns at once.
    void show() const;

    static void alertWithMessage(const std::string& message);
    static void alertWithTitle(const std::string& title);
    static void alertWithTitle(const std::optional<std::string>& title, const std::optional<std::string>& message);
    static void alertWithTitle(const std::optional<std::string>& title, const std::optional<std::string>& message,
                               const void* delegate);
    static void alertWithTitle(const std::optional<std::string>& title, const std::optional<std::string>& message,
                               const std::string& buttonTitle);
    // A literal button title: without this overload "Close" would pick the delegate overload.
    static void alertWithTitle(const std::optional<std::string>& title, const std::optional<std::string>& message,
                               const char* buttonTitle);

    static void setPresenter(std::shared_ptr<AlertPresenter> presenter);
    static std::shared_ptr<AlertPresenter> presenter();
};

} // namespace stowra
