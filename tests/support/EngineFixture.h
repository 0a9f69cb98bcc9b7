// A CloudService over a FakeStorageAdaptor with 1 MiB chunks, a switchable network and an
// application directory of its own (archives and caches land in a fresh folder).
//
//   class MyTest : public stowra::test::EngineFixture {};
//   TEST_F(MyTest, X) { signIn(); auto c = run(CommandFactory::makeLsCommand("/FOLDER")); ... }
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "CloudService/CloudService.h"
#include "tests/support/FakeStorageAdaptor.h"
#include "tests/support/TempDir.h"

namespace stowra::test {

class EngineFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Connect and login through the engine; the fake's calls are cleared afterwards.
    void signIn();
    // Runs the command in mode 1 and returns it.
    CloudServiceCommandPtr run(const CloudServiceCommandPtr& command);
    std::string home() const { return home_.str(); }

    std::shared_ptr<FakeStorageAdaptor> fake_ = std::make_shared<FakeStorageAdaptor>();
    std::unique_ptr<CloudService> engine_;
    std::atomic<bool> reachable_{true};

private:
    TempDir home_{"stowra-engine"};
    std::optional<std::string> savedHome_;
};

} // namespace stowra::test
