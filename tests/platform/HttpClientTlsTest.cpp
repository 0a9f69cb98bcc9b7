#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/HttpClient.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TempDir.h"

using stowra::test::freeLoopbackPort;
using stowra::test::loopbackPortAccepts;

using namespace stowra;

namespace {

// A TLS server with a self-signed certificate (openssl s_server -www) on a loopback port.
class SelfSignedTlsServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("command -v openssl >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "openssl is not installed";
        const std::string cert = dir.str() + "/cert.pem", key = dir.str() + "/key.pem";
        const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " +
                                 key + " -out " + cert + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(make.c_str()), 0);
        port = freeLoopbackPort();
        pid = ::fork();
        if (pid == 0) {
            std::string accept = "127.0.0.1:" + std::to_string(port);
            ::execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(), "-cert",
                     cert.c_str(), "-key", key.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 500 && !loopbackPortAccepts(port); ++i)
            ::usleep(10000);
        ASSERT_TRUE(loopbackPortAccepts(port));
    }
    void TearDown() override
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    HttpResponse fetch(bool verifyPeer)
    {
        HttpRequest r;
        r.url = "https://127.0.0.1:" + std::to_string(port) + "/";
        r.verifyPeer = verifyPeer;
        r.timeoutSeconds = 20;
        return HttpClient::forThisThread().perform(r, 0.05, nullptr);
    }

    test::TempDir dir;
    int port = 0;
    pid_t pid = -1;
};

} // namespace

TEST_F(SelfSignedTlsServerTest, AnUntrustedCertificateFailsUnlessCheckingIsSwitchedOff)
{
    HttpResponse checked = fetch(true);
    EXPECT_TRUE(checked.hasTransportError());
    EXPECT_FALSE(checked.timedOut);
    EXPECT_EQ(checked.status, 0);

    HttpResponse unchecked = fetch(false);
    ASSERT_FALSE(unchecked.hasTransportError()) << *unchecked.transportError;
    EXPECT_EQ(unchecked.status, 200);
    EXPECT_FALSE(unchecked.body.empty());
}
