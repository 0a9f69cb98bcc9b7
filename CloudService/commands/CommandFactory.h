// Builds commands. Stateless; every operation is class-level and may be called from any thread.
// Texts and data are stored unchanged: callers escape remote paths themselves.
#pragma once

#include <cstdint>
#include <string>

#include "CloudService/commands/CloudServiceCommand.h"

namespace stowra {

// Callers get a new command from every maker, with its own id and its own parameter objects, and
// share ownership of it through the returned pointer. Pointers passed in for data or options are
// kept, not cloned.
class CommandFactory {
public:
    // The next identifier of this run; the first is 1.
    static std::uint64_t getCommandId();
    // Accepts any number without checking it. Cd and Mkdir have no maker below, so a command of
    // those types starts here and the caller fills in its parameters.
    static CloudServiceCommandPtr initCommand(std::int32_t type);

    static CloudServiceCommandPtr makeConnectCommand();
    static CloudServiceCommandPtr makeLoginCommand(const std::string& credentials);
    static CloudServiceCommandPtr makeLogoutCommand();
    static CloudServiceCommandPtr makeLsCommand(const std::string& path);
    // Give either localFile or uploadData as the source; the batch queue takes the size from the
    // local file first and looks at the bytes only when no file is named.
    static CloudServiceCommandPtr makePutCommand(const std::optional<std::string>& localFile,
                                                 const std::optional<std::string>& remoteFile, BytesPtr uploadData);
    static CloudServiceCommandPtr makeGetCommand(const std::optional<std::string>& localFile,
                                                 const std::optional<std::string>& remoteFile, BytesPtr downloadData);
    static CloudServiceCommandPtr makeRmCommand(const std::optional<std::string>& localFile,
                                                const std::optional<std::string>& remoteFile);
    // Both names are remote here: to copy /a.txt to /b.txt, localFile is "/a.txt" and remoteFile
    // is "/b.txt".
    static CloudServiceCommandPtr makeCpCommand(const std::optional<std::string>& localFile,
                                                const std::optional<std::string>& remoteFile, OptionsPtr optionFlags);
    // Takes its names in the same order as makeCpCommand, source first.
    static CloudServiceCommandPtr makeMvCommand(const std::optional<std::string>& localFile,
                                                const std::optional<std::string>& remoteFile);
    static CloudServiceCommandPtr makeChmodCommand(const std::optional<std::string>& remoteFile,
                                                   OptionsPtr optionFlags);
    static CloudServiceCommandPtr makeChangePasswordCommand(const std::string& credentials);
    static CloudServiceCommandPtr makePublishCommand(const std::optional<std::string>& localFile,
                                                     const std::optional<std::string>& remoteFile);
    static CloudServiceCommandPtr makeSearchCommand(const std::string& path);
    static CloudServiceCommandPtr makeNetPrintCommand(const std::string& path, const std::string& password,
                                                      const std::string& day);
};

} // namespace stowra
