// A REST adaptor pointed at an in-process scripted server (both login and storage), with its own
// notification centre, notice file, retry series and a sleeper that records waits instead of
// sleeping.
#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "CloudService/protocol/RestStorageServiceAdaptor.h"
#include "platform/AlertView.h"
#include "platform/NotificationCenter.h"
#include "tests/support/RecordingAlertPresenter.h"
#include "platform/RunLoopMainQueue.h"
#include "platform/RequestCancelFlag.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TempDir.h"

namespace stowra::test {

// Logs each requested wait in seconds and returns at once. A result of true means the wait ran its
// course, false that a cancel ended it.
class RecordingSleeper final : public RetrySleeper {
public:
    bool sleep(std::chrono::seconds duration, std::atomic<bool>& cancelFlag, const CancelToken*) override
    {
        std::lock_guard lock(mutex);
        waits.push_back(static_cast<int>(duration.count()));
        // The size is taken after the push, so cancelAt = 2 lets the first wait pass and cancels
        // during the second.
        if (cancelAt && waits.size() == *cancelAt)
            cancelFlag = true;
        // Reads and clears the flag in one step: a cancel ends a single wait and does not leak
        // into the next one.
        return !cancelFlag.exchange(false);
    }
    std::mutex mutex;
    std::vector<int> waits;
    std::optional<std::size_t> cancelAt; // sets the flag during that wait (1-based)
};

// Tests edit settings, config or the helper objects and call rebuild() where a new adaptor is
// needed; SetUp has already built the first one.
class RestAdaptorTest : public testing::Test {
protected:
    void SetUp() override
    {
        requestCancelFlag() = false;
        MainQueue::setInstance(mainQueue);
        AlertView::setPresenter(alerts);
        config = std::make_shared<StorageServiceConfig>();
        config->connectUrl = server.baseUrl();
        config->loginIP = server.host();
        config->loginPort = server.port();
        config->maxDownloadSize = 1048576;
        config->maxUploadSize = 1048576;
        // The handler uses mutex and posted, which are destroyed before center, so TearDown has to
        // remove it while they still exist.
        observer = center.addObserver("", [this](const Notification& n) {
            std::lock_guard lock(mutex);
            posted.push_back(n);
        });
        rebuild();
    }

    void TearDown() override
    {
        center.removeObserver(observer);
        AlertView::setPresenter(nullptr);
    }

    // The alerts requested so far, once the main queue has shown them.
    std::vector<AlertContent> shownAlerts()
    {
        // Draining comes first because an alert still waiting in the main queue has not reached
        // the presenter yet.
        mainQueue->drainPending();
        return alerts->alerts();
    }

    // Recreates the adaptor after a settings change.
    void rebuild()
    {
        // Works on a copy, so a test's edits to settings survive repeated rebuilds. The four
        // fields set below are overwritten each time; to change the sleeper or the retry wait,
        // replace the fixture's own member instead.
        ProtocolSettings s = settings;
        s.noticeVersionFile = noticeFile();
        s.notificationCenter = &center;
        s.sleeper = sleeper;
        s.retryWait = retryWait;
        adaptor = std::make_unique<RestStorageServiceAdaptor>(s);
        adaptor->initWithConfig(config);
    }

    std::string noticeFile() const { return dir.str() + "/tmp/do_not_delete_info/info_ver"; }

    std::vector<Notification> notifications(const std::string& name)
    {
        std::lock_guard lock(mutex);
        std::vector<Notification> out;
        for (const auto& n : posted)
            if (n.name == name)
                out.push_back(n);
        return out;
    }
    // Everything posted except the access reports of the frame.
    std::vector<std::string> postedNames()
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& n : posted)
            if (n.name != RestStorageServiceAdaptor::kServerAccessCompleted)
                out.push_back(n.name);
        return out;
    }
    void clearPosted()
    {
        std::lock_guard lock(mutex);
        posted.clear();
    }

    RecordedRequest onlyRequest()
    {
        const auto all = server.requests();
        // A non-fatal check, so the function still returns: a blank record when nothing was asked
        // for, the latest request when there were several.
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? RecordedRequest{} : all.back();
    }

    std::shared_ptr<RunLoopMainQueue> mainQueue = std::make_shared<RunLoopMainQueue>();
    std::shared_ptr<test::RecordingAlertPresenter> alerts = std::make_shared<test::RecordingAlertPresenter>();
    ScriptedHttpServer server;
    TempDir dir;
    NotificationCenter center;
    NotificationCenter::ObserverId observer = 0;
    std::mutex mutex;
    std::vector<Notification> posted;
    ProtocolSettings settings;
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
    std::shared_ptr<UploadRetryWait> retryWait = std::make_shared<UploadRetryWait>();
    StorageServiceConfigPtr config;
    // Declared last and so destroyed first, while the server and the notification centre it holds
    // a raw pointer to are still alive.
    std::unique_ptr<RestStorageServiceAdaptor> adaptor;
};

inline std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace stowra::test
