// The command line of the windowed application: endpoints and scheme to store in the
// configuration before the login window opens, values to put into the login fields, and a
// screenshot folder for demos. The password never comes from the command line: a screenshot run
// signs in only when STOWRA_PASSWORD is set.
//
// Thread: main thread, before the windows exist.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stowra {

class ConfigInfo;

struct GuiLaunchOptions {
    struct Endpoint {
        std::string host;
        std::int64_t port = 0;
    };
    std::optional<Endpoint> server;
    std::optional<Endpoint> loginServer;
    std::optional<bool> useHttps;
    std::optional<std::string> company;
    std::optional<std::string> user;
    std::optional<std::string> screenshotFolder;
    bool help = false;
    bool version = false;

    // Qt's own options (-platform offscreen, --style=Fusion) are passed over for Qt to take; an
    // unknown option or a malformed value is an error. Read from main's arguments before Qt starts,
    // so that --help, --version and a mistake touch neither the display nor any folder.
    static std::optional<GuiLaunchOptions> parse(const std::vector<std::string>& arguments, std::string& error);
    static std::string usage();
    static std::string versionText();
    // Stores the endpoints and the scheme (the login server defaults to the storage server).
    // True when something changed.
    bool apply(ConfigInfo& config) const;
};

} // namespace stowra
