#include "app/AppDataManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "CloudService/engine/CloudService.h"
#include "CloudService/protocol/RestStorageServiceAdaptor.h"
#include "app/AppDelegate.h"
#include "platform/RunLoopMainQueue.h"
#include "tests/app/ManualTimerScheduler.h"
#include "tests/support/TempDir.h"

namespace stowra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class AppDataManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<AppDataManager> makeManager()
    {
        AppDataManager::Options options;
        options.center = &center;
        options.deliverToMain = [this](std::function<void()> job) { queue.async(std::move(job)); };
        options.isMainThread = [this] { return queue.isMainThread(); };
        options.timers = timers;
        options.keyBackend = KeyStore::Backend::FileOnly;
        options.osReleasePath = osRelease.string();
        options.watchLatency = 200ms;
        return std::make_unique<AppDataManager>(options);
    }
    fs::path tmp() const { return home.path() / "tmp"; }
    fs::path configFile() const { return tmp() / "do_not_delete_config" / "ConfigInfo.xml"; }
    std::string readFile(const fs::path& path) const
    {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void SetUp() override { std::ofstream(osRelease) << "ID=debian\nVERSION_ID=\"12\"\n"; }

    test::TempDir home;
    test::TempDir outside;
    ScopedEnv stowraHome{"STOWRA_HOME", home.str()};
    fs::path osRelease = outside.path() / "os-release";
    NotificationCenter center;
    RunLoopMainQueue queue;
    std::shared_ptr<test::ManualTimerScheduler> timers = std::make_shared<test::ManualTimerScheduler>();
};

TEST_F(AppDataManagerTest, StartUpWritesTheConfigurationAndClearsTheWorkingFolder)
{
    fs::create_directories(tmp() / "file_cache" / "F1");
    std::ofstream(tmp() / "file_cache" / "F1" / "opened.pdf") << "read-only copy";
    fs::permissions(tmp() / "file_cache" / "F1" / "opened.pdf", fs::perms::owner_read);
    fs::permissions(tmp() / "file_cache" / "F1", fs::perms::owner_read | fs::perms::owner_exec);
    for (const char* kept : {"cmd_cache", "do_not_delete_command", "do_not_delete_info"}) {
        fs::create_directories(tmp() / kept);
        std::ofstream(tmp() / kept / "keep.me") << "kept";
    }
    std::ofstream(outside.path() / "precious.txt") << "not ours";
    fs::create_directory_symlink(outside.path(), tmp() / "link-out");

    auto manager = makeManager();

    EXPECT_TRUE(fs::exists(configFile()));
    EXPECT_FALSE(fs::exists(tmp() / "file_cache"));
    EXPECT_FALSE(fs::exists(tmp() / "link-out"));
    EXPECT_TRUE(fs::exists(outside.path() / "precious.txt"));
    for (const char* kept : {"cmd_cache", "do_not_delete_command", "do_not_delete_info"})
        EXPECT_TRUE(fs::exists(tmp() / kept / "keep.me")) << kept;

    EXPECT_EQ(manager->rootNodeType(), RootNodeType::MyFolder);
    EXPECT_EQ(manager->rootNode()->uk, "/FOLDER");
    EXPECT_EQ(manager->systemVersion(), "12");
    ASSERT_EQ(manager->siderNodes().size(), 2u);
    EXPECT_EQ(manager->siderNodes()[0].title, "マイ フォルダ");
    EXPECT_EQ(manager->siderNodes()[0].entries.back(), (std::pair<std::string, std::int32_t>{"お気に入り", 5}));
    EXPECT_EQ(manager->siderNodes()[1].title, "共有 ");
    EXPECT_TRUE(manager->netPrintList().empty());
}

