// Presents an alert as one line "title: message" on standard error (the command line, and the
// fallback when no presenter is installed). An absent part and its separator are left out.
//
// Thread: present() runs on the main queue; it does not wait for anyone.
#pragma once

#include <cstdio>
#include <string>

#include "platform/AlertView.h"

namespace stowra {

class StderrAlertPresenter : public AlertPresenter {
public:
    explicit StderrAlertPresenter(std::FILE* out = stderr) : out_(out) {}
    void present(const AlertContent& alert) override;
    static std::string lineFor(const AlertContent& alert);

private:
    std::FILE* out_;
};

} // namespace stowra
