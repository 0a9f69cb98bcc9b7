/*
 * Builds an engine over the fake adaptor for each test and afterwards restores STOWRA_HOME and
 * removes the alert presenter. Commands run through the engine directly, while alerts pass through
 * the main queue, which is drained before they are read.
 */
#include "tests/support/EngineFixture.h"

#include <cstdlib>

#include "CloudService/commands/CommandFactory.h"

namespace stowra::test {

void EngineFixture::SetUp()
{
    if (const char* old = std::getenv("STOWRA_HOME"))
        savedHome_ = old;
    setenv("STOWRA_HOME", home_.str().c_str(), 1);
    mainQueue_ = std::make_shared<RunLoopMainQueue>();
    MainQueue::setInstance(mainQueue_);
    AlertView::setPresenter(alerts_);
    fake_->config()->maxUploadSize = 1048576;
    fake_->config()->maxDownloadSize = 1048576;
    engine_ = std::make_unique<CloudService>(fake_);
    engine_->setReachabilityCheck([this] { return reachable_.load(); });
}

void EngineFixture::TearDown()
{
    // The engine goes first because its reachability check reads this fixture. The drain then runs
    // the jobs it left while the presenter is still set.
    engine_.reset();
    mainQueue_->drainPending();
    AlertView::setPresenter(nullptr);
    if (savedHome_)
        setenv("STOWRA_HOME", savedHome_->c_str(), 1);
    else
        unsetenv("STOWRA_HOME");
}

std::vector<std::string> EngineFixture::shownAlerts()
{
    mainQueue_->drainPending();
    std::vector<std::string> shown;
    for (const auto& alert : alerts_->alerts())
        shown.push_back(alert.messageText + "|" + alert.informativeText);
    return shown;
}

void EngineFixture::signIn()
{
    run(CommandFactory::makeConnectCommand());
    run(CommandFactory::makeLoginCommand("c,u,p,d"));
    // A failed assertion returns from signIn() only; the test body goes on.
    ASSERT_EQ(engine_->state(), CloudServiceState::SignedIn);
    fake_->clearCalls();
}

CloudServiceCommandPtr EngineFixture::run(const CloudServiceCommandPtr& command)
{
    engine_->doCommand(ExecuteMode::Now, command);
    return command;
}

} // namespace stowra::test
