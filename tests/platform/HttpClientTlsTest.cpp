#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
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
        cert = dir.str() + "/cert.pem";
        const std::string key = dir.str() + "/key.pem";
        const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " +
                                 key + " -out " + cert + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(make.c_str()), 0);
        port = freeLoopbackPort();
        // The arguments are made before fork, since the child of a process with threads may only make
        // async-signal-safe calls until exec; the server dies with the test however that ends.
        const std::string accept = "127.0.0.1:" + std::to_string(port);
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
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
    HttpResponse fetch(bool verifyPeer, std::optional<std::string> caFile = std::nullopt,
                       const std::string& host = "127.0.0.1")
    {
        HttpRequest r;
        r.url = "https://" + host + ":" + std::to_string(port) + "/";
        r.verifyPeer = verifyPeer;
        r.caFile = std::move(caFile);
        r.timeoutSeconds = 20;
        return HttpClient::forThisThread().perform(r, 0.05, nullptr);
    }

    test::TempDir dir;
    std::string cert;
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
    // The cause says what was wrong with the certificate, not that the server was unreachable.
    EXPECT_TRUE(checked.certificateRejected);
    EXPECT_EQ(checked.transportError, "the server's certificate was not accepted: self-signed certificate");

    HttpResponse unchecked = fetch(false);
    ASSERT_FALSE(unchecked.hasTransportError()) << *unchecked.transportError;
    EXPECT_EQ(unchecked.status, 200);
    EXPECT_FALSE(unchecked.body.empty());
}

TEST_F(SelfSignedTlsServerTest, ACertificateTrustedThroughTheCaFileIsAcceptedForItsOwnHostOnly)
{
    HttpResponse trusted = fetch(true, cert);
    ASSERT_FALSE(trusted.hasTransportError()) << *trusted.transportError;
    EXPECT_EQ(trusted.status, 200);

    // The certificate is made out for 127.0.0.1; the same server reached as localhost is refused.
    HttpResponse otherName = fetch(true, cert, "localhost");
    EXPECT_TRUE(otherName.certificateRejected);
    EXPECT_EQ(otherName.transportError,
              "the server's certificate was not accepted: the certificate is not made out for this host name");

    HttpResponse unreadable = fetch(true, dir.str() + "/missing.pem");
    EXPECT_FALSE(unreadable.certificateRejected);
    EXPECT_EQ(unreadable.transportError, "the CA file could not be read");
}
