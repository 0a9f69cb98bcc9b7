// The application's shared state: the configuration record, the service engine with its protocol
// adaptor, the root of the shown tree and the side-list layout, the print registrations, the
// watched opened files with their watcher, the automatic sign-out timer and the policy observer.
// Also the permission rules with the signed-in user filled in.
//
// Thread: created on first use on the main thread (shardAppDataManager) and alive for the process.
// cloudSrv(), configDefine() and the rules may be used from any thread; the root node, side list,
// print list and sign-out timer belong to the main thread. Server-access notifications arrive on
// background threads and are moved to the main queue here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CloudService/records/NetPrintInfo.h"
#include "CloudService/protocol/StorageServiceConfig.h"
#include "CloudService/records/fileInformation.h"
#include "app/AppFolderLock.h"
#include "app/AutoSignOutTimer.h"
#include "app/ConfigInfo.h"
#include "app/OpenedCopyStore.h"
#include "app/Settings.h"
#include "app/TimerScheduler.h"
#include "app/WatchList.h"
#include "app/WatchedFileUploader.h"
#include "app/WatchedFileWatcher.h"
#include "platform/KeyStore.h"
#include "platform/NotificationCenter.h"

namespace stowra {

class CloudService;
class RestStorageServiceAdaptor;

// Kinds of root shown by the browser.
namespace RootNodeType {
inline constexpr std::int32_t MyFolder = 1;
inline constexpr std::int32_t Photos = 2;
inline constexpr std::int32_t Memo = 3;
inline constexpr std::int32_t Recorder = 4;
inline constexpr std::int32_t Favorite = 5;
inline constexpr std::int32_t ShareFolder = 6;
} // namespace RootNodeType

struct SiderGroup {
    std::string title;
    std::vector<std::pair<std::string, std::int32_t>> entries; // entry title, root type; in display order
};

class AppDataManager {
public:
    // What differs between the application and a test: where notifications go, how jobs reach the
    // main thread, the timers, and where the installation key lives.
    struct Options {
        NotificationCenter* center = nullptr;                     // the default centre when unset
        std::function<void(std::function<void()>)> deliverToMain; // MainQueue::instance() when unset
        std::function<bool()> isMainThread;                       // MainQueue::instance() when unset
        std::shared_ptr<TimerScheduler> timers;                   // main-queue timers when unset
        KeyStore::Backend keyBackend = KeyStore::Backend::Automatic;
        std::string osReleasePath = "/etc/os-release";
        std::chrono::milliseconds watchLatency = std::chrono::seconds(1);
    };

    // The one instance, created on first use.
    static AppDataManager& shardAppDataManager();

    // Creation in the start-up order: mark the application folder in use, load the configuration
    // and write it back, the policy observer, root type 1, side list, empty lists, the
    // server-access observer, the system version, then clearCache.
    explicit AppDataManager(Options options);
    ~AppDataManager();
    AppDataManager(const AppDataManager&) = delete;
    AppDataManager& operator=(const AppDataManager&) = delete;

    // The engine, built by initCloudService on first use.
    std::shared_ptr<CloudService> cloudSrv();
    // Rebuilds the service configuration, adaptor and engine from the configuration record.
    void initCloudService();
    StorageServiceConfigPtr storageConfig() const;

    const ConfigInfoPtr& configDefine() const { return config_; }
    Settings& settings() { return *settings_; }

    FileInfoPtr rootNode() const { return rootNode_; }
    std::int32_t rootNodeType() const { return rootNodeType_; }
    void setRootNodeType(std::int32_t type);
    static FileInfoPtr createRootNodeByType(std::int32_t type);
    const std::vector<SiderGroup>& siderNodes() const { return siderNodes_; }
    std::vector<NetPrintInfoPtr>& netPrintList() { return netPrintList_; }
    const std::string& systemVersion() const { return systemVersion_; }

