// The protocol settings and connection of an engine test against a running stowra-devserver:
// its namespace and application key, no retry waits, the network always reachable.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "CloudService/protocol/ProtocolSettings.h"
#include "CloudService/protocol/RetrySleeper.h"
#include "CloudService/protocol/StorageServiceConfig.h"
#include "tests/support/DevServer.h"

namespace stowra::test {

// Retries at once: the devserver's answers decide the test, not the wait between them.
class NoSleep : public RetrySleeper {
public:
    bool sleep(std::chrono::seconds, std::atomic<bool>&, const CancelToken*) override { return true; }
};

inline ProtocolSettings devServerProtocolSettings(const std::string& home)
{
    ProtocolSettings settings;
    settings.answerNamespace = DevServer::namespaceUri();
    settings.applicationAuthorization = DevServer::appKeyHeader();
    settings.noticeVersionFile = home + "/info_ver";
    settings.sleeper = std::make_shared<NoSleep>();
    settings.reachable = [] { return true; };
    return settings;
}

inline std::shared_ptr<StorageServiceConfig> devServerConfig(const DevServer& server, std::uint64_t pieceSize)
{
    auto config = std::make_shared<StorageServiceConfig>();
    config->connectUrl = server.url();
    config->loginIP = server.host();
    config->loginPort = server.port();
    config->maxUploadSize = pieceSize;
    config->maxDownloadSize = pieceSize;
    return config;
}

} // namespace stowra::test
