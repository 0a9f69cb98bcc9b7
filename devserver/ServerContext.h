// Everything a request handler reaches: the database and its stores, the content folder, the runtime
// settings and faults, and the fixed options of this run. Created once by StorageServer and shared by
// every request thread; each part says how it is locked.
#pragma once

#include "devserver/AccountStore.h"
#include "devserver/CopyRegistry.h"
#include "devserver/ContentStore.h"
#include "devserver/Database.h"
#include "devserver/FaultInjector.h"
#include "devserver/ItemStore.h"
#include "devserver/ServerSettings.h"

#include <string>

namespace stowra::devserver {

struct ServerContext {
    explicit ServerContext(const std::string& dataDir) : content(dataDir) {}

    Database db;                 // lock() around every use of the two stores below
    AccountStore accounts{db};
    ItemStore items{db};
    ContentStore content;        // file contents and partial uploads on disk
    ServerSettings settings;
    FaultInjector faults;
    CopyRegistry copies;

    std::string dataDir;
    std::string xmlNamespace;    // the answer namespace of listings and print lists
    std::string appKey;          // expected after "QRV " in the login's Authorization; "" accepts any well-formed key
    std::string serviceVersion = "1.0.0";
};

} // namespace stowra::devserver
