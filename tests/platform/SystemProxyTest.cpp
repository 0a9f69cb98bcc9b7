#include "tests/support/CaseName.h"
#include "platform/SystemProxy.h"
#include "platform/DesktopProxy.h"
#include "platform/ProxyAnswerCache.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace stowra {
namespace {

struct UrlCase {
    const char* name;
    const char* url;
    bool valid;
    const char* host;
    int port;
    const char* user;
    const char* password;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

class SystemProxyUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(SystemProxyUrl, Parses)
{
    const UrlCase& c = GetParam();
    auto setting = SystemProxy::parseProxyUrl(c.url);
    ASSERT_EQ(setting.has_value(), c.valid);
    if (!c.valid)
        return;
    EXPECT_EQ(setting->host, c.host);
    EXPECT_EQ(setting->port, c.port);
    EXPECT_EQ(setting->user, c.user);
    EXPECT_EQ(setting->password, c.password);
    EXPECT_EQ(setting->secure, std::string(c.url).rfind("https://", 0) == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, SystemProxyUrl,
    ::testing::Values(
        UrlCase{"PlainHostPort", "http://proxy.corp:3128", true, "proxy.corp", 3128, "", ""},
        UrlCase{"UserAndPassword", "http://alice:s3cret@proxy.corp:8080/", true, "proxy.corp", 8080, "alice", "s3cret"},
        UrlCase{"EscapedCredentials", "http://al%40ce:p%3Ass@proxy:8080", true, "proxy", 8080, "al@ce", "p:ss"},
        UrlCase{"UnescapedAtInPassword", "http://bob:p@ss@proxy:1", true, "proxy", 1, "bob", "p@ss"},
        UrlCase{"UserOnly", "http://bob@proxy:81", true, "proxy", 81, "bob", ""},
        UrlCase{"NoScheme", "proxy.corp:3128", true, "proxy.corp", 3128, "", ""},
        UrlCase{"HttpDefaultPort", "http://proxy.corp", true, "proxy.corp", 1080, "", ""},
        UrlCase{"HttpsDefaultPort", "https://proxy.corp", true, "proxy.corp", 443, "", ""},
        UrlCase{"Ipv6Literal", "http://[::1]:3128", true, "::1", 3128, "", ""},
        UrlCase{"SurroundingBlanks", " http://proxy:3128 \n", true, "proxy", 3128, "", ""},
        UrlCase{"PortNotANumber", "http://proxy:notaport", false, "", 0, "", ""},
        UrlCase{"PortOutOfRange", "http://proxy:70000", false, "", 0, "", ""},
        UrlCase{"NoHost", "http://:3128", false, "", 0, "", ""},
        UrlCase{"CredentialsWithoutHost", "http://user:pw@", false, "", 0, "", ""}),
    test::CaseName());

TEST(SystemProxy, ReadsTheVariableOfItsProtocolLowerCaseFirst)
{
    std::map<std::string, std::string> vars = {
        {"http_proxy", "http://low:1"}, {"HTTP_PROXY", "http://up:2"}, {"HTTPS_PROXY", "http://u:p@secure:3"}};
    auto env = [&](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(SystemProxy::httpProxy(env)->host, "low");
    auto https = SystemProxy::httpsProxy(env);
    ASSERT_TRUE(https);
    EXPECT_EQ(https->host, "secure");
    EXPECT_EQ(https->password, "p");

    vars["http_proxy"] = ""; // set but empty counts as unset
    EXPECT_EQ(SystemProxy::httpProxy(env)->host, "up");
    vars.clear();
    EXPECT_EQ(SystemProxy::httpProxy(env), std::nullopt);
    EXPECT_EQ(SystemProxy::httpsProxy(env), std::nullopt);
}

TEST(SystemProxy, NoProxyNamesHostsAndTheirDomainsOnly)
{
    const struct {
        const char* list;
        const char* host;
        bool bypassed;
    } cases[] = {
        {"*", "storage.example", true},
        {"localhost,127.0.0.1", "127.0.0.1", true},
        {"example.com", "files.example.com", true},
        {".example.com", "files.example.com", true},
        {".example.com", "example.com", true},
        {"example.com", "badexample.com", false},
        {"EXAMPLE.com:8443", "Files.Example.COM", true},
        {" a.test , b.test ", "b.test", true},
        {"[::1]", "::1", true},
        {"::1", "::1", true},
        {"10.0.0.1", "10.0.0.10", false},
        {"", "storage.example", false},
        {"storage.example", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemProxy::bypasses(c.list, c.host), c.bypassed) << c.list << " / " << c.host;
    EXPECT_EQ(SystemProxy::hostOf("https://user@[::1]:8443/x?y"), "::1");
    EXPECT_EQ(SystemProxy::hostOf("http://Storage.Example:80/FOLDER"), "storage.example");
}

TEST(SystemProxy, EachRequestTakesTheProxyOfItsSchemeUnlessNoProxyNamesItsHost)
{
    std::map<std::string, std::string> vars = {
        {"http_proxy", "http://plain:1"}, {"HTTPS_PROXY", "http://secure:2"}, {"NO_PROXY", "inside.example"}};
    auto env = [&](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    auto decided = SystemProxy::fromEnvironment("http://outside.example:80/Version", env);
    ASSERT_TRUE(decided && *decided);
    EXPECT_EQ((*decided)->host, "plain");
    decided = SystemProxy::fromEnvironment("HTTPS://outside.example/Version", env);
    ASSERT_TRUE(decided && *decided);
    EXPECT_EQ((*decided)->host, "secure");
    // Direct, and decided: the desktop is not asked over the environment's no_proxy.
    decided = SystemProxy::fromEnvironment("https://inside.example/Version", env);
    ASSERT_TRUE(decided);
    EXPECT_FALSE(*decided);
    vars["no_proxy"] = "elsewhere"; // the lower-case form wins
    decided = SystemProxy::fromEnvironment("https://inside.example/Version", env);
    ASSERT_TRUE(decided && *decided);
    // No variable for the scheme: the environment leaves the choice to the desktop.
    vars.erase("http_proxy");
    EXPECT_FALSE(SystemProxy::fromEnvironment("http://outside.example/", env));
}

// libproxy's own sources include the environment, so its answer can be seen without a desktop.
TEST(DesktopProxy, TakesTheHttpProxyThatLibproxyNames)
{
    if (!DesktopProxy::available())
        GTEST_SKIP() << "built without libproxy";
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    setenv("http_proxy", "http://desk.example:3128", 1);
    auto named = DesktopProxy::forUrl("http://storage.example/Version");
    unsetenv("http_proxy");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->host, "desk.example");
    EXPECT_EQ(named->port, 3128);
    // Another server is asked afresh (the answer for one is kept for a second).
    EXPECT_FALSE(DesktopProxy::forUrl("http://other.example/Version"));
}

TEST(ProxyAnswerCache, KeepsTheAnswerForAServerForASecond)
{
    ProxyAnswerCache::Clock::time_point now{};
    std::vector<std::string> asked;
    std::string proxyHost = "first.example";
    ProxyAnswerCache cache(
        [&](const std::string& url) -> std::optional<SystemProxySetting> {
            asked.push_back(url);
            if (proxyHost.empty())
                return std::nullopt;
            return SystemProxySetting{proxyHost, 3128, "", "", false};
        },
        [&] { return now; });
    EXPECT_EQ(cache.forUrl("http://Storage.example:8080/FILE/a?md5=1")->host, "first.example");
    proxyHost = "second.example";
    // The same server, whatever the path and the letter case of its name: the kept answer.
    EXPECT_EQ(cache.forUrl("http://storage.example:8080/FOLDER/b")->host, "first.example");
    now += ProxyAnswerCache::kKeptFor;
    EXPECT_EQ(cache.forUrl("http://storage.example:8080")->host, "first.example");
    // Another scheme or port is another server.
    EXPECT_EQ(cache.forUrl("https://storage.example:8080/FILE/a")->host, "second.example");
    EXPECT_EQ(cache.forUrl("http://storage.example:8081/FILE/a")->host, "second.example");
    // Older than a second: asked again, and a direct answer is kept as well.
    now += std::chrono::milliseconds(1);
    proxyHost.clear();
    EXPECT_FALSE(cache.forUrl("http://storage.example:8080/FILE/a").has_value());
    EXPECT_FALSE(cache.forUrl("http://storage.example:8080/FILE/c").has_value());
    EXPECT_EQ(asked.size(), 4u);
}

TEST(ProxyAnswerCache, ServerOfAUrl)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://Host.example:8080/FILE/a?md5=x", "http://host.example:8080"},
        {"https://host.example?q", "https://host.example"},
        {"http://[::1]:9000/x", "http://[::1]:9000"},
        {"host.example/x", "host.example/x"},
    };
    for (const auto& [url, server] : cases)
        EXPECT_EQ(ProxyAnswerCache::serverOf(url), server) << url;
}

} // namespace
} // namespace stowra
