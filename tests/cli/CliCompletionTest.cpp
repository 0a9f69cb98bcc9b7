// The shell completions offer every command the client has, so a new command cannot be left out.
#include "cli/CliCommandTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace stowra {
namespace {

std::string readResource(const std::string& relative)
{
    std::ifstream in(std::string(STOWRA_RESOURCES_DIR) + "/" + relative);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CliCompletion, BashAndZshOfferEveryCommand)
{
    const std::string bash = readResource("completion/stowra-cli.bash");
    const std::string zsh = readResource("completion/_stowra-cli");
    ASSERT_FALSE(bash.empty());
    ASSERT_FALSE(zsh.empty());
    // The bash list is one quoted, space-separated text; the zsh list has one 'name:description' a line.
    std::smatch match;
    ASSERT_TRUE(std::regex_search(bash, match, std::regex("local commands=\"([^\"]*)\"")));
    const std::string bashList = " " + std::regex_replace(match[1].str(), std::regex("\\s+"), " ") + " ";
    for (const CliCommandSpec& spec : CliCommandTable::all()) {
        const std::string name(spec.name);
        SCOPED_TRACE(name);
        EXPECT_NE(bashList.find(" " + name + " "), std::string::npos);
        EXPECT_NE(zsh.find("'" + name + ":"), std::string::npos);
    }
}

} // namespace
} // namespace stowra
