#include "tests/support/CaseName.h"
#include "platform/SystemProxy.h"

#include <gtest/gtest.h>

#include <map>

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
    std::map<std::string, std::string> vars = {{"http_proxy", "http://low:1"},
                                               {"HTTP_PROXY", "http://up:2"},
                                               {"HTTPS_PROXY", "http://u:p@secure:3"}};
    auto env = [&](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(SystemProxy::httpProxy(env)->host, "low");
    auto https = SystemProxy::httpsProxy(env);
    ASSERT_TRUE(https);
    EXPECT_EQ(https->host, "secure");
    EXPECT_EQ(https->password, "p");

    vars["http_proxy"] = "";  // set but empty counts as unset
    EXPECT_EQ(SystemProxy::httpProxy(env)->host, "up");
    vars.clear();
    EXPECT_EQ(SystemProxy::httpProxy(env), std::nullopt);
    EXPECT_EQ(SystemProxy::httpsProxy(env), std::nullopt);
}

} // namespace
} // namespace stowra
