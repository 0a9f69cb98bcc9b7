// The operations that the windows and the command line call: sign-in, listing and search,
// downloads, uploads, copy/move/rename, publishing and printing, deletion, folders, locks and
// access rights. The class has no instances; every operation is class-level.
//
// Thread and callback rules, common to every asynchronous operation below:
// - Call it on the main thread. It captures its arguments, submits its work to the process-wide
//   background queue (the watched-file upload: the serial "uploadWatchFileQueue"; queued
//   thumbnails: the 30-wide thumbnail queue) and returns at once.
// - The work runs its commands one after another through the shared engine, posts the alert for a
//   failure from the operation's own table, then hands the completion callback to the main queue
//   and waits until it has returned. The callback is called exactly once, on the main thread.
// - An exception escaping a callback is caught and logged (except for sign-in and sign-out and the
//   early exits that say so); it never ends the process.
// - A callback must not wait for another operation of this class: its background work is
//   blocked until the callback returns.
// - Questions (overwrite on copy/move, replacing a local file on download) go through
//   QuestionView (platform/QuestionView.h) on the main queue while the work waits.
// Result codes are those of CloudService/records/ResultCode.h; 29 (NoPermissionToDelete) is this layer's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CloudService/protocol/StorageServiceAdaptor.h"
#include "operations/CopyMoveItem.h"
#include "operations/MissingItem.h"
#include "operations/ThumbnailImage.h"
#include "operations/TransferCommandList.h"
#include "platform/HttpTypes.h"
#include "platform/OptionValue.h"

namespace stowra {

class CloudServiceCommand;
class FileLockError;
class NetPrintInfo;
class UploadPlan;

class StorageServiceLogic {
public:
    using CommandPtr = std::shared_ptr<CloudServiceCommand>;
    using CommandList = std::vector<CommandPtr>;
    using NetPrintList = std::vector<std::shared_ptr<NetPrintInfo>>;

    // The operation layer's own code: a protected item blocks a folder deletion.
    static constexpr int NoPermissionToDelete = 29;

    // Callback shapes. Each operation below names the one it uses.
    using ResultCallback = std::function<void(int result)>;
    // Folder and selection transfers: the result and every item left out, with its cause (none
    // when the result is 1).
    using TransferCallback = std::function<void(int result, const MissingItems& missing)>;
    // The local path is passed whatever the result.
    using PathCallback = std::function<void(int result, const std::string& localPath)>;
    // The buffer the download filled (partly filled on failure).
    using DataCallback = std::function<void(int result, BytesPtr data)>;
    // Null image when the bytes are no picture.
    using ImageCallback = std::function<void(int result, ThumbnailImagePtr image)>;
    // Null list on failure; an empty list is a successful search without hits.
    using FileListCallback = std::function<void(int result, FileInfoListPtr files)>;
    // Publish: "validDay", "downloadUrl", "downloadPassword", "period" (texts); empty on failure.
    using DictionaryCallback = std::function<void(int result, const OptionDictionary& values)>;
    // The lock-conflict record, null unless the server named a conflict.
    using LockCallback = std::function<void(int result, std::shared_ptr<FileLockError> conflict)>;
    // Null list on failure.
    using NetPrintListCallback = std::function<void(int result, std::shared_ptr<NetPrintList> list)>;

    StorageServiceLogic() = delete;

    // ---- Session ---------------------------------------------------------------------------
    // Probe, then login with the configured company code, user, password and device id.
    // Callback (code): 1 signed in (configuration updated and saved, sign-out timer started after
    // the callback); 3 no network; 13 the server could not be reached; otherwise the login result
    // (16 device not authorised, 21 suspended, 26/27 refused, 4 cancelled...). No alert.
    // Not guarded: an exception from the callback propagates.
    static void commonLogin(bool autoLogin, ResultCallback comple);
    // Callback (code): the logout result; the sign-out timer is stopped in every case. Not guarded.
    static void commonLogoutWithComple(ResultCallback comple);
    // Uses the configuration's oldPass and theNewPass. Callback (code); alert from its table
    // (1 shows the confirmation).
    static void commonChangePassword(ResultCallback comple);
    // Detail code of the last failed login (13 when it had none); 0 before any.
    static std::int64_t getLastErrorCode();

    // Plain forwards to the engine, on the caller's thread.
    static bool startBatch(bool force);
    static bool forceStopBatch();
    static bool isForceStop();
    static void cancelCommand(const CommandPtr& command);
    static std::optional<std::string> convertJobFolderName(const FileInfoPtr& record);

    // ---- Listing and search ----------------------------------------------------------------
    // Clears and refills folder->childrens (filtered, classified, folders first), adding the
    // favourites pseudo folder to "/FOLDER" even on failure. Callback (code): the listing result.
    static void getFolderInfo(const FileInfoPtr& folder, bool silentFlag, OptionsPtr option, ResultCallback comple);
    // Search below "/FOLDER..." or "/SHAREFOLDER..." by file name (true) or author (false).
    // Callback (code, records): 1 with the sorted hits; otherwise no list.
    static void searchFolder(const std::string& folderPath, const std::string& withKeyword, bool byFileName,
                             FileListCallback comple);
    // Plain functions on the caller's thread.
    static void setFileType(const FileInfoPtr& record);
    static std::int64_t getFileTypeByFileName(const std::string& fileName);
    static bool filterFile(const FileInfoPtr& record);
    static std::string correctPath(const std::string& path);
    // The display order: folders first, the backup folder first among them, then names
    // compared case-insensitively. True when a sorts before b.
    static bool sortsBefore(const FileInfoPtr& a, const FileInfoPtr& b);

