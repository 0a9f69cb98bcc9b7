// A test's view of the operations without sockets: a real engine over an in-process fake
// adaptor that can also answer listings and searches, alerts recorded, questions scripted, and
// the main queue run by the test thread until a callback has come.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "CloudService/engine/CloudService.h"
#include "CloudService/records/fileInformation.h"
#include "operations/StorageServiceLogic.h"
#include "platform/AlertView.h"
#include "platform/QuestionView.h"
#include "tests/support/RecordingAlertPresenter.h"
#include "platform/RunLoopMainQueue.h"
#include "tests/support/FakeStorageAdaptor.h"

namespace stowra::test {

// The fake store plus folder listings and search answers keyed by the path the engine asks for.
class ListingFakeAdaptor : public FakeStorageAdaptor {
public:
    void setListing(const std::string& path, FileInfoList records);
    void setSearchAnswer(const std::string& path, FileInfoList records);

    int ls(const std::string& path, FileInfoListPtr fileInfo, OptionsPtr option) override;
    int search(const std::string& path, FileInfoListPtr fileInfo) override;

private:
    std::mutex listingsMutex_;
    std::map<std::string, FileInfoList> listings_;
    std::map<std::string, FileInfoList> searches_;
};

// A record as a listing would return it.
FileInfoPtr makeRecord(const std::string& name, const std::string& uk, bool folder = false,
                       const std::string& fullPath = "");

class OperationFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the main queue until the flag is set (or ten seconds pass), then the alerts queued
    // before the callback.
    void runUntil(const std::function<bool()>& done);
    // Starts an operation with a code-only callback and waits for it.
    int await(const std::function<void(StorageServiceLogic::ResultCallback)>& start);
    // The same for a folder or selection transfer: its result and the items it left out.
    struct TransferOutcome {
        int result = -1;
        MissingItems missing;
    };
    TransferOutcome awaitTransfer(const std::function<void(StorageServiceLogic::TransferCallback)>& start);

    // Alerts as "title|message".
    std::vector<std::string> alertTexts() const;

    std::shared_ptr<RunLoopMainQueue> mainQueue;
    std::shared_ptr<ListingFakeAdaptor> fake;
    std::shared_ptr<CloudService> engine;
    std::shared_ptr<test::RecordingAlertPresenter> alerts;
    std::shared_ptr<ScriptedQuestionPresenter> questions;
};

} // namespace stowra::test
