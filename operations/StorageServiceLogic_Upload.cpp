// Uploads: the watched-file re-upload on its serial queue, file sets and folder trees.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/commands/CommandFactory.h"
#include "CloudService/engine/CloudService.h"
#include "CloudService/formats/HttpDate.h"
#include "CloudService/records/ErrorValue.h"
#include "CloudService/records/Path.h"
#include "CloudService/records/ResultCode.h"
#include "app/AppDataManager.h"
#include "app/ConfigInfo.h"
#include "operations/FailureCause.h"
#include "operations/OperationFrame.h"
#include "operations/StorageServiceLogic.h"
#include "operations/TransferSlots.h"
#include "operations/UploadPlanner.h"
#include "operations/WatchedFileUploadBridge.h"

namespace fs = std::filesystem;

namespace stowra {
namespace {

using CommandPtr = StorageServiceLogic::CommandPtr;
using CommandList = StorageServiceLogic::CommandList;

struct Uploader {
    std::string userName;
    std::string fullName;
};

Uploader currentUploader()
{
    const auto account = OperationFrame::account();
    return {account.userName, account.fullName};
}

std::uint64_t localSize(const std::string& path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

std::optional<std::string> optionalText(const OptionDictionary& entry, const char* key)
{
    auto it = entry.find(key);
    return it == entry.end() ? std::nullopt : std::optional<std::string>(it->second.toText());
}

std::string lastComponent(const std::string& path)
{
    fs::path p(path);
    if (!p.has_filename())
        p = p.parent_path();
    return p.filename().string();
}

// A new file of a set or a tree: created now, with the caller's creation time.
CommandPtr makeNewFileCommand(const std::string& localFile, const std::string& remoteFile,
                              const std::string& displayName, const std::optional<std::string>& timestamp,
                              const std::optional<std::string>& editpermission, const Uploader& uploader)
{
    auto command = CommandFactory::makePutCommand(localFile, remoteFile, nullptr);
    command->totleFileSize = localSize(localFile);
    command->inputParameter->displayName = displayName;
    command->applicationType = "file";
    command->userInfo = UploadTag::Ordinary;
    command->postOrPut = PostOrPut::Post;
    const std::string now = HttpDate::now();
    auto options = makeOptions({{"ownername", uploader.fullName},
                                {"owner", uploader.userName},
                                {"authorname", uploader.fullName},
                                {"author", uploader.userName},
                                {"creationdate", now},
                                {"modifydate", now}});
    if (timestamp)
        (*options)["timestamp"] = *timestamp;
    if (editpermission)
        (*options)["editpermission"] = *editpermission;
    command->inputParameter->cmdOption = options;
    return command;
}

CommandPtr makeFolderCreationCommand(const std::string& escapedPath)
{
    auto command = CommandFactory::makePutCommand(std::nullopt, escapedPath, nullptr);
    command->inputParameter->displayName = escapedPath;
    command->applicationType = "folder";
    command->postOrPut = PostOrPut::Post;
    command->totleFileSize = kFolderCreationSize;
    command->inputParameter->cmdOption = makeOptions({{"cmdType", "makeFolder"}});
    return command;
}

// The run of a file set or folder trees, with the local path of every command (a folder
// creation has no local file of its own) and the items left out.
struct UploadRun {
    CommandList commands;
    std::map<const CloudServiceCommand*, std::string> localFolders;
    // For each command, the creation of the folder it goes into when this run makes that folder:
    // with several transfers at once the command must not start before that creation has ended.
    std::vector<std::optional<std::size_t>> madeIn;
    MissingItems missing;
    std::mutex endedMutex;
    std::condition_variable endedChanged;
    std::vector<bool> ended;
    std::size_t namedUpTo = 0; // the last command named ahead (0: none, the first is never ahead)

    // Waits until the creation of the command's folder has ended; false when it did not succeed
    // (the command then does not run).
    bool folderReady(std::size_t index)
    {
        if (index >= madeIn.size() || !madeIn[index])
            return true;
        const std::size_t folder = *madeIn[index];
        std::unique_lock lock(endedMutex);
        endedChanged.wait(lock, [&] { return ended[folder]; });
        return commands[folder]->commandRes == ResultCode::Success;
    }
    void markEnded(std::size_t index)
    {
        {
            std::lock_guard lock(endedMutex);
            ended[index] = true;
        }
        endedChanged.notify_all();
    }
    // Marks a command ended however its job leaves.
    struct EndMark {
        UploadRun& run;
        std::size_t index;
        ~EndMark() { run.markEnded(index); }
    };

    std::string localPathOf(const CloudServiceCommand& command) const
    {
        if (command.inputParameter->localFileName)
            return *command.inputParameter->localFileName;
        auto it = localFolders.find(&command);
        return it == localFolders.end() ? command.inputParameter->displayName.value_or("") : it->second;
    }

    // The engine cannot tell a file it may not read from one the server refused; it is checked
    // here so that it counts as the local failure it is.
    static bool readable(CloudServiceCommand& command)
    {
        const std::string& path = *command.inputParameter->localFileName;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        const int error = errno;
        command.commandRes = ResultCode::Failure;
        command.commandErr = ErrorValue{kFileSystemErrorDomain, error, std::generic_category().message(error)};
        return false;
    }

    // Names to the engine the next file that no slot has started or been named for, at most one
    // command per slot beyond index: it is hashed while the current files are sent. With one slot
    // the server is also asked where it would resume, when its folder exists (made before this run,
    // or by it already); with several the slots' questions already overlap each other's pieces, and
    // one more request in flight only makes the server's requests wait for each other (measured).
    void nameAhead(CloudService& engine, std::size_t index, std::size_t slots)
    {
        std::lock_guard lock(endedMutex);
        for (std::size_t k = std::max(namedUpTo + 1, index + 1); k < commands.size() && k <= index + slots; ++k) {
            if (!commands[k]->inputParameter->localFileName)
                continue;
            namedUpTo = k;
            const std::optional<std::size_t> folder = k < madeIn.size() ? madeIn[k] : std::nullopt;
            const bool folderMade = !folder || (ended[*folder] && commands[*folder]->commandRes == ResultCode::Success);
            engine.hashUploadAhead(*commands[k], slots == 1 && folderMade);
            return;
        }
    }

    // A failure of the local file leaves the item out and the run goes on; any other stops it.
    static bool leftOut(const CloudServiceCommand& command)
    {
        return command.commandRes != ResultCode::Cancelled && command.commandErr &&
               command.commandErr->domain == kFileSystemErrorDomain;
    }

    // The commands in their order, up to TransferSlots::count() at once. A local file that cannot
    // be read is left out and the run goes on; any other failure stops it (the first such in the
    // set's order gives the result) and what never ran shows as cancelled. A run that left items
    // out ends with 2 unless a failure stopped it.
    int run()
    {
        // The next files are hashed (and their resume points asked) while the current ones are sent.
        const auto engine = OperationFrame::engine();
        const auto slots = static_cast<std::size_t>(TransferSlots::count());
        ended.assign(commands.size(), false);
        TransferSlots::run(commands.size(), [this, &engine, slots](std::size_t i) {
            const EndMark mark{*this, i};
            if (!folderReady(i))
                return false;
            CloudServiceCommand& command = *commands[i];
            if (command.inputParameter->localFileName && !readable(command))
                return true;
            if (engine)
                nameAhead(*engine, i, slots);
            const int sent = OperationFrame::run(commands[i]);
            return sent == ResultCode::Success || leftOut(command);
        });
        if (engine)
            engine->cancelUploadAhead();
        int result = ResultCode::Success;
        for (const CommandPtr& command : commands) {
            if (command->commandRes == ResultCode::Success || command->commandRes == ResultCode::NotRun ||
                leftOut(*command))
                continue;
            result = command->commandRes;
            // The alert of the run names the cause of the failure that stopped it.
            FailureCause::record(*command);
            break;
        }
        for (const CommandPtr& command : commands) {
            if (command->commandRes == ResultCode::NotRun) {
                command->commandRes = ResultCode::Cancelled;
                missing.push_back({localPathOf(*command), ResultCode::Cancelled,
                                   "not started: the transfer stopped at an earlier item"});
            } else if (command->commandRes != ResultCode::Success) {
                missing.push_back(MissingItem::ofCommand(localPathOf(*command), *command));
            }
        }
        if (result == ResultCode::Success && !missing.empty())
            result = ResultCode::Failure;
        return result;
    }
};

// The folder key an item goes into.
std::string folderOf(const PlannedUpload& item)
{
    const std::string parent = item.remoteKey.substr(0, item.remoteKey.rfind('/'));
    return item.isFolder ? parent : Path::folderAreaKey(parent).value_or("");
}

// The commands of a plan in its order, and the local folder of each folder creation; madeIn gets,
// for each command, the index of the creation of its folder when the plan makes that folder.
void addPlanned(const UploadPlan& plan, const std::optional<std::string>& editpermission, const Uploader& uploader,
                CommandList& commands, std::map<const CloudServiceCommand*, std::string>* localFolders,
                std::vector<std::optional<std::size_t>>* madeIn = nullptr)
{
    std::map<std::string, std::size_t> made;
    for (const PlannedUpload& item : plan.items()) {
        if (madeIn) {
            const auto folder = made.find(folderOf(item));
            madeIn->push_back(folder == made.end() ? std::nullopt : std::optional<std::size_t>(folder->second));
        }
        if (item.isFolder)
            made[item.remoteKey] = commands.size();
        if (item.isFolder) {
            commands.push_back(makeFolderCreationCommand(Path::urlPathFromPath(item.remoteKey).value_or("")));
            if (localFolders)
                (*localFolders)[commands.back().get()] = item.localPath;
        } else {
            commands.push_back(makeNewFileCommand(item.localPath, Path::urlPathFromPath(item.remoteKey).value_or(""),
                                                  item.name, std::nullopt, editpermission, uploader));
        }
    }
}

// Builds every command at once and runs them in the background; what the plans leave out is
// missing from the start.
StorageServiceLogic::CommandList runPlans(const std::vector<UploadPlan>& plans,
                                          const std::optional<std::string>& editpermission,
                                          StorageServiceLogic::TransferCallback comple)
{
    const Uploader uploader = currentUploader();
    auto run = std::make_shared<UploadRun>();
    for (const UploadPlan& plan : plans) {
        addPlanned(plan, editpermission, uploader, run->commands, &run->localFolders, &run->madeIn);
        const MissingItems left = plan.leftOut();
        run->missing.insert(run->missing.end(), left.begin(), left.end());
    }
    OperationFrame::submit([run, comple = std::move(comple)] {
        const int result = run->run();
        OperationFrame::callBack([&] { comple(result, run->missing); });
    });
    return run->commands;
}

} // namespace

StorageServiceLogic::CommandPtr StorageServiceLogic::uploadFileByFile(
    const std::string& file, const std::string& datePath, std::int64_t uploadType, const std::string& displayName,
    bool newFlag, const std::optional<std::string>& timestamp,
    const std::optional<std::chrono::system_clock::time_point>& createDate,
    const std::optional<std::string>& editpermission, ResultCallback comple)
{
    const Uploader uploader = currentUploader();
    auto command = CommandFactory::makePutCommand(file, datePath, nullptr);
    command->totleFileSize = localSize(file);
    command->inputParameter->displayName = displayName;
    command->applicationType = "file";
    command->userInfo = static_cast<std::int32_t>(uploadType);
    command->postOrPut = newFlag ? PostOrPut::Post : PostOrPut::Put;
    auto options = makeOptions();
    if (newFlag) {
        (*options)["ownername"] = uploader.fullName;
        (*options)["owner"] = uploader.userName;
        (*options)["creationdate"] = HttpDate::now();
    }
    (*options)["authorname"] = uploader.fullName;
    (*options)["author"] = uploader.userName;
    if (timestamp)
        (*options)["timestamp"] = *timestamp;
    if (createDate) {
        const std::string date = HttpDate::format(*createDate);
        (*options)["creationdate"] = date;
        (*options)["modifydate"] = date;
    }
    if (editpermission)
        (*options)["editpermission"] = *editpermission;
    command->inputParameter->cmdOption = options;

    OperationFrame::submitWatchUpload([command, comple = std::move(comple)] {
        const int result = OperationFrame::run(command);
        OperationFrame::callBack([&] { comple(result); });
    });
    return command;
}

StorageServiceLogic::CommandPtr StorageServiceLogic::uploadFileByFile(const std::string& file,
                                                                      const std::string& datePath,
                                                                      ResultCallback comple)
{
    const std::string name = lastComponent(file);
    return uploadFileByFile(file, Path::urlPathFromPath(datePath + "/" + name).value_or(""), 0, name, true,
                            std::nullopt, std::chrono::system_clock::now(), std::nullopt, std::move(comple));
}

StorageServiceLogic::CommandList StorageServiceLogic::uploadFiles(const std::vector<OptionDictionary>& files,
                                                                  const std::optional<std::string>& editpermission,
                                                                  TransferCallback comple)
{
    const Uploader uploader = currentUploader();
    auto run = std::make_shared<UploadRun>();
    for (const OptionDictionary& entry : files) {
        const std::string local = optionalText(entry, "filePath").value_or("");
        const std::string name = optionalText(entry, "name").value_or(lastComponent(local));
        run->commands.push_back(makeNewFileCommand(
            local, Path::urlPathFromPath(optionalText(entry, "serverPath").value_or("") + "/" + name).value_or(""),
            name, optionalText(entry, "timestamp"), editpermission, uploader));
    }
    OperationFrame::submit([run, comple = std::move(comple)] {
        const int result = run->run();
        OperationFrame::callBack([&] { comple(result, run->missing); });
    });
    return run->commands;
}

StorageServiceLogic::CommandList StorageServiceLogic::uploadFiles(const std::vector<OptionDictionary>& files,
                                                                  const std::optional<std::string>& editpermission,
                                                                  ResultCallback comple)
{
    return uploadFiles(
        files, editpermission,
        TransferCallback([comple = std::move(comple)](int result, const MissingItems&) { comple(result); }));
}

StorageServiceLogic::CommandList StorageServiceLogic::makeUploadCmds(const std::string& localFolder,
                                                                     const std::optional<std::string>& editpermission,
                                                                     const std::string& serverPath,
                                                                     std::vector<std::string>* skippedLinks)
{
    const UploadPlan plan = UploadPlanner::planFolder(localFolder, lastComponent(localFolder), serverPath);
    CommandList commands;
    addPlanned(plan, editpermission, currentUploader(), commands, nullptr);
    if (skippedLinks)
        for (const MissingItem& item : plan.leftOut())
            skippedLinks->push_back(item.path);
    return commands;
}

StorageServiceLogic::CommandList StorageServiceLogic::uploadFolders(const std::vector<OptionDictionary>& folders,
                                                                    const std::optional<std::string>& editpermission,
                                                                    TransferCallback comple)
{
    std::vector<UploadPlan> plans;
    for (const OptionDictionary& entry : folders) {
        const std::string local = optionalText(entry, "filePath").value_or("");
        plans.push_back(UploadPlanner::planFolder(local, optionalText(entry, "name").value_or(lastComponent(local)),
                                                  optionalText(entry, "serverPath").value_or("")));
    }
    return runPlans(plans, editpermission, std::move(comple));
}

StorageServiceLogic::CommandList StorageServiceLogic::uploadPlan(const UploadPlan& plan,
                                                                 const std::optional<std::string>& editpermission,
                                                                 TransferCallback comple)
{
    return runPlans({plan}, editpermission, std::move(comple));
}

StorageServiceLogic::CommandList StorageServiceLogic::uploadFolders(const std::vector<OptionDictionary>& folders,
                                                                    const std::optional<std::string>& editpermission,
                                                                    ResultCallback comple)
{
    return uploadFolders(
        folders, editpermission,
        TransferCallback([comple = std::move(comple)](int result, const MissingItems&) { comple(result); }));
}

void StorageServiceLogic::connectWatchedFileUploads()
{
    AppDataManager::shardAppDataManager().setWatchedFileUploader(std::make_shared<WatchedFileUploadBridge>());
}

} // namespace stowra
