// A CloudService over a FakeStorageAdaptor with 1 MiB chunks, a switchable network, an
// application directory of its own (archives and caches land in a fresh folder), a run-loop main
// queue owned by the test thread and a recording alert presenter.
//
//   class MyTest : public stowra::test::EngineFixture {};
//   TEST_F(MyTest, X) { signIn(); auto c = run(CommandFactory::makeLsCommand("/FOLDER")); ... }
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CloudService/engine/CloudService.h"
#include "tests/support/RecordingAlertPresenter.h"
#include "platform/RunLoopMainQueue.h"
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
    // Runs the main queue's pending jobs and returns the alerts shown so far as "title|message".
    std::vector<std::string> shownAlerts();

    std::shared_ptr<FakeStorageAdaptor> fake_ = std::make_shared<FakeStorageAdaptor>();
    std::unique_ptr<CloudService> engine_;
    std::atomic<bool> reachable_{true};
    std::shared_ptr<RunLoopMainQueue> mainQueue_;
    std::shared_ptr<test::RecordingAlertPresenter> alerts_ = std::make_shared<test::RecordingAlertPresenter>();

private:
    TempDir home_{"stowra-engine"};
    std::optional<std::string> savedHome_;
};

} // namespace stowra::test
