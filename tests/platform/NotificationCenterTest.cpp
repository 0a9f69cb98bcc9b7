#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/NotificationCenter.h"
#include "platform/OptionValue.h"

using namespace stowra;

TEST(NotificationCenter, DeliversToMatchingObserversOnThePostingThread)
{
    NotificationCenter center;
    std::vector<std::string> seen;
    std::thread::id deliveredOn;
    auto a = center.addObserver("A", [&](const Notification& n) {
        seen.push_back("A:" + std::any_cast<std::string>(n.object));
        deliveredOn = std::this_thread::get_id();
    });
    auto all = center.addObserver("", [&](const Notification& n) { seen.push_back("*:" + n.name); });

    std::thread poster([&] { center.post("A", std::string("x")); });
    std::thread::id posterId = poster.get_id();
    poster.join();
    center.post("B");
    center.removeObserver(a);
    center.post("A", std::string("y"));
    center.removeObserver(all);

    EXPECT_EQ(deliveredOn, posterId);
    EXPECT_EQ(seen, (std::vector<std::string>{"A:x", "*:A", "*:B", "*:A"}));
}

TEST(OptionValue, ConvertsLikeALooselyTypedDictionary)
{
    EXPECT_EQ(OptionValue("42").toInteger(), 42);
    EXPECT_EQ(OptionValue("x").toInteger(), 0);
    EXPECT_EQ(OptionValue(std::int64_t(7)).toText(), "7");
    EXPECT_TRUE(OptionValue("YES").toFlag());
    EXPECT_FALSE(OptionValue("").toFlag());
    EXPECT_FALSE(OptionValue("NO").toFlag());
    EXPECT_EQ(optionText(nullptr, "k"), std::nullopt);
    auto o = makeOptions({{"k", OptionValue(true)}});
    EXPECT_EQ(optionText(o, "k"), "1");
}
