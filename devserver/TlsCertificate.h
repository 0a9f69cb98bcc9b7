// A self-signed certificate and key for localhost (127.0.0.1 and ::1 as alternative names), generated
// once into the data folder and reused by later runs. Called at start-up only.
#pragma once

#include <string>

namespace stowra::devserver {

class TlsCertificate {
public:
    // Writes certFile and keyFile (the key readable by the owner only) unless both exist.
    static bool ensure(const std::string& certFile, const std::string& keyFile, std::string& error);
};

} // namespace stowra::devserver
