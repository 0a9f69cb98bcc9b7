/*
 * Turns a request into a command object that can be run later; nothing here sends anything. Each
 * maker goes through initCommand, which allocates the command and gives it a number and a type,
 * then fills the input fields that type needs. Where results need a container, the maker also
 * attaches one to the output side. The only shared state is the id counter, and it is atomic, so
 * makers need no lock.
 */
#include "CloudService/commands/CommandFactory.h"

#include <atomic>

namespace stowra {

namespace {
// Starts at 1 and lives only in memory, so numbering begins again with each process.
std::atomic<std::uint64_t> gNextCommandId{1};
} // namespace

// fetch_add returns the value before the addition: the first call gives 1 and leaves 2 behind.
// Reading and adding are one atomic step, so two threads making commands at once cannot receive
// the same number.
std::uint64_t CommandFactory::getCommandId() { return gNextCommandId.fetch_add(1); }

CloudServiceCommandPtr CommandFactory::initCommand(std::int32_t type)
{
    // The makers write through inputParameter and outputParameter straight after this call without
    // a null check, so a newly constructed command must already own both objects.
    auto command = std::make_shared<CloudServiceCommand>();
    command->commandId = getCommandId();
    command->commandType = type;
    return command;
}

CloudServiceCommandPtr CommandFactory::makeConnectCommand() { return initCommand(CommandType::Connect); }

// The credentials travel in authString exactly as given. The output gets an empty dictionary
// rather than a null pointer, so values can be added to it without creating one first.
CloudServiceCommandPtr CommandFactory::makeLoginCommand(const std::string& credentials)
{
    auto c = initCommand(CommandType::Login);
    c->inputParameter->authString = credentials;
    c->outputParameter->cmdOption = makeOptions();
    return c;
}

CloudServiceCommandPtr CommandFactory::makeLogoutCommand() { return initCommand(CommandType::Logout); }

CloudServiceCommandPtr CommandFactory::makeLsCommand(const std::string& path)
{
    auto c = initCommand(CommandType::Ls);
    c->inputParameter->pathName = path;
    // The list is created empty here, so a listing that finds nothing can be told from a missing
    // list.
    c->outputParameter->fileInfo = makeFileInfoList();
    return c;
}

CloudServiceCommandPtr CommandFactory::makePutCommand(const std::optional<std::string>& localFile,
                                                      const std::optional<std::string>& remoteFile, BytesPtr uploadData)
{
    auto c = initCommand(CommandType::Put);
    c->inputParameter->localFileName = localFile;
    c->inputParameter->remoteFileName = remoteFile;
    // Moving hands over the caller's reference; the bytes themselves are not copied. A null
    // pointer stays null, which suits an upload whose data comes from localFile.
    c->inputParameter->memoryData = std::move(uploadData);
    return c;
}

CloudServiceCommandPtr CommandFactory::makeGetCommand(const std::optional<std::string>& localFile,
                                                      const std::optional<std::string>& remoteFile,
                                                      BytesPtr downloadData)
{
    auto c = initCommand(CommandType::Get);
    c->inputParameter->localFileName = localFile;
    c->inputParameter->remoteFileName = remoteFile;
    // Unlike an upload, the buffer goes to the output side. The pointer is shared, so a caller
    // that keeps its own copy looks at the same bytes as the command.
    c->outputParameter->memoryData = std::move(downloadData);
    return c;
}

CloudServiceCommandPtr CommandFactory::makeRmCommand(const std::optional<std::string>& localFile,
                                                     const std::optional<std::string>& remoteFile)
{
    auto c = initCommand(CommandType::Rm);
    c->inputParameter->localFileName = localFile;
    c->inputParameter->remoteFileName = remoteFile;
    return c;
}

CloudServiceCommandPtr CommandFactory::makeCpCommand(const std::optional<std::string>& localFile,
                                                     const std::optional<std::string>& remoteFile,
                                                     OptionsPtr optionFlags)
{
    auto c = initCommand(CommandType::Cp);
    c->inputParameter->localFileName = localFile;
    c->inputParameter->remoteFileName = remoteFile;
    // The dictionary is shared with any other holder of the pointer, so changing it after this
    // call also changes the command's options.
    c->inputParameter->cmdOption = std::move(optionFlags);
    return c;
}

CloudServiceCommandPtr CommandFactory::makeMvCommand(const std::optional<std::string>& localFile,
                                                     const std::optional<std::string>& remoteFile)
{
    auto c = initCommand(CommandType::Mv);
    c->inputParameter->localFileName = localFile;
    c->inputParameter->remoteFileName = remoteFile;
    return c;
}

CloudServiceCommandPtr CommandFactory::makeChmodCommand(const std::optional<std::string>& remoteFile,
                                                        OptionsPtr optionFlags)
{
    auto c = initCommand(CommandType::Chmod);
    c->inputParameter->remoteFileName = remoteFile;
    c->inputParameter->cmdOption = std::move(optionFlags);
    return c;
}

CloudServiceCommandPtr CommandFactory::makeChangePasswordCommand(const std::string& credentials)
{
    auto c = initCommand(CommandType::ChangePassword);
    c->inputParameter->authString = credentials;
    c->outputParameter->cmdOption = makeOptions();
    return c;
}

CloudServiceCommandPtr CommandFactory::makePublishCommand(const std::optional<std::string>& localFile,
                                                          const std::optional<std::string>& remoteFile)
{
    auto c = initCommand(CommandType::Publish);
    c->inputParameter->localFileName = localFile;
    c->inputParameter->remoteFileName = remoteFile;
    // The caller passes no buffer for this type, so a fresh empty one is attached; makeGetCommand
    // instead stores the buffer it is given.
    c->outputParameter->memoryData = makeBytes();
    return c;
}

CloudServiceCommandPtr CommandFactory::makeSearchCommand(const std::string& path)
{
    auto c = initCommand(CommandType::Search);
    c->inputParameter->pathName = path;
    c->outputParameter->fileInfo = makeFileInfoList();
    return c;
}

CloudServiceCommandPtr CommandFactory::makeNetPrintCommand(const std::string& path, const std::string& password,
                                                           const std::string& day)
{
    auto c = initCommand(CommandType::NetPrint);
    c->inputParameter->pathName = path;
    // Both values are stored even when they are empty strings. A day of "3" gives an entry "day"
    // with the text "3" beside the "password" entry.
    c->inputParameter->cmdOption = makeOptions({{OptionKey::Password, password}, {OptionKey::Day, day}});
    // A second dictionary, separate from the input one, so that results cannot overwrite the
    // password and day that were sent.
    c->outputParameter->cmdOption = makeOptions();
    return c;
}

} // namespace stowra
