// Shows the operations' alerts on standard error, one line each ("stowra-cli: title: message"),
// and keeps their texts so that the run's report (text or JSON) knows what the user was told.
//
// Thread: present() runs on the main queue; the recorded texts may be read from any thread.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/AlertView.h"

namespace stowra {

class CliAlertPresenter : public AlertPresenter {
public:
    explicit CliAlertPresenter(std::FILE* stream = stderr) : stream_(stream) {}

    void present(const AlertContent& alert) override;

    // "title: message", the empty parts left out.
    static std::string textOf(const AlertContent& alert);

    std::vector<std::string> alerts() const;
    std::size_t count() const;

private:
    std::FILE* stream_;
    mutable std::mutex mutex_;
    std::vector<std::string> alerts_;
};

} // namespace stowra
