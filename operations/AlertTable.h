// The alerts an operation shows for its result codes, kept as data beside the operation: each row
// names the codes it covers and the alert, and the table has one alert for every other code.
// Texts are localized keys, looked up when the alert is posted.
//
// Thread: tables are immutable; post() may be called from any thread (alerts appear on the main
// queue).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace stowra {

class OperationAlert {
public:
    enum class Kind {
        None,         // nothing is shown
        Title,        // one text
        TitleMessage, // title and message
        Message,      // message only, no title
    };

    static OperationAlert none() { return {Kind::None, "", ""}; }
    static OperationAlert title(std::string key) { return {Kind::Title, std::move(key), ""}; }
    static OperationAlert titleMessage(std::string title, std::string message)
    {
        return {Kind::TitleMessage, std::move(title), std::move(message)};
    }
    static OperationAlert message(std::string key) { return {Kind::Message, "", std::move(key)}; }
    // "Network Error" / "Can't connect to network.": the engine found no network.
    static OperationAlert network();
    // The server refused without a code we know.
    static OperationAlert refusal();

    // Posts the alert; suffix is appended to the message text (or to the title of a one-text alert).
    void post(const std::string& suffix = "") const;

    Kind kind;
    std::string titleKey;
    std::string messageKey;
};

class AlertTable {
public:
    struct Row {
        std::vector<int> codes;
        OperationAlert alert;
    };

    AlertTable(std::initializer_list<Row> rows, OperationAlert otherwise);

    // This table with more rows after its own; its rows still decide first.
    AlertTable with(std::initializer_list<Row> more) const;
    // Creating, deleting and downloading folders answer the same codes with the same alerts.
    static const AlertTable& folderAlerts();

    const OperationAlert& forResult(int result) const;
    // Posts the alert for result; when the last command of this operation failed with that
    // result, its cause in words follows the text (" (No space left on device)").
    void post(int result, const std::string& suffix = "") const;

private:
    std::vector<Row> rows_;
    OperationAlert otherwise_;
};

} // namespace stowra
