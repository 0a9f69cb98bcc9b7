/*
 * Checks that the installation key is made once, kept private and found again, in a file or in a
 * Secret Service. The file cases use the FileOnly backend and need no bus. The others use the
 * default backend and steer it through DBUS_SESSION_BUS_ADDRESS, set before the KeyStore is made,
 * to a dead address or to a bus started here. Small owner classes start the daemons and end them
 * in their destructors, and a test is skipped when its daemon does not come up.
 */
#include "platform/KeyStore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace stowra {
namespace {

mode_t modeOf(const std::string& path)
{
    // Zeroed first, so that a failed stat gives mode 0 and not a chance value that might pass. The
    // mask drops the file type and keeps the permission bits.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

class KeyStoreFile : public ::testing::Test {
protected:
    test::TempDir dir;
    // The keys folder does not exist yet, so the store has to create it along with the file.
    std::string path = dir.str() + "/keys/installation.key";
};

TEST_F(KeyStoreFile, CreatesAPrivateKeyOnceAndKeepsIt)
{
    KeyStore store(path, KeyStore::Backend::FileOnly);
    auto first = store.installationKey();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->created);
    EXPECT_EQ(first->key.size(), 16u);
    EXPECT_EQ(first->iv.size(), 16u);
    EXPECT_NE(first->key, first->iv);
    EXPECT_EQ(store.lastSource(), "file");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(std::filesystem::file_size(path), KeyStore::kSecretSize);

    // A new KeyStore object has nothing in memory, so an equal key must have been read back from
    // the file.
    auto second = KeyStore(path, KeyStore::Backend::FileOnly).installationKey();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->created);
    EXPECT_EQ(second->key, first->key);
    EXPECT_EQ(second->iv, first->iv);
}

TEST_F(KeyStoreFile, NarrowsWidenedRights)
{
    KeyStore store(path, KeyStore::Backend::FileOnly);
    auto first = store.installationKey();
    ASSERT_TRUE(first);
    ::chmod(path.c_str(), 0644);
    // The wider rights are to be taken back without giving up the key: same key, mode 0600 again.
    auto again = store.installationKey();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->key, first->key);
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST_F(KeyStoreFile, ReplacesADamagedKeyAndSaysSo)
{
    KeyStore store(path, KeyStore::Backend::FileOnly);
    auto first = store.installationKey();
    ASSERT_TRUE(first);
    // The temporary stream closes at the end of this statement, so the five bytes are on disk
    // before the store reads the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "short";

    auto replaced = store.installationKey();
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(replaced->created);
    EXPECT_NE(replaced->key, first->key);
    EXPECT_EQ(modeOf(path), 0600u);
    // The damage leads to one replacement; the next call finds the new key sound.
    EXPECT_FALSE(store.installationKey()->created);
}

TEST_F(KeyStoreFile, NoPlaceForAKeyGivesNone)
{
    // A regular file in place of the parent folder makes creation fail even for root, whom
    // permission bits would not stop.
    std::ofstream(dir.str() + "/blocker") << "a file where the folder should be";
    KeyStore store(dir.str() + "/blocker/installation.key", KeyStore::Backend::FileOnly);
    EXPECT_EQ(store.installationKey(), std::nullopt);
    EXPECT_EQ(store.lastSource(), "none");
}

// Starts a daemon for a test: stdin and stdout from the given descriptors (-1: /dev/null), stderr to
// /dev/null, environment = the test's own with extra entries added. The daemon ends with the test
// process however that ends: a test halted by a sanitizer report runs no destructor, and a daemon
// left holding the runner's output pipe would keep the runner waiting for ever. Every string is made
// before fork, since by then the Secret Service lookups have started threads in this process and the
// child may only make async-signal-safe calls until exec.
pid_t startDaemon(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
                  int input, int output)
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        bool replaced = false;
        // Names are compared up to and including the equals sign: for "HOME=/x" that is the five
        // characters "HOME=", so a variable such as HOMEPAGE is kept.
        for (const auto& extra : extraEnvironment)
            replaced = replaced || entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
        if (!replaced)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // These hold pointers into the strings above, so both lists must be complete first: growing a
    // vector later could move its strings. The null at the end of each is what exec requires.
    std::vector<char*> argv, envp;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // Close-on-exec applies to the descriptor itself, not to the copies dup2 makes, so the daemon
    // inherits the copies alone.
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended before prctl took effect, no death signal would come. The parent id
        // then differs from the one noted before fork, and the child leaves by itself.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(input >= 0 ? input : devNull, 0);
        ::dup2(output >= 0 ? output : devNull, 1);
        ::dup2(devNull, 2);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(devNull);
    return pid;
}

