/*
 * Builds the application's shared state and passes calls on to the parts that do the work.
 * Construction loads the configuration, wires observers and timers and ends by emptying the
 * temporary folder; the service engine waits until cloudSrv() or initCloudService() asks for it.
 * Opened files pass through three parts: watchList_ holds the watched entries, openedCopies_
 * records what was downloaded, and watcher_ looks for edits once initFileStream() has run. An
 * upload notice marks a copy as uploaded, and clearCache() spares copies whose edits the server
 * still lacks. Notices that touch the sign-out timer go through toMain() first.
 */
#include "app/AppDataManager.h"

#include <any>
#include <filesystem>
#include <iostream>

#include "CloudService/engine/CloudService.h"
#include "CloudService/records/Path.h"
#include "CloudService/protocol/RestStorageServiceAdaptor.h"
#include "app/ConfigSaveAlert.h"
#include "app/ItemRules.h"
#include "app/MainQueueTimerScheduler.h"
#include "app/PasswordCipher.h"
#include "app/SystemVersion.h"
#include "app/TypedFieldText.h"
#include "app/UserLanguage.h"
#include "platform/MainQueue.h"
#include "platform/SystemProxy.h"

namespace stowra {

namespace fs = std::filesystem;

namespace {

// Compared by exact name with the direct children of the temporary folder; an entry of the same
// name deeper down gets no protection from this list.
const char* const kKeptTemporaryEntries[] = {"cmd_cache", "do_not_delete_command", "do_not_delete_config",
                                             "do_not_delete_info"};

// Gives the user write permission back on everything below (opened files are made read-only),
// never following a link out of the folder.
void restoreWritePermission(const fs::path& path)
{
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    if (ec || fs::is_symlink(status))
        return;
    // Must come before the folder is listed below: listing needs read permission, and deleting the
    // entries needs write and execute on the folder. The add option leaves the other permission
    // bits as they were.
    fs::permissions(path,
                    fs::perms::owner_write | fs::perms::owner_read |
                        (fs::is_directory(status) ? fs::perms::owner_exec : fs::perms::none),
                    fs::perm_options::add | fs::perm_options::nofollow, ec);
    if (!fs::is_directory(status))
        return;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        restoreWritePermission(it->path());
}

void detectProxy(const std::optional<SystemProxySetting>& setting, std::optional<std::string>& host, std::int32_t& port,
                 std::string& user, std::string& password)
{
    // Cleared first, so a caller that reuses its variables does not keep the host or password of
    // an earlier look-up when no proxy is set.
    host.reset();
    port = 0;
    user.clear();
    password.clear();
    if (!setting)
        return;
    host = setting->host;
    port = setting->port;
    user = setting->user;
    password = setting->password;
}

} // namespace

AppDataManager& AppDataManager::shardAppDataManager()
{
    static AppDataManager instance{Options{}};
    return instance;
}

std::string AppDataManager::keyFilePath() { return Path::documentDirectory() + "/installation.key"; }

// Members are initialised in the order the class declares them, so options_ is ready when center_
// is chosen from it. folderLock_ marks the folder in use before the configuration is loaded from
// the body.
AppDataManager::AppDataManager(Options options)
    : options_(std::move(options)), center_(options_.center ? *options_.center : NotificationCenter::defaultCenter()),
      folderLock_(std::make_unique<AppFolderLock>(Path::documentDirectory())),
      openedCopies_(OpenedCopyStore::defaultFilePath())
{
    config_ = std::make_shared<ConfigInfo>();
    // The cipher has to be in place before load() and save() below, so that both work on a record
    // that already has it. Without a key the record goes on with no cipher set here.
    if (auto key = KeyStore(keyFilePath(), options_.keyBackend).installationKey())
        config_->setPasswordCipher(PasswordCipher::fromInstallationKey(*key));
    else
        std::clog << "No installation key could be kept: passwords will not be stored" << std::endl;
    config_->load();
    ConfigSaveAlert::save(*config_);

    timers_ = options_.timers;
    if (!timers_)
        timers_ = std::make_shared<MainQueueTimerScheduler>(options_.deliverToMain);
    // Takes the scheduler by reference, so timers_ must outlive signOutTimer_.
    signOutTimer_ = std::make_unique<AutoSignOutTimer>(config_, *timers_);

    // The hook may be called on a thread other than the main one, while the sign-out timer belongs
    // to the main thread; toMain() bridges the two.
    settings_ = std::make_unique<Settings>(config_, center_,
                                           Settings::Hooks{[this] { toMain([this] { startAutoLogoutTime(); }); }, {}});
    setRootNodeType(RootNodeType::MyFolder);
    // The numbers are RootNodeType values, the same ones setRootNodeType() takes: 1 to 5 for the
    // user's own folders, 6 for the shared root.
    siderNodes_ = {
        {"マイ フォルダ", {{"マイフォルダ", 1}, {"写真", 2}, {"メモ", 3}, {"録音", 4}, {"お気に入り", 5}}},
        {"共有 ", {{"共有", 6}}},
    };
    accessObserver_ = center_.addObserver(
        RestStorageServiceAdaptor::kServerAccessCompleted,
        [this](const Notification&) { toMain([this] { onNotificationServerAccessCompleted(); }); });
    // An uploaded edit is on the server: its copy no longer needs keeping.
    uploadedObserver_ = center_.addObserver(WatchedFileWatcher::kWatchFileUploaded, [this](const Notification& note) {
        // The pointer form of any_cast gives null for a notice that carries something else, which
        // is then ignored instead of throwing. The time passed on is that of the uploaded entry,
        // not one read from the file now.
        if (const auto* entry = std::any_cast<WatchEntry>(&note.object))
            openedCopies_.markUploaded(entry->localPath, entry->lastModified);
    });
    systemVersion_ = SystemVersion::read(options_.osReleasePath);
    // No watcher exists yet, so file_cache can be removed here without taking a watched folder
    // away; initFileStream() creates it again.
    clearCache();
}

AppDataManager::~AppDataManager()
{
    // Observers go first because their callbacks use the parts torn down below. settings_ goes
    // before signOutTimer_ because its hook starts that timer, and signOutTimer_ goes before
    // timers_ because it refers to the scheduler.
    center_.removeObserver(accessObserver_);
    center_.removeObserver(uploadedObserver_);
    if (watcher_)
        watcher_->stop();
    settings_.reset();
    signOutTimer_.reset();
    timers_.reset();
    // The engine may have been built on a worker thread: the lock orders that build before its end.
    std::lock_guard lock(engineMutex_);
    engine_.reset();
    adaptor_.reset();
}

// Runs job at once when the caller is known to be on the main thread. With deliverToMain set but
// no isMainThread, the thread is unknown and the job is handed over even from the main thread, so
// a caller can't rely on it having run on return. With neither deliverToMain nor a main queue, it
// runs on the calling thread.
void AppDataManager::toMain(std::function<void()> job)
{
    if (options_.deliverToMain) {
        bool onMain = options_.isMainThread && options_.isMainThread();
        return onMain ? job() : options_.deliverToMain(std::move(job));
    }
    if (!MainQueue::hasInstance())
        return job();
    MainQueue& main = MainQueue::instance();
    // Queued rather than waited for: a request thread never blocks on the main thread here.
    if (main.isMainThread())
        job();
    else
        main.async(std::move(job));
}

std::string AppDataManager::userName() const
{
    // The name is copied while the record is locked, so the caller can use it after the lock is
    // gone. An unset name becomes an empty string.
    auto guard = config_->lock();
    return config_->userName.value_or("");
}

// Service set-up.

std::shared_ptr<CloudService> AppDataManager::cloudSrv()
{
    {
        // engineMutex_ covers just the reads and swaps of the pointers, so storageConfig() does
        // not have to wait for a build in progress.
        std::lock_guard lock(engineMutex_);
        if (engine_)
            return engine_;
    }
    // Two first users at once must end up with the same engine.
    std::lock_guard building(buildMutex_);
    {
        // Looked at again because another thread may have finished a build while this one waited
        // for buildMutex_. The lock order is buildMutex_, then engineMutex_.
        std::lock_guard lock(engineMutex_);
        if (engine_)
            return engine_;
    }
    buildCloudService();
    std::lock_guard lock(engineMutex_);
    return engine_;
}

StorageServiceConfigPtr AppDataManager::storageConfig() const
{
    std::lock_guard lock(engineMutex_);
    return storageConfig_;
}

void AppDataManager::initCloudService()
{
    // Builds even when an engine exists. Callers that still hold the earlier engine keep it alive
    // and go on using its old settings until they call cloudSrv() again.
    std::lock_guard building(buildMutex_);
    buildCloudService();
}

// The caller must hold buildMutex_ and must not hold engineMutex_, which is taken at the end and
// is not recursive.
void AppDataManager::buildCloudService()
{
    auto service = std::make_shared<StorageServiceConfig>();
    {
        // One lock over all the reads, so the service settings come from a single state of the
        // record and not from a half-finished change.
        auto guard = config_->lock();
        service->useHttps = config_->useHttps;
        if (TypedFieldText::isEmpty(config_->baseUUID)) {
            // Created once and saved at once, so later builds find it in the record and use the
            // same value.
            config_->baseUUID = createUUID();
            ConfigSaveAlert::save(*config_);
        }
        service->baseUUID = config_->baseUUID;
        // An unset serverIP leaves the host part empty: with port 8080 the address ends in
        // "://:8080".
        service->connectUrl = service->httpType() + "://" + config_->serverIP.value_or("") + ":" +
                              std::to_string(config_->serverPort);
        service->useProxy = config_->useProxy;
        // A proxy in use without a host of its own is the system's, looked up at each request.
        service->followSystemProxy = config_->useProxy && TypedFieldText::isEmpty(config_->proxyIP);
        if (config_->useProxy) {
            service->proxyHost = config_->proxyIP;
            service->proxyPort = static_cast<std::int32_t>(config_->proxyPort);
            service->proxyUser = config_->proxyUser;
            service->proxyPass = config_->proxyPass;
        }
        service->loginIP = config_->loginServerIP;
        service->caFile = config_->caFile;
        service->loginPort = static_cast<std::int32_t>(config_->loginServerPort);
    }
    service->osLanguage = UserLanguage::localeText(UserLanguage::preferred());
    service->maxUploadSize = 1048576;
    service->maxDownloadSize = 1048576;
    service->useCache = 0;
    service->maxCacheSize = 104857600;
    service->sslValidate = true;

    ProtocolSettings protocol;
    // The adaptor gets the same centre that this class observes, so its server-access notices can
    // reach accessObserver_ even when the options name another centre than the default.
    protocol.notificationCenter = &center_;
    auto adaptor = std::make_shared<RestStorageServiceAdaptor>(std::move(protocol));
    adaptor->initWithConfig(service);
    auto engine = std::make_shared<CloudService>(adaptor);

    // The three pointers change under one lock, so they belong to the same build whenever the lock
    // is free. Everything slow has been done before it is taken.
    std::lock_guard lock(engineMutex_);
    storageConfig_ = service;
    adaptor_ = adaptor;
    engine_ = engine;
}

// Roots and layout.

FileInfoPtr AppDataManager::createRootNodeByType(std::int32_t type)
{
    auto node = std::make_shared<fileInformation>();
    node->fileType = FileType::Folder;
    // MyFolder and ShareFolder both have an empty fullPath, so uk is what tells these two roots
    // apart. An unknown type gives the bare root "/".
    switch (type) {
    case RootNodeType::MyFolder:
        node->uk = "/FOLDER";
        node->fullPath = "";
        break;
    case RootNodeType::Photos:
        node->uk = "/FOLDER/Photos";
        node->fullPath = "/Photos";
        break;
    case RootNodeType::Memo:
        node->uk = "/FOLDER/Memo";
        node->fullPath = "/Memo";
        break;
    case RootNodeType::Recorder:
        node->uk = "/FOLDER/Recorder";
        node->fullPath = "/Recorder";
        break;
    case RootNodeType::Favorite:
        node->uk = "/FOLDER/.Favorite.";
        node->fullPath = "/.Favorite";
        break;
    case RootNodeType::ShareFolder:
        node->uk = "/SHAREFOLDER";
        node->fullPath = "";
        break;
    default:
        node->uk = "/";
        node->fullPath = "";
        break;
    }
    return node;
}

void AppDataManager::setRootNodeType(std::int32_t type)
{
    // The number is stored as given, even if createRootNodeByType() does not know it. The node is
    // a new object, so holders of the earlier root keep theirs unchanged.
    rootNodeType_ = type;
    rootNode_ = createRootNodeByType(type);
}

// Watched files.

std::string AppDataManager::watchedFolder() const { return Path::temporaryDirectory() + "/file_cache"; }

std::optional<std::string> AppDataManager::openedCopyPath(const fileInformation& record) const
{
    // The folder is checked before the name is joined to it, so neither part can lead out of
    // watchedFolder(). Folder "12" and name "a.txt" give file_cache/12/a.txt; an unset part counts
    // as empty and gives no path.
    auto folder = Path::safeLocalPath(watchedFolder(), record.folderid.value_or(""));
    if (!folder)
        return std::nullopt;
    return Path::safeLocalPath(*folder, record.displayName.value_or(""));
}

void AppDataManager::initFileStream()
{
    if (watcher_)
        return;
    // The folder may be gone, since clearCache() does not keep it by name, and it must exist
    // before the watcher starts.
    Path::createIfNotExistDir(watchedFolder());
    auto deliver = options_.deliverToMain;
    if (!deliver)
        deliver = [](std::function<void()> job) { MainQueue::instance().async(std::move(job)); };
    watcher_ = std::make_unique<WatchedFileWatcher>(watchList_, watchedFolder(), center_, deliver,
                                                    options_.watchLatency);
    // Handed over before start(), so the watcher has it from its first event. It may still be
    // null; setWatchedFileUploader() then supplies it later.
    watcher_->setUploader(uploader_);
    if (!watcher_->start())
        std::clog << "The folder of opened files cannot be watched: edits will not be uploaded" << std::endl;
}

void AppDataManager::setWatchedFileUploader(std::shared_ptr<WatchedFileUploader> uploader)
{
    uploader_ = std::move(uploader);
    if (watcher_)
        watcher_->setUploader(uploader_);
}

bool AppDataManager::addWatchFile(const std::string& uk, const std::string& serverPath, const std::string& localPath,
                                  const std::optional<std::string>& timestamp, const std::string& editpermission)
{
    if (!watchList_.addWatchFile(uk, serverPath, localPath, timestamp, editpermission))
        return false;
    // The entry is read back from the list, so the store records it in the form the list holds.
    if (auto entry = watchList_.entryForLocalPath(localPath))
        openedCopies_.record(*entry);
    return true;
}

void AppDataManager::removeWatchFile(const std::string& uk)
{
    // The store is addressed by local path and the caller has only uk, so the path is looked up
    // first; after the removal below the list could no longer give it.
    for (const WatchEntry& entry : watchList_.entries())
        if (entry.uk == uk) {
            openedCopies_.forget(entry.localPath);
            break;
        }
    watchList_.removeWatchFile(uk);
}

std::optional<WatchEntry> AppDataManager::getWatchInfoByUk(const std::string& name) const
{
    return watchList_.getWatchInfoByUk(name);
}

bool AppDataManager::isModified(const std::string& name) const { return watchList_.isModified(name); }

// Automatic sign-out.

void AppDataManager::setSignOutHandler(std::function<void()> handler)
{
    signOutTimer_->setSignOutHandler(std::move(handler));
}
void AppDataManager::startAutoLogoutTime() { signOutTimer_->startAutoLogoutTime(); }
void AppDataManager::stopAutoLogoutTime() { signOutTimer_->stopAutoLogoutTime(); }
void AppDataManager::onNotificationServerAccessCompleted() { signOutTimer_->onServerAccessCompleted(); }

// Cache and proxy.

bool AppDataManager::clearCache()
{
    // The folder stays locked for the whole job, so another process that starts meanwhile waits in
    // its AppFolderLock constructor until the deletion is over.
    const bool cleared = folderLock_->whileAlone([this] { removeTemporaryEntries(); });
    if (!cleared)
        std::clog << "Another process uses the application folder: tmp/ is left as it is" << std::endl;
    return cleared;
}

namespace {

// Removes `path` and everything below it except the kept files and the folders that lead to them.
void removeExcept(const fs::path& path, const std::vector<fs::path>& kept)
{
    // Paths are compared as text, so those in kept must be normalised already. With
    // file_cache/12/a.txt kept, file_cache and file_cache/12 are walked into, a.txt stays and its
    // neighbour b.txt is deleted. The added "/" stops a folder "1" from passing as the parent of
    // "12/a.txt".
    const std::string here = path.lexically_normal().string();
    bool holdsKept = false;
    for (const fs::path& keep : kept) {
        const std::string target = keep.string();
        if (target == here)
            return;
        holdsKept = holdsKept || target.rfind(here + "/", 0) == 0;
    }
    std::error_code ec;
    if (!holdsKept || fs::is_symlink(fs::symlink_status(path, ec))) {
        restoreWritePermission(path);
        Path::deleteFile(path.string());
        return;
    }
    // Listed in full before deleting, because it is unspecified whether a running
    // directory_iterator notices entries removed under it.
    std::vector<fs::path> children;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(it->path());
    for (const fs::path& child : children)
        removeExcept(child, kept);
}

} // namespace

void AppDataManager::removeTemporaryEntries()
{
    std::vector<fs::path> kept;
    std::vector<std::string> keptPaths;
    for (const OpenedCopy& copy : openedCopies_.editedCopies()) {
        kept.push_back(fs::path(copy.entry.localPath).lexically_normal());
        keptPaths.push_back(copy.entry.localPath);
        std::clog << "Kept the edited copy " << copy.entry.localPath << ": the server does not have it yet"
                  << std::endl;
    }
    // The files of the other copies are about to be deleted, so their records go too; the edited
    // ones stay recorded and are found again at the next clean-up.
    openedCopies_.retainOnly(keptPaths);

    fs::path root = Path::temporaryDirectory();
    std::error_code ec;
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        bool keptEntry = false;
        for (const char* keep : kKeptTemporaryEntries)
            keptEntry = keptEntry || name == keep;
        if (!keptEntry)
            doomed.push_back(it->path());
    }
    for (const fs::path& entry : doomed)
        removeExcept(entry, kept);
}

