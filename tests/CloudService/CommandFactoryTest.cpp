/*
 * Checks the commands that CommandFactory builds: their ids, their defaults and the parameters
 * that the operations carry. The tests build commands through the static functions and read the
 * fields back, without running anything. Ids depend on the calls made before, so the tests compare
 * them with each other and not with fixed numbers.
 */
#include "CloudService/commands/CommandFactory.h"

#include <gtest/gtest.h>

namespace stowra {
namespace {

TEST(CommandFactoryTest, IdsIncreaseByOne)
{
    auto first = CommandFactory::makeConnectCommand();
    auto second = CommandFactory::makeLogoutCommand();
    EXPECT_GE(first->commandId, 1u);
    // Holds only while no other command is built between the two calls: a first id of 5 needs a
    // second of 6.
    EXPECT_EQ(second->commandId, first->commandId + 1);
}

TEST(CommandFactoryTest, NewCommandDefaults)
{
    auto c = CommandFactory::initCommand(42);
    EXPECT_EQ(c->commandType, 42);
    EXPECT_EQ(c->commandRes, 0);
    EXPECT_EQ(c->executeMode, 0);
    EXPECT_TRUE(c->isCanUseCache);
    EXPECT_FALSE(c->commandErr.has_value());
    ASSERT_NE(c->inputParameter, nullptr);
    ASSERT_NE(c->outputParameter, nullptr);
    // The two must be separate objects, or filling the output would overwrite the input.
    EXPECT_NE(c->inputParameter, c->outputParameter);
}

TEST(CommandFactoryTest, OperationsFillTheirParameters)
{
    auto data = makeBytes({1, 2, 3});
    auto options = makeOptions({{"overwrite", "YES"}});

    auto put = CommandFactory::makePutCommand("/l", "/FILE/r", data);
    EXPECT_EQ(put->commandType, CommandType::Put);
    EXPECT_EQ(put->inputParameter->localFileName, "/l");
    EXPECT_EQ(put->inputParameter->remoteFileName, "/FILE/r");
    // Compares pointers, so equal bytes in another buffer would not do.
    EXPECT_EQ(put->inputParameter->memoryData, data);

    auto get = CommandFactory::makeGetCommand("/l", "/FILE/r", data);
    EXPECT_EQ(get->commandType, CommandType::Get);
    EXPECT_EQ(get->outputParameter->memoryData, data); // the caller's buffer itself
    EXPECT_EQ(get->inputParameter->memoryData, nullptr);

    auto cp = CommandFactory::makeCpCommand("/FILE/a", "/FILE/b", options);
    EXPECT_EQ(cp->inputParameter->cmdOption, options);

    auto ls = CommandFactory::makeLsCommand("/FOLDER");
    EXPECT_EQ(ls->inputParameter->pathName, "/FOLDER");
    // Results that come back as a list, options or bytes need their holder allocated with the
    // command, here and for login, publish and print below.
    ASSERT_NE(ls->outputParameter->fileInfo, nullptr);

    auto login = CommandFactory::makeLoginCommand("a,b,c,d");
    EXPECT_EQ(login->inputParameter->authString, "a,b,c,d");
    ASSERT_NE(login->outputParameter->cmdOption, nullptr);

    auto publish = CommandFactory::makePublishCommand("/l", "/FILE/r");
    ASSERT_NE(publish->outputParameter->memoryData, nullptr);

    auto print = CommandFactory::makeNetPrintCommand("/FILE/p.pdf", "pw", "7");
    EXPECT_EQ(optionText(print->inputParameter->cmdOption, "password"), "pw");
    EXPECT_EQ(optionText(print->inputParameter->cmdOption, "day"), "7");
    ASSERT_NE(print->outputParameter->cmdOption, nullptr);
    EXPECT_TRUE(print->outputParameter->cmdOption->empty());
}

} // namespace
} // namespace stowra
