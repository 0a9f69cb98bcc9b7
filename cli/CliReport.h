// What one command of stowra-cli produced: its result code, the lines for standard output in text
// mode (results, then the confirmations that -q drops), the data for the JSON document, and the
// client's own failure text for a failure that no operation alert has explained.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace stowra {

struct CliReport {
    int result = 1;                                 // result code; 1 is success
    bool usageError = false;                        // the invocation itself was wrong (exit status 64)
    std::vector<std::string> lines;                 // text output, one entry per line
    std::vector<std::string> notes;                 // lines that confirm what was done; -q leaves them out
    nlohmann::json data = nlohmann::json::object(); // merged into the JSON document
    std::optional<std::string> message;             // failure text of the client itself

    static CliReport usage(std::string text)
    {
        CliReport report;
        report.result = 0;
        report.usageError = true;
        report.message = std::move(text);
        return report;
    }
    static CliReport failure(int result, std::optional<std::string> text = std::nullopt)
    {
        CliReport report;
        report.result = result;
        report.message = std::move(text);
        return report;
    }
};

} // namespace stowra
