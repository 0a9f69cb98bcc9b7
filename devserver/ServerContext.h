// Everything a request handler reaches: the database and its stores, the content folder, the runtime
// settings and faults, and the fixed options of this run. Created once by StorageServer and shared by
// every request thread; each part says how it is locked.
#pragma once

#include "devserver/AccountStore.h"
#include "devserver/CopyRegistry.h"
#include "devserver/Crypto.h"
#include "devserver/ContentStore.h"
#include "devserver/Database.h"
#include "devserver/FailureThrottle.h"
#include "devserver/FaultInjector.h"
#include "devserver/ItemStore.h"
#include "devserver/ReaderPool.h"
#include "devserver/RenderedAnswerCache.h"
#include "devserver/ServerSettings.h"

#include <string>

namespace stowra::devserver {

struct ServerContext {
    // Room for a few renderings of 100,000-entry folders (about 90 MiB each).
    static constexpr std::size_t kAnswerCacheBytes = 384u << 20;

    explicit ServerContext(const std::string& dataDir) : content(dataDir) {}

    Database db; // lock() around every use of the two stores below
    AccountStore accounts{db};
    ItemStore items{db};
    ReaderPool readers;   // for requests that only read; closed before db
    ContentStore content; // file contents and partial uploads on disk
    ServerSettings settings;
    FaultInjector faults;
    CopyRegistry copies;
    FailureThrottle failures;                       // failed sign-ins, password changes and link passwords
    RenderedAnswerCache answers{kAnswerCacheBytes}; // listings and searches, by the versions of their folders

    std::string dataDir;
    std::string xmlNamespace; // the answer namespace of listings and print lists
    std::string appKey;       // expected after "QRV " in the login's Authorization; "" accepts any well-formed key
    std::string serviceVersion = "1.0.0";
    int passwordIterations = Crypto::kDefaultIterations;
    PasswordHash unknownAccountHash; // checked against for unknown users, so every failure costs the same
    std::string crashPoint;          // tests: where an upload's last piece holds until the server is killed

    SessionRules sessionRules() const
    {
        Limits l = settings.limits();
        return SessionRules{settings.now(), l.sessionIdleSeconds, l.sessionMaxSeconds};
    }
};

} // namespace stowra::devserver
