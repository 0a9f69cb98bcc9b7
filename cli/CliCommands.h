// The commands of stowra-cli over StorageServiceLogic, one method each. Every method runs on the
// main thread after the sign-in (login, device-id and config excepted), waits for its operations
// and returns what it produced; none of them throws.
#pragma once

#include <string>

#include "cli/CliOptions.h"
#include "cli/CliReport.h"

namespace stowra {

class CliSession;
class CliConfiguration;

class CliCommands {
public:
    CliCommands(CliSession& session, CliConfiguration& configuration, const CliOptions& options);

    // Runs options.command through its entry in CliCommandTable.
    CliReport run();

    CliReport login();
    CliReport ls();
    CliReport get();
    CliReport put();
    CliReport mkdir();
    CliReport rm();
    CliReport moveOrCopy(bool move);
    CliReport rename();
    CliReport search();
    CliReport lock(bool lockIt);
    CliReport share();
    // Print registrations (CliCommands_Print.cpp).
    CliReport print();
    CliReport printList();
    CliReport printInfo();
    CliReport printRemove();
    // The current password is the one of the sign-in (setCurrentPassword).
    CliReport passwd();
    CliReport deviceId();
    CliReport config();

    // The password used for the sign-in; passwd needs it as the current one.
    void setCurrentPassword(std::string password) { currentPassword_ = std::move(password); }

private:
    // One folder made; the operation's result code.
    int makeOneFolder(const std::string& key);
    // mkdir -p: the missing folders down to key, from the root.
    CliReport makeFolderTree(const std::string& key);

    CliSession& session_;
    CliConfiguration& configuration_;
    const CliOptions& options_;
    std::string currentPassword_;
};

} // namespace stowra
