// One run of stowra-cli: parse, set up the main queue and the presenters, apply the run's
// configuration, sign in, run the command, sign out, put the configuration back and report (text
// on standard output, or one JSON document with --json). Returns the exit status.
//
// Thread: main thread; it runs the main queue itself.
#pragma once

#include <string>
#include <vector>

namespace stowra {

struct CliOptions;
struct CliReport;

class CliApplication {
public:
    static int main(int argc, char** argv);
    static int run(const std::vector<std::string>& arguments);

private:
    static int runParsed(const CliOptions& options);
    static int report(const CliOptions& options, const CliReport& report, std::size_t alertsBefore,
                      const std::vector<std::string>& alerts);
};

} // namespace stowra