    // ---- Downloads ---------------------------------------------------------------------------
    // Into tmp/file_cache/<folderid>/<displayName> for opening. Returns the command at once (null
    // when the server's names cannot make a safe local path; the callback then gets 2).
    // Callback (code, local path).
    static CommandPtr downloadFileToFile(const FileInfoPtr& record, PathCallback comple);
    // Into memory. Callback (code, buffer).
    static CommandPtr downloadFileToData(const FileInfoPtr& record, DataCallback comple);
    // General single file: into data (and localFile when given; the file appears under its name
    // only when complete). Callback (code); alert from its table unless showError is false.
    static CommandPtr downloadFile(BytesPtr data, const std::string& filePath, std::uint64_t targetFileSize,
                                   const std::optional<std::string>& timestamp,
                                   const std::optional<std::string>& localFile, ResultCallback comple);
    static CommandPtr downloadFile(BytesPtr data, const std::string& filePath, std::uint64_t targetFileSize,
                                   const std::optional<std::string>& timestamp,
                                   const std::optional<std::string>& localFile, bool showError, ResultCallback comple);
    // Thumbnail of edge n on the 30-wide thumbnail queue. Callback (code, image); no alert.
    static void downloadThumbnailImageWithQueue(const FileInfoPtr& record, std::int64_t sizeOption,
                                                ImageCallback comple);
    // The same on the background queue.
    static void downloadThumbnailImage(const FileInfoPtr& record, std::int64_t sizeOption, ImageCallback comple);
    // A selection into the existing folder localPath: folders as trees, files directly. Every
    // listing and get command is appended to progressWith (observer registered). A local file that
    // already exists is replaced only after the user agrees (one question for all of them); a name
    // that is not safe as a local name is never written. A failed subfolder listing leaves that
    // folder empty and a file the local disk refuses is left out; the run goes on. Any other
    // failed get stops the run. Callback (code, missing): 1 when every item arrived; 2 when items
    // were left out (named in one alert); the first failure (5 when a selected folder exists
    // locally: nothing is fetched).
    static void downloadItemsToPath(const FileInfoList& items, const std::string& localPath,
                                    TransferCommandListPtr progressWith, TransferProgressObserver progressDelegate,
                                    TransferCallback comple);
    static void downloadItemsToPath(const FileInfoList& items, const std::string& localPath,
                                    TransferCommandListPtr progressWith, TransferProgressObserver progressDelegate,
                                    ResultCallback comple);
    // A server folder datePath into the new local folder localPath, with the rules above.
    // Callback (code, missing): 5 when localPath exists (nothing fetched).
    static void downloadFolderToPath(const std::string& localPath, const std::string& datePath,
                                     TransferCommandListPtr progressWith, TransferProgressObserver progressDelegate,
                                     TransferCallback comple);
    static void downloadFolderToPath(const std::string& localPath, const std::string& datePath,
                                     TransferCommandListPtr progressWith, TransferProgressObserver progressDelegate,
                                     ResultCallback comple);
    // Walks a server folder into local folders, queuing a get command per file in actionWith.
    // Runs on the calling (background) thread. Returns 1, 5 (localPath exists), 2 or 4.
    // missing (may be null) receives the items left out: unsafe or doubled names, folders whose
    // listing failed or whose local folder exists or cannot be made.
    static int downloadFolderContent(const std::string& localPath, const std::string& datePath,
                                     const TransferCommandListPtr& progressWith, CommandList& actionWith,
                                     const TransferProgressObserver& progressDelegate, MissingItems* missing = nullptr);

