// One invocation of stowra-cli as the argument parser understood it. Plain data, built and read on
// the main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace stowra {

struct HostPort {
    std::string host;
    int port = 0;
    bool operator==(const HostPort&) const = default;
};

struct CliOptions {
    // Global options: they change the configuration for this run only (the "config" command stores them).
    std::optional<std::string> home;
    std::optional<HostPort> server;
    std::optional<HostPort> loginServer;
    std::optional<bool> useHttps;           // --http / --https
    bool insecure = false;                  // never stored: one run only
    bool passwordFromStandardInput = false; // --password-stdin: the first line of standard input
    std::optional<std::string> caFile;      // absolute path of the CA file (PEM) to trust
    std::optional<HostPort> proxy;
    std::optional<std::string> proxyUser;
    std::optional<std::string> company;
    std::optional<std::string> user;
    std::optional<std::string> deviceId;
    bool json = false;
    std::optional<bool> answer;   // --yes / --no answer every question of the run
    bool quiet = false;           // -q: only results and errors
    bool verbose = false;         // -v: the layers' log lines too
    std::optional<int> transfers; // --transfers N: file transfers of a set at once, this run only

    // Command and its own options.
    std::string command;
    std::vector<std::string> arguments;
    bool byAuthor = false;           // search --author
    bool keepBoth = false;           // put --keep-both
    std::optional<int> days;         // share --days, print --days
    std::optional<std::string> pin;  // print --pin
    std::optional<int> count;        // share --count
    bool newDeviceId = false;        // device-id --new
    bool parents = false;            // mkdir -p: make missing parents, accept an existing folder
    std::optional<std::string> name; // put --name: the remote name of what standard input holds
    bool help = false;               // --help: print the usage and stop
    bool version = false;            // --version, -V: print the version and stop
};

} // namespace stowra
