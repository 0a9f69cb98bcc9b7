// Uploads: the watched-file re-upload on its serial queue, file sets and folder trees.
#include <filesystem>
#include <system_error>

#include "CloudService/CloudServiceCommand.h"
#include "CloudService/CommandFactory.h"
#include "CloudService/Path.h"
#include "CloudService/ResultCode.h"
#include "app/AppDataManager.h"
#include "app/ConfigInfo.h"
#include "operations/OperationFrame.h"
#include "operations/OperationText.h"
#include "operations/StorageServiceLogic.h"
#include "operations/WatchedFileUploadBridge.h"
#include "platform/AlertView.h"
#include "platform/LocalizedStrings.h"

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
    command->userInfo = 0;
    command->postOrPut = 1;
    const std::string now = OperationText::rfc1123Now();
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
    command->postOrPut = 1;
    command->totleFileSize = 100;
    command->inputParameter->cmdOption = makeOptions({{"cmdType", "makeFolder"}});
    return command;
}

// The file area key of a folder key: "/FOLDER/x" -> "/FILE/x", "/SHAREFOLDER/x" -> "/SHAREFILE/x".
std::optional<std::string> fileAreaOf(const std::string& folderKey)
{
    if (folderKey.rfind("/FOLDER", 0) == 0)
        return "/FILE" + folderKey.substr(7);
    if (folderKey.rfind("/SHAREFOLDER", 0) == 0)
        return "/SHAREFILE" + folderKey.substr(12);
    return std::nullopt;
}

// Runs the list one after another; the first failure stops it and what never ran shows as
// cancelled.
int runList(const CommandList& commands)
{
    int result = ResultCode::Success;
    for (const CommandPtr& command : commands) {
        result = OperationFrame::run(command);
        if (result != ResultCode::Success)
            break;
    }
    if (commands.empty())
        result = ResultCode::Success;
    for (const CommandPtr& command : commands)
        if (command->commandRes == ResultCode::NotRun)
            command->commandRes = ResultCode::Cancelled;
    return result;
}

void buildTree(const std::string& localFolder, const std::optional<std::string>& editpermission,
               const std::string& serverPath, const Uploader& uploader, CommandList& commands,
               std::vector<std::string>* skippedLinks, bool& stopped)
{
    const std::string name = lastComponent(localFolder);
    const std::string folderKey = serverPath + "/" + name;
    commands.push_back(makeFolderCreationCommand(OperationText::urlPath(folderKey)));

    std::error_code error;
    fs::directory_iterator entries(localFolder, error);
    if (error)
        return;
    for (const fs::directory_entry& entry : entries) {
        const std::string entryName = entry.path().filename().string();
        if (entryName.empty() || entryName[0] == '.')
            continue;
        std::error_code statusError;
        const fs::file_status status = entry.symlink_status(statusError);
        if (statusError || status.type() == fs::file_type::not_found)
            continue;  // vanished meanwhile
        // A link is never followed: it may loop back into the tree or point outside the folder
        // the user chose. Sockets, pipes and devices cannot be read as files.
        if (status.type() != fs::file_type::directory && status.type() != fs::file_type::regular) {
            if (skippedLinks)
                skippedLinks->push_back(entry.path().string());
            continue;
        }
        if (status.type() == fs::file_type::directory) {
            buildTree(entry.path().string(), editpermission, folderKey, uploader, commands, skippedLinks, stopped);
            if (stopped)
                return;
            continue;
        }
        const auto fileArea = fileAreaOf(serverPath);
        if (!fileArea) {
            stopped = true;
            return;
        }
        commands.push_back(makeNewFileCommand(entry.path().string(),
                                              OperationText::urlPath(*fileArea + "/" + name + "/" + entryName),
                                              entryName, std::nullopt, editpermission, uploader));
    }
}

void reportSkippedLinks(const std::vector<std::string>& skipped)
{
    if (!skipped.empty())
        AlertView::alertWithTitle(L("message_upload_links_skipped"), OperationText::lines(skipped));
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
    command->postOrPut = newFlag ? 1 : 0;
    auto options = makeOptions();
    if (newFlag) {
        (*options)["ownername"] = uploader.fullName;
        (*options)["owner"] = uploader.userName;
        (*options)["creationdate"] = OperationText::rfc1123Now();
    }
    (*options)["authorname"] = uploader.fullName;
    (*options)["author"] = uploader.userName;
    if (timestamp)
        (*options)["timestamp"] = *timestamp;
    if (createDate) {
        const std::string date = OperationText::rfc1123(*createDate);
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
    return uploadFileByFile(file, OperationText::urlPath(datePath + "/" + name), 0, name, true, std::nullopt,
                            std::chrono::system_clock::now(), std::nullopt, std::move(comple));
}

StorageServiceLogic::CommandList StorageServiceLogic::uploadFiles(const std::vector<OptionDictionary>& files,
                                                                  const std::optional<std::string>& editpermission,
                                                                  ResultCallback comple)
{
    const Uploader uploader = currentUploader();
    CommandList commands;
    for (const OptionDictionary& entry : files) {
        auto text = [&](const char* key) -> std::optional<std::string> {
            auto it = entry.find(key);
            return it == entry.end() ? std::nullopt : std::optional<std::string>(it->second.toText());
        };
        const std::string local = text("filePath").value_or("");
        const std::string name = lastComponent(local);
        commands.push_back(makeNewFileCommand(local, OperationText::urlPath(text("serverPath").value_or("") + "/" + name),
                                              name, text("timestamp"), editpermission, uploader));
    }
    OperationFrame::submit([commands, comple = std::move(comple)] {
        const int result = runList(commands);
        OperationFrame::callBack([&] { comple(result); });
    });
    return commands;
}

StorageServiceLogic::CommandList StorageServiceLogic::makeUploadCmds(const std::string& localFolder,
                                                                     const std::optional<std::string>& editpermission,
                                                                     const std::string& serverPath,
                                                                     std::vector<std::string>* skippedLinks)
{
    CommandList commands;
    bool stopped = false;
    buildTree(localFolder, editpermission, serverPath, currentUploader(), commands, skippedLinks, stopped);
    return commands;
}

StorageServiceLogic::CommandList StorageServiceLogic::uploadFolders(const std::vector<OptionDictionary>& folders,
                                                                    const std::optional<std::string>& editpermission,
                                                                    ResultCallback comple)
{
    CommandList commands;
    std::vector<std::string> skipped;
    for (const OptionDictionary& entry : folders) {
        auto text = [&](const char* key) {
            auto it = entry.find(key);
            return it == entry.end() ? std::string() : it->second.toText();
        };
        CommandList tree = makeUploadCmds(text("filePath"), editpermission, text("serverPath"), &skipped);
        commands.insert(commands.end(), tree.begin(), tree.end());
    }
    OperationFrame::submit([commands, skipped, comple = std::move(comple)] {
        const int result = runList(commands);
        reportSkippedLinks(skipped);
        OperationFrame::callBack([&] { comple(result); });
    });
    return commands;
}

void StorageServiceLogic::connectWatchedFileUploads()
{
    AppDataManager::shardAppDataManager().setWatchedFileUploader(std::make_shared<WatchedFileUploadBridge>());
}

} // namespace stowra
