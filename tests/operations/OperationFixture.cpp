/*
 * Gives each test a signed-in engine over the fake store and turns operations that answer by
 * callback into calls that return a value. SetUp installs the presenters, signs in and then makes
 * this engine the one the operations use; TearDown undoes that in an order that keeps late
 * callbacks within their own test. Both await helpers start the operation, wait in runUntil and
 * return what the callback stored, or a result of -1 if it never came. Listings and search answers
 * sit in maps under a mutex and are handed out as copies.
 */
#include "tests/operations/OperationFixture.h"

#include <cstdlib>

#include "CloudService/commands/CommandFactory.h"
#include "operations/OperationFrame.h"
#include "tests/support/SharedMainQueue.h"
#include "tests/support/TempDir.h"

namespace stowra::test {
namespace {

// The application's folders go to a fresh place before anything reads them.
struct ApplicationHome {
    // Members are initialised before the constructor body runs, so dir already has its path here
    // although it is declared below. The last argument makes setenv replace a value inherited from
    // the shell.
    ApplicationHome() { setenv("STOWRA_HOME", dir.str().c_str(), 1); }
    TempDir dir{"stowra-operations-home"};
};
// A namespace-scope object, so the variable is set during static initialisation, before main
// starts the tests.
const ApplicationHome home;

} // namespace

void ListingFakeAdaptor::setListing(const std::string& path, FileInfoList records)
{
    std::lock_guard lock(listingsMutex_);
    listings_[path] = std::move(records);
}

void ListingFakeAdaptor::setSearchAnswer(const std::string& path, FileInfoList records)
{
    std::lock_guard lock(listingsMutex_);
    searches_[path] = std::move(records);
}

int ListingFakeAdaptor::ls(const std::string& path, FileInfoListPtr fileInfo, OptionsPtr option)
{
    // The base class decides the result, and it runs before the lock is taken, so the mutex covers
    // only the maps. Records are added only on a result of 1; a path without a listing then
    // succeeds with nothing added.
    const int result = FakeStorageAdaptor::ls(path, fileInfo, option);
    std::lock_guard lock(listingsMutex_);
    if (result == 1 && fileInfo)
        if (auto it = listings_.find(path); it != listings_.end())
            for (const FileInfoPtr& record : it->second)
                fileInfo->push_back(record->copy());
    return result;
}

int ListingFakeAdaptor::search(const std::string& path, FileInfoListPtr fileInfo)
{
    const int result = FakeStorageAdaptor::search(path, fileInfo);
    std::lock_guard lock(listingsMutex_);
    if (result == 1 && fileInfo)
        if (auto it = searches_.find(path); it != searches_.end())
            for (const FileInfoPtr& record : it->second)
                fileInfo->push_back(record->copy());
    return result;
}

FileInfoPtr makeRecord(const std::string& name, const std::string& uk, bool folder, const std::string& fullPath)
{
    auto record = std::make_shared<fileInformation>();
    record->displayName = name;
    record->uk = uk;
    record->fileType = folder ? 1 : 0;
    // An empty argument leaves the field as the record's constructor set it, instead of storing an
    // empty path.
    if (!fullPath.empty())
        record->fullPath = fullPath;
    return record;
}

void OperationFixture::SetUp()
{
    mainQueue = sharedMainQueue();
    alerts = std::make_shared<test::RecordingAlertPresenter>();
    AlertView::setPresenter(alerts);
    questions = std::make_shared<ScriptedQuestionPresenter>();
    QuestionView::setPresenter(questions);
    fake = std::make_shared<ListingFakeAdaptor>();
    engine = std::make_shared<CloudService>(fake);
    // Keeps the tests independent of the machine's own network; a test that needs an outage
    // replaces this check.
    engine->setReachabilityCheck([] { return true; });
    // Signed in, as the file commands need.
    engine->doCommand(ExecuteMode::Now, CommandFactory::makeConnectCommand());
    engine->doCommand(ExecuteMode::Now, CommandFactory::makeLoginCommand("c,u,p,d"));
    // Drops the connect and login calls made above, so a test counts only its own.
    fake->clearCalls();
    OperationFrame::setEngineOverride(engine);
}

void OperationFixture::TearDown()
{
    // The override goes first. The queue is shared between tests, so what is still pending runs
    // here while this test's presenters are in place, and its alerts can't land in the next test's
    // recorder.
    OperationFrame::setEngineOverride(nullptr);
    mainQueue->drainPending();
    AlertView::setPresenter(nullptr);
    QuestionView::setPresenter(nullptr);
}

void OperationFixture::runUntil(const std::function<bool()>& done)
{
    // A failed ASSERT returns from this helper only, so the test itself continues after a timeout,
    // and the drain below is skipped.
    ASSERT_TRUE(mainQueue->runUntil(done, std::chrono::seconds(10))) << "the callback never came";
    mainQueue->drainPending();
}

int OperationFixture::await(const std::function<void(StorageServiceLogic::ResultCallback)>& start)
{
    std::optional<int> result;
    start([&](int code) { result = code; });
    runUntil([&] { return result.has_value(); });
    // Reached without a value when the wait timed out; -1 then makes the caller's comparison fail
    // instead of reading an empty optional.
    return result.value_or(-1);
}

OperationFixture::TransferOutcome OperationFixture::awaitTransfer(
    const std::function<void(StorageServiceLogic::TransferCallback)>& start)
{
    std::optional<TransferOutcome> outcome;
    // The missing items arrive by reference, so they are copied into the outcome to remain
    // readable after the callback returns.
    start([&](int code, const MissingItems& missing) { outcome = TransferOutcome{code, missing}; });
    runUntil([&] { return outcome.has_value(); });
    return outcome.value_or(TransferOutcome{});
}

std::vector<std::string> OperationFixture::alertTexts() const
{
    std::vector<std::string> texts;
    for (const AlertContent& alert : alerts->alerts())
        texts.push_back(alert.messageText + "|" + alert.informativeText);
    return texts;
}

} // namespace stowra::test