    // Watched files.
    void initFileStream();
    // Replaces Options::watchLatency of the one instance (tests); a watcher already running keeps its own.
    void setWatchLatency(std::chrono::milliseconds latency) { options_.watchLatency = latency; }
    void setWatchedFileUploader(std::shared_ptr<WatchedFileUploader> uploader);
    bool addWatchFile(const std::string& uk, const std::string& serverPath, const std::string& localPath,
                      const std::optional<std::string>& timestamp, const std::string& editpermission);
    void removeWatchFile(const std::string& uk);
    std::optional<WatchEntry> getWatchInfoByUk(const std::string& name) const;
    bool isModified(const std::string& name) const;
    WatchList& fileStreams() { return watchList_; }
    // tmp/file_cache, where files opened for viewing or editing are downloaded.
    std::string watchedFolder() const;
    // Where the copy of a record opened for editing goes: watchedFolder/<folderid>/<displayName>.
    // The server names both parts, so each must be a plain name: none when either is empty,
    // "." or "..", absolute, or holds "/" or NUL.
    std::optional<std::string> openedCopyPath(const fileInformation& record) const;

    // Automatic sign-out (main thread).
    void setSignOutHandler(std::function<void()> handler);
    void startAutoLogoutTime();
    void stopAutoLogoutTime();
    void onNotificationServerAccessCompleted();
    bool isRunLogoutTime() const { return signOutTimer_->isRunLogoutTime(); }

    // Empties the temporary folder except the download cache, the batch archives, the stored
    // records, the notice version and the opened copies that hold edits the server does not
    // have; files made read-only are made writable first. Only when no other process uses the
    // application folder (their opened copies live there too): false when it was left alone.
    bool clearCache();
    // The record of what was downloaded for each opened copy.
    OpenedCopyStore& openedCopies() { return openedCopies_; }
    // Whether no other process uses the application folder at this moment.
    bool isAloneInFolder() { return folderLock_->isAlone(); }

    // The system proxy for HTTP or HTTPS: host, port, user and password; no host and port 0 when
    // none is set.
    static void detectHttpProxyReturningHostname(std::optional<std::string>& host, std::int32_t& port,
                                                 std::string& user, std::string& password);
    static void detectHttpsProxyReturningHostname(std::optional<std::string>& host, std::int32_t& port,
                                                  std::string& user, std::string& password);

    // Rules with the configured user name.
    static bool isShareFile(const fileInformation& record);
    bool isOwnerFile(const fileInformation& record) const;
    bool isFileReadOnly(const fileInformation& record) const;
    bool canMove(const fileInformation& record) const;
    static bool needCopyBySrc(const OptionDictionary& source, const fileInformation& target, std::uint64_t keyFlag);
    static std::string getFileTypeString(const fileInformation& record);
    static std::string formatFileSize(std::int64_t size);
    static std::string createUUID();

    // Where the installation key file lives when no Secret Service is there.
    static std::string keyFilePath();

private:
    std::string userName() const;
    void buildCloudService();
    void toMain(std::function<void()> job);
    void removeTemporaryEntries();

    Options options_;
    NotificationCenter& center_;
    std::unique_ptr<AppFolderLock> folderLock_;
    OpenedCopyStore openedCopies_;
    ConfigInfoPtr config_;
    std::unique_ptr<Settings> settings_;
    FileInfoPtr rootNode_;
    std::int32_t rootNodeType_ = 0;
    std::vector<SiderGroup> siderNodes_;
    std::vector<NetPrintInfoPtr> netPrintList_;
    std::string systemVersion_;

    WatchList watchList_;
    std::unique_ptr<WatchedFileWatcher> watcher_;
    std::shared_ptr<WatchedFileUploader> uploader_;

    std::shared_ptr<TimerScheduler> timers_;
    std::unique_ptr<AutoSignOutTimer> signOutTimer_;
    NotificationCenter::ObserverId accessObserver_ = 0;
    NotificationCenter::ObserverId uploadedObserver_ = 0;

    std::mutex buildMutex_; // one build of the engine at a time
    mutable std::mutex engineMutex_;
    StorageServiceConfigPtr storageConfig_;
    std::shared_ptr<RestStorageServiceAdaptor> adaptor_;
    std::shared_ptr<CloudService> engine_;
};

} // namespace stowra