TEST_F(AppDataManagerTest, PasswordsSurviveARestartEncryptedUnderAPrivateKey)
{
    {
        auto manager = makeManager();
        manager->configDefine()->userName = "tanaka";
        manager->configDefine()->saveLoginInfo = true;
        manager->configDefine()->savePasswordServer = true;
        manager->configDefine()->userPass = "s3cret!";
        manager->configDefine()->save();
    }
    EXPECT_EQ(readFile(configFile()).find("s3cret!"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(AppDataManager::keyFilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto restarted = makeManager();
    EXPECT_EQ(restarted->configDefine()->userName, "tanaka");
    EXPECT_EQ(restarted->configDefine()->userPass, "s3cret!");

    fs::remove(AppDataManager::keyFilePath());
    auto keyLost = makeManager();
    EXPECT_EQ(keyLost->configDefine()->userName, "tanaka");
    EXPECT_EQ(keyLost->configDefine()->userPass, std::nullopt);
}

TEST_F(AppDataManagerTest, RootNodesByType)
{
    const std::tuple<std::int32_t, const char*, const char*> roots[] = {{1, "/FOLDER", ""},
                                                                        {2, "/FOLDER/Photos", "/Photos"},
                                                                        {3, "/FOLDER/Memo", "/Memo"},
                                                                        {4, "/FOLDER/Recorder", "/Recorder"},
                                                                        {5, "/FOLDER/.Favorite.", "/.Favorite"},
                                                                        {6, "/SHAREFOLDER", ""},
                                                                        {0, "/", ""},
                                                                        {7, "/", ""}};
    for (auto [type, uk, fullPath] : roots) {
        auto node = AppDataManager::createRootNodeByType(type);
        EXPECT_EQ(node->uk, uk) << type;
        EXPECT_EQ(node->fullPath, fullPath) << type;
        EXPECT_TRUE(node->isFolder());
    }
    auto manager = makeManager();
    manager->setRootNodeType(6);
    EXPECT_EQ(manager->rootNodeType(), 6);
    EXPECT_EQ(manager->rootNode()->uk, "/SHAREFOLDER");
}

TEST_F(AppDataManagerTest, ServiceConfigurationFollowsTheRecord)
{
    auto manager = makeManager();
    ConfigInfo& config = *manager->configDefine();
    config.serverIP = "storage.example.com";
    config.serverPort = 8443;
    config.loginServerIP = "login.example.com";
    config.loginServerPort = 443;
    config.proxyIP = "proxy.example.com";
    config.proxyPort = 3128;
    config.proxyPass = "pw";
    config.useProxy = false;

    ASSERT_TRUE(manager->cloudSrv());
    auto service = manager->storageConfig();
    EXPECT_EQ(service->connectUrl, "https://storage.example.com:8443");
    EXPECT_EQ(service->loginIP, "login.example.com");
    EXPECT_EQ(service->loginPort, 443);
    EXPECT_FALSE(service->useProxy);
    EXPECT_EQ(service->proxyHost, std::nullopt);
    EXPECT_EQ(service->maxUploadSize, 1048576u);
    EXPECT_EQ(service->maxDownloadSize, 1048576u);
    EXPECT_EQ(service->useCache, 0);
    EXPECT_EQ(service->maxCacheSize, 104857600u);
    EXPECT_TRUE(service->sslValidate);
    ASSERT_EQ(config.baseUUID->size(), 36u);
    EXPECT_EQ(service->baseUUID, config.baseUUID);
    EXPECT_NE(readFile(configFile()).find(*config.baseUUID), std::string::npos);
    auto firstEngine = manager->cloudSrv();
    EXPECT_EQ(manager->cloudSrv(), firstEngine) << "the engine is made once";

    config.useHttps = false;
    config.useProxy = true;
    std::string uuid = *config.baseUUID;
    manager->initCloudService();
    service = manager->storageConfig();
    EXPECT_NE(manager->cloudSrv(), firstEngine);
    EXPECT_EQ(service->connectUrl, "http://storage.example.com:8443");
    EXPECT_EQ(service->proxyHost, "proxy.example.com");
    EXPECT_EQ(service->proxyPort, 3128);
    EXPECT_EQ(service->proxyPass, "pw");
    EXPECT_EQ(service->baseUUID, uuid) << "the installation keeps its identifier";
}

TEST_F(AppDataManagerTest, ConcurrentFirstUsersShareOneEngine)
{
    auto manager = makeManager();
    std::vector<std::shared_ptr<CloudService>> engines(4);
    std::vector<std::thread> users;
    for (auto& engine : engines)
        users.emplace_back([&] { engine = manager->cloudSrv(); });
    for (auto& user : users)
        user.join();
    for (auto& engine : engines)
        EXPECT_EQ(engine, engines[0]);
    EXPECT_EQ(manager->cloudSrv(), engines[0]);
}

TEST_F(AppDataManagerTest, ServerAccessOnABackgroundThreadRestartsTheSignOutOnTheMainThread)
{
    auto manager = makeManager();
    int signOuts = 0;
    manager->setSignOutHandler([&] { ++signOuts; });
    manager->configDefine()->expireTime = 60;
    // The policy arrives with an answer, on the request's thread.
    std::thread([&] { center.post("NOTIFICATION_AUTO_LOGOUT", {}, {{"autoLogout", "1"}}); }).join();
    queue.drainPending();
    ASSERT_TRUE(manager->isRunLogoutTime());

    timers->advance(30s);
    std::thread([&] { center.post(RestStorageServiceAdaptor::kServerAccessCompleted); }).join();
    queue.drainPending();
    timers->advance(59s);
    EXPECT_EQ(signOuts, 0);
    timers->advance(1s);
    EXPECT_EQ(signOuts, 1);
}

TEST_F(AppDataManagerTest, RulesUseTheSignedInUser)
{
    auto manager = makeManager();
    manager->configDefine()->userName = "me";
    fileInformation doc;
    doc.uk = "/SHAREFILE/Team/a.txt";
    doc.fullPath = "/Team/a.txt";
    doc.owner = "me";
    doc.lockUserId = "me";
    EXPECT_FALSE(manager->isFileReadOnly(doc));
    EXPECT_TRUE(manager->canMove(doc));
    manager->configDefine()->userName = "someone else";
    EXPECT_TRUE(manager->isFileReadOnly(doc));
    EXPECT_FALSE(manager->isOwnerFile(doc));
}

TEST_F(AppDataManagerTest, OpenedCopiesStayInsideTheirFolder)
{
    auto manager = makeManager();
    fileInformation record;
    record.folderid = "4711";
    record.displayName = "report.txt";
    EXPECT_EQ(manager->openedCopyPath(record), manager->watchedFolder() + "/4711/report.txt");
    using namespace std::string_literals;
    const std::pair<std::string, std::string> hostile[] = {{"..", "report.txt"}, {"4711", ".."},   {"/etc", "passwd"},
                                                           {"4711", "../../x"},  {"a/b", "c"},     {"", "report.txt"},
                                                           {"4711", ""},         {"4711", "a\0b"s}};
    for (const auto& [folder, name] : hostile) {
        record.folderid = folder;
        record.displayName = name;
        EXPECT_EQ(manager->openedCopyPath(record), std::nullopt) << folder << " " << name;
    }
}

TEST_F(AppDataManagerTest, SystemProxyFromTheEnvironment)
{
    ScopedEnv http("http_proxy", std::string("http://user:p%40ss@proxy.example.com:3128"));
    ScopedEnv httpUpper("HTTP_PROXY", std::nullopt);
    ScopedEnv https("https_proxy", std::nullopt);
    ScopedEnv httpsUpper("HTTPS_PROXY", std::nullopt);
    std::optional<std::string> host;
    std::int32_t port = -1;
    std::string user, password;
    AppDataManager::detectHttpProxyReturningHostname(host, port, user, password);
    EXPECT_EQ(host, "proxy.example.com");
    EXPECT_EQ(port, 3128);
    EXPECT_EQ(user, "user");
    EXPECT_EQ(password, "p@ss");
    AppDataManager::detectHttpsProxyReturningHostname(host, port, user, password);
    EXPECT_EQ(host, std::nullopt);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(user, "");
}

TEST_F(AppDataManagerTest, DelegateStartsTheWatcherAndQuitClearsTheFolder)
{
    auto manager = makeManager();
    AppDelegate app(*manager);
    app.applicationDidFinishLaunching();
    EXPECT_TRUE(fs::is_directory(manager->watchedFolder()));
    std::ofstream(fs::path(manager->watchedFolder()) / "left.txt") << "x";
    app.applicationWillTerminate();
    EXPECT_FALSE(fs::exists(manager->watchedFolder()));
    EXPECT_TRUE(fs::exists(configFile()));
}

// A second process on the application folder (here a second manager: the folder's lock belongs
// to each open lock file, so two in one process exclude each other as two processes do).
TEST_F(AppDataManagerTest, TmpIsEmptiedOnlyWhileNoOtherProcessUsesTheFolder)
{
    auto first = makeManager();
    const fs::path opened = fs::path(first->watchedFolder()) / "F1" / "open.txt";
    fs::create_directories(opened.parent_path());
    std::ofstream(opened) << "open in the first window";

    auto second = makeManager();
    EXPECT_TRUE(fs::exists(opened)) << "the second start emptied tmp/ under the first";
    AppDelegate(*second).applicationWillTerminate();
    EXPECT_TRUE(fs::exists(opened)) << "the second one's quit emptied tmp/ under the first";
    EXPECT_FALSE(first->clearCache());
    EXPECT_TRUE(fs::exists(opened));

    second.reset();
    EXPECT_TRUE(first->clearCache());
    EXPECT_FALSE(fs::exists(opened));
}

TEST_F(AppDataManagerTest, AnEditedCopyOutlivesRestartsUntilItsEditIsUploaded)
{
    auto manager = makeManager();
    const fs::path edited = fs::path(manager->watchedFolder()) / "F1" / "edited.txt";
    const fs::path untouched = fs::path(manager->watchedFolder()) / "F2" / "untouched.txt";
    for (const fs::path& copy : {edited, untouched}) {
        fs::create_directories(copy.parent_path());
        std::ofstream(copy) << "as downloaded";
    }
    ASSERT_TRUE(manager->addWatchFile("/FILE/edited.txt", "/FILE/edited.txt", edited.string(), "stamp-1", "1"));
    ASSERT_TRUE(
        manager->addWatchFile("/FILE/untouched.txt", "/FILE/untouched.txt", untouched.string(), "stamp-2", "1"));
    std::ofstream(edited, std::ios::app) << ", then edited";

    // Quit (the upload failed or never ran), then a new start: the edit is still there.
    manager->clearCache();
    manager.reset();
    auto restarted = makeManager();
    EXPECT_EQ(readFile(edited), "as downloaded, then edited");
    EXPECT_FALSE(fs::exists(untouched));
    auto kept = restarted->openedCopies().editedCopies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].entry.uk, "/FILE/edited.txt");
    EXPECT_EQ(kept[0].entry.timestamp, "stamp-1");
    EXPECT_EQ(restarted->openedCopies().copies().size(), 1u);

    // Once the upload of that content is reported, the copy is an ordinary cache file again.
    WatchEntry uploaded = kept[0].entry;
    uploaded.lastModified = fs::last_write_time(edited);
    center.post(WatchedFileWatcher::kWatchFileUploaded, std::any(uploaded), {});
    EXPECT_TRUE(restarted->openedCopies().editedCopies().empty());
    EXPECT_TRUE(restarted->clearCache());
    EXPECT_FALSE(fs::exists(edited));
    EXPECT_TRUE(restarted->openedCopies().copies().empty());
}

TEST(AppDelegate, MenuTitlesNameTheApplication)
{
    EXPECT_EQ(AppDelegate::menuTitle("About Stowra", "Files"), "About Files");
    EXPECT_EQ(AppDelegate::menuTitle("Stowra Help - Stowra", "X"), "X Help - X");
    EXPECT_EQ(AppDelegate::menuTitle("Quit", "Files"), "Quit");
}

} // namespace
} // namespace stowra