void AppDataManager::detectHttpProxyReturningHostname(std::optional<std::string>& host, std::int32_t& port,
                                                      std::string& user, std::string& password)
{
    detectProxy(SystemProxy::httpProxy(), host, port, user, password);
}

void AppDataManager::detectHttpsProxyReturningHostname(std::optional<std::string>& host, std::int32_t& port,
                                                       std::string& user, std::string& password)
{
    detectProxy(SystemProxy::httpsProxy(), host, port, user, password);
}

// Rules.

bool AppDataManager::isShareFile(const fileInformation& record) { return ItemRules::isShareFile(record); }
bool AppDataManager::isOwnerFile(const fileInformation& record) const
{
    // The name is read at each call, so a change of user in the configuration counts from the next
    // question on.
    return ItemRules::isOwnerFile(record, userName());
}
bool AppDataManager::isFileReadOnly(const fileInformation& record) const
{
    return ItemRules::isFileReadOnly(record, userName());
}
bool AppDataManager::canMove(const fileInformation& record) const { return ItemRules::canMove(record, userName()); }
bool AppDataManager::needCopyBySrc(const OptionDictionary& source, const fileInformation& target, std::uint64_t keyFlag)
{
    return ItemRules::needCopyBySrc(source, target, keyFlag);
}
std::string AppDataManager::getFileTypeString(const fileInformation& record)
{
    return ItemRules::getFileTypeString(record);
}
std::string AppDataManager::formatFileSize(std::int64_t size) { return ItemRules::formatFileSize(size); }
std::string AppDataManager::createUUID() { return ItemRules::createUUID(); }

} // namespace stowra