    // ---- Uploads -----------------------------------------------------------------------------
    // The single-file upload of watched files, one at a time on "uploadWatchFileQueue".
    // datePath is the file's key, already escaped. Returns the put command at once. Callback (code); no
    // alert.
    static CommandPtr uploadFileByFile(const std::string& file, const std::string& datePath, std::int64_t uploadType,
                                       const std::string& displayName, bool newFlag,
                                       const std::optional<std::string>& timestamp,
                                       const std::optional<std::chrono::system_clock::time_point>& createDate,
                                       const std::optional<std::string>& editpermission, ResultCallback comple);
    // A new file into the server folder datePath. Callback (code).
    static CommandPtr uploadFileByFile(const std::string& file, const std::string& datePath, ResultCallback comple);
    // Files: dictionaries with "filePath", "serverPath" (a "/FILE..." or "/SHAREFILE..." folder),
    // optionally "timestamp" and "name" (the name on the server, when not the local one). Returns
    // every command at once; they run one after another. A local file that cannot be read is
    // left out and the run goes on; any other failure stops the run and the rest end with 4.
    // Callback (code, missing): 1 when every item arrived, 2 when items were left out, else the
    // failure that stopped the run. No alert.
    static CommandList uploadFiles(const std::vector<OptionDictionary>& files,
                                   const std::optional<std::string>& editpermission, TransferCallback comple);
    static CommandList uploadFiles(const std::vector<OptionDictionary>& files,
                                   const std::optional<std::string>& editpermission, ResultCallback comple);
    // Folder trees: dictionaries with "filePath" (local folder), "serverPath" (a "/FOLDER..." or
    // "/SHAREFOLDER..." destination key) and optionally "name" (the folder's name on the server).
    // Each tree is walked by UploadPlanner::planFolder; what it leaves out is missing from the
    // start. Callback as for uploadFiles.
    static CommandList uploadFolders(const std::vector<OptionDictionary>& folders,
                                     const std::optional<std::string>& editpermission, TransferCallback comple);
    static CommandList uploadFolders(const std::vector<OptionDictionary>& folders,
                                     const std::optional<std::string>& editpermission, ResultCallback comple);
    // The folders and files of a plan (UploadPlanner), in its order, into its target; what the plan
    // leaves out is missing from the start. Runs and calls back as uploadFiles.
    static CommandList uploadPlan(const UploadPlan& plan, const std::optional<std::string>& editpermission,
                                  TransferCallback comple);
    // Builds the commands of one local folder tree (UploadPlanner::planFolder), reading the local
    // disk on the calling thread. Hidden entries are left out; what the plan leaves out (links,
    // special files, unreadable entries, names the server cannot hold) has its paths appended to
    // skippedLinks (may be null).
    static CommandList makeUploadCmds(const std::string& localFolder, const std::optional<std::string>& editpermission,
                                      const std::string& serverPath, std::vector<std::string>* skippedLinks = nullptr);
    // Connects the application's watched files to uploadFileByFile: saving an opened copy
    // uploads it with its version stamp; a failed re-upload is reported by an alert naming the
    // file and the copy stays watched. Call once at start-up, on the main thread.
    static void connectWatchedFileUploads();

    // ---- Copy, move and rename -------------------------------------------------------------
    // Callback (code): 1, or the failure (5 when the user declined to overwrite or may not).
    // Early exits of the existing-name path are not guarded.
    static void moveFile(const std::string& destination, const std::string& sourceFile, const std::string& displayName,
                         std::int32_t accessFlg, ResultCallback comple);
    static void copyFile(const std::string& destination, const std::string& sourceFile, const std::string& displayName,
                         std::int32_t accessFlg, ResultCallback comple);
    // Callback (code); no question.
    static void renameFile(const std::string& newPath, const std::string& sourceFilePath, bool isFolder,
                           ResultCallback comple);
    // Several items: one overwrite question for every overwritable conflict, one alert naming
    // every failed item. Callback (code): always 1; items gain their `cmd` when they conflicted.
    static void moveFiles(const std::string& destination, const CopyMoveItemList& sourceFiles, std::int32_t accessFlg,
                          ResultCallback comple);
    static void copyFiles(const std::string& destination, const CopyMoveItemList& sourceFiles, std::int32_t accessFlg,
                          ResultCallback comple);

    // ---- Publishing and printing -------------------------------------------------------------
    // Callback (code, dictionary; see DictionaryCallback).
    static void publishFile(const std::string& file, std::uint32_t period, std::uint32_t times, bool needPassword,
                            DictionaryCallback comple);
    static OptionDictionary parsePublishXMLData(const Bytes& data);
    // Callback (code); the print service's answer is shown as "word_netprint_result".
    static void netPrint(const std::string& file, const std::string& password, const std::string& day,
                         ResultCallback comple);
    // The message for a print service result code (outputMessage) and its own text.
    static std::string netPrintResultText(const std::optional<std::string>& outputMessage,
                                          const std::optional<std::string>& outputMessage2);
    // Callback (code, registrations).
    static void getNetPrintInfo(NetPrintListCallback comple);

    // ---- Deletion, folders, locks, access ---------------------------------------------------
    // A file key, or "/NETPRINT/" + registration key. Callback (code).
    static void deleteFile(const std::string& path, ResultCallback comple);
    // The whole tree, depth first, each level only after its rights check. Callback (code): the
    // removal of the folder itself, 29 when a protected item blocks it, 4 when cancelled.
    static void deleteFolder(const FileInfoPtr& folder, ResultCallback comple);
    static int deleteFolderContent(const FileInfoPtr& folder);
    // path: the new folder's key, already escaped. Callback (code).
    static void makeFolder(const std::string& path, ResultCallback comple);
    // Callback (code, conflict record). A folder gives 2 at once (not guarded).
    static void lockFile(const FileInfoPtr& file, bool lockOrUnlock, LockCallback comple);
    // Callback (code).
    static void chmodFile(const std::string& path, std::int64_t accessFlag, ResultCallback comple);
    // The lock endpoint of a file key: "/FILE/" -> "/LOCKFILE/", "/SHAREFILE/" -> "/LOCKSHAREFILE/".
    static std::string lockPathForKey(const std::string& key);
};

} // namespace stowra