// A session bus of the test's own, with no Secret Service on it.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        // With unix:dir the daemon picks the socket name itself, so its address is known only from
        // what it prints on standard output, which is the pipe made below.
        const std::string config = folder_.str() + "/bus.conf";
        std::ofstream(config)
            << "<busconfig><type>session</type><listen>unix:dir=" << folder_.str()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        // A bus of its own configuration: nothing is started on demand, so no Secret Service
        // appears unless a test starts one.
        pid_ = startDaemon({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"}, {}, -1, fds[1]);
        ::close(fds[1]);
        // Our copy of the write end is closed before this read. If the daemon cannot be started,
        // the read therefore meets end of file instead of blocking, and the address stays empty.
        char buffer[512] = {};
        ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
        ::close(fds[0]);
        if (n > 0)
            address_ = std::string(buffer, static_cast<std::size_t>(n));
        // The printed line ends in a newline, which must not get into the environment variable or
        // the shell command built from the address.
        while (!address_.empty() && address_.back() == '\n')
            address_.pop_back();
    }
    ~PrivateSessionBus()
    {
        // Without a daemon pid_ stays -1, and kill with -1 would signal every process this user
        // may signal. waitpid then reaps the child.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

private:
    // Holds the configuration and the socket; as a member it is removed after the destructor body
    // has ended the bus.
    test::TempDir folder_;
    pid_t pid_ = -1;
    std::string address_;
};

class ScopedBusAddress {
public:
    explicit ScopedBusAddress(const std::string& address)
    {
        // The old value is copied, since setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            old_ = old;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~ScopedBusAddress()
    {
        // A variable that was absent before is removed again, because an empty one is not the same
        // as none.
        old_ ? ::setenv("DBUS_SESSION_BUS_ADDRESS", old_->c_str(), 1) : ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    std::optional<std::string> old_;
};

TEST_F(KeyStoreFile, WithoutASecretServiceTheKeyFileServes)
{
    {
        // No socket exists at this path, so connecting fails and the store has to fall back to the
        // file.
        ScopedBusAddress dead("unix:path=" + dir.str() + "/no-bus-here");
        auto key = KeyStore(path).installationKey();
        ASSERT_TRUE(key);
        EXPECT_EQ(KeyStore(path).installationKey()->key, key->key);
    }
    PrivateSessionBus bus;
    if (bus.address().empty())
        GTEST_SKIP() << "dbus-daemon is not available";
    // Declared after the bus, so the old address is back in place before the bus ends.
    ScopedBusAddress live(bus.address());
    KeyStore store(path);
    auto key = store.installationKey();
    ASSERT_TRUE(key);
    EXPECT_FALSE(key->created); // the file made above is still the key
    EXPECT_EQ(store.lastSource(), "file");
}

// A Secret Service of the test's own on the given bus, keeping its keyrings under home.
class PrivateSecretService {
public:
    PrivateSecretService(const std::string& busAddress, const std::string& home)
    {
        // The runtime folder is to be open to its owner alone, but create_directories follows the
        // umask, so the rights are set separately.
        std::filesystem::create_directories(home + "/run");
        ::chmod((home + "/run").c_str(), 0700);
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return;
        pid_ = startDaemon({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                           {"DBUS_SESSION_BUS_ADDRESS=" + busAddress, "HOME=" + home, "XDG_DATA_HOME=" + home + "/data",
                            "XDG_RUNTIME_DIR=" + home + "/run"},
                           in[0], -1);
        ::close(in[0]);
        // The password of the keyring it creates, then end of input.
        (void)!::write(in[1], "test", 4);
        ::close(in[1]);
        // Asks the bus, not the service, whether the name has an owner, so the question gets an
        // answer before the service is up. The quotes keep the address one word for the shell.
        const std::string ask = "DBUS_SESSION_BUS_ADDRESS='" + busAddress +
                                "' dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
                                "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null";
        // At most 100 tries with pauses of 100 ms, so a service that does not appear costs about
        // 10 s plus the commands' own time, and ready_ stays false.
        for (int tries = 0; tries < 100 && !ready_; ++tries) {
            if (FILE* out = ::popen(ask.c_str(), "r")) {
                char line[256];
                while (std::fgets(line, sizeof line, out))
                    ready_ = ready_ || std::string(line).find("boolean true") != std::string::npos;
                ::pclose(out);
            }
            if (!ready_)
                ::usleep(100 * 1000);
        }
    }
    ~PrivateSecretService()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

TEST_F(KeyStoreFile, AKeyFileMovesIntoTheSecretServiceOnceThereIsOne)
{
    // Kept outside the block so that the key made without a service can be compared with the one
    // found later.
    std::optional<InstallationKey> fromFile;
    {
        ScopedBusAddress dead("unix:path=" + dir.str() + "/no-bus-here");
        fromFile = KeyStore(path).installationKey();
        ASSERT_TRUE(fromFile);
        ASSERT_TRUE(std::filesystem::exists(path));
    }
    PrivateSessionBus bus;
    if (bus.address().empty())
        GTEST_SKIP() << "dbus-daemon is not available";
    // Declared after the bus and therefore ended before it.
    PrivateSecretService service(bus.address(), dir.str() + "/home");
    if (!service.ready())
        GTEST_SKIP() << "gnome-keyring-daemon is not available";
    ScopedBusAddress live(bus.address());

    KeyStore store(path);
    auto moved = store.installationKey();
    ASSERT_TRUE(moved);
    EXPECT_EQ(store.lastSource(), "secret-service");
    // The move must carry the same key over and not count as a creation; the file goes away so
    // that one copy remains.
    EXPECT_EQ(moved->key, fromFile->key);
    EXPECT_FALSE(moved->created);
    EXPECT_FALSE(std::filesystem::exists(path));

    // With the file gone, this new store can get the old key from the service alone.
    KeyStore later(path);
    auto again = later.installationKey();
    ASSERT_TRUE(again);
    EXPECT_EQ(later.lastSource(), "secret-service");
    EXPECT_EQ(again->key, fromFile->key);
}

} // namespace
} // namespace stowra
