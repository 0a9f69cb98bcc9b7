// The Qt main queue and the alert and question presenters, on the offscreen platform.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/AlertView.h"
#include "platform/MainQueue.h"
#include "platform/QuestionView.h"
#include "tests/windows/WindowsFixture.h"
#include "windows/QtAlertPresenter.h"
#include "windows/QtQuestionPresenter.h"

namespace stowra::test {
namespace {

QMessageBox* shownBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

QAbstractButton* buttonTitled(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box->buttons())
        if (button->text() == title)
            return button;
    return nullptr;
}

TEST(QtMainQueueTest, JobsFromOtherThreadsRunOnTheGuiThreadInOrder)
{
    MainQueue& queue = MainQueue::instance();
    ASSERT_TRUE(queue.isMainThread());
    std::vector<int> order;
    std::vector<bool> onMain;
    std::atomic<bool> syncReturned{false};
    std::thread worker([&] {
        EXPECT_FALSE(queue.isMainThread());
        for (int i = 0; i < 3; ++i)
            queue.async([&, i] {
                order.push_back(i);
                onMain.push_back(QThread::currentThread() == qApp->thread());
            });
        // sync waits until the job has run, after the jobs queued before it.
        queue.sync([&] { order.push_back(3); });
        EXPECT_EQ(order.size(), 4u);
        syncReturned = true;
    });
    EXPECT_TRUE(waitUntil([&] { return syncReturned.load(); }));
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(onMain, (std::vector<bool>{true, true, true}));
    // On the GUI thread itself sync runs at once.
    bool ran = false;
    queue.sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(QtAlertPresenterTest, AlertsFromABackgroundThreadShowOneAtATime)
{
    AlertView::setPresenter(std::make_shared<QtAlertPresenter>());
    // A box runs its own modal loop; a timer inside it looks at what is shown and answers.
    struct Seen {
        QString text, informative, button;
        Qt::WindowModality modality;
        int boxesUp;
    };
    std::vector<Seen> seen;
    QTimer watcher;
    int ticksWithFirst = 0;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QMessageBox* box = shownBox();
        // Boxes live on the presenter's stack and may reuse an address: mark the ones answered.
        if (!box || box->property("answered").toBool())
            return;
        int up = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            up += qobject_cast<QMessageBox*>(widget) && widget->isVisible();
        // Leave the first up a while so that a second one would have had its chance to appear.
        if (seen.empty() && ++ticksWithFirst < 5)
            return;
        seen.push_back(
            {box->text(), box->informativeText(), box->buttons().front()->text(), box->windowModality(), up});
        box->setProperty("answered", true);
        box->buttons().front()->click();
    });
    watcher.start(20);

    std::atomic<bool> requested{false};
    std::thread worker([&] {
        AlertView::alertWithMessage("first message");
        AlertView::alertWithTitle(std::string("second title"), std::string("second message"), "Close");
        requested = true; // the requesting thread does not wait for the alerts
    });
    worker.join();
    EXPECT_TRUE(requested);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2 && !shownBox(); }));
    EXPECT_EQ(seen[0].text, "");
    EXPECT_EQ(seen[0].informative, "first message");
    EXPECT_EQ(seen[0].button, "OK");
    EXPECT_EQ(seen[0].modality, Qt::ApplicationModal);
    EXPECT_EQ(seen[0].boxesUp, 1);
    EXPECT_EQ(seen[1].text, "second title");
    EXPECT_EQ(seen[1].informative, "second message");
    EXPECT_EQ(seen[1].button, "Close");
    EXPECT_EQ(seen[1].boxesUp, 1);
    AlertView::setPresenter(nullptr);
}

TEST(QtQuestionPresenterTest, AnswersTheButtonChosenAndEscapeMeansTheLast)
{
    QtQuestionPresenter presenter;
    const QuestionContent question{"Replace?", "a.txt\nb.txt", {"Replace", "Keep both", "Stop"}};
    QTimer::singleShot(50, [] {
        if (QMessageBox* box = shownBox()) {
            EXPECT_EQ(box->text(), "Replace?");
            EXPECT_EQ(box->informativeText(), "a.txt\nb.txt");
            buttonTitled(box, "Keep both")->click();
        }
    });
    EXPECT_EQ(presenter.present(question), 1u);

    QTimer::singleShot(50, [] {
        if (QMessageBox* box = shownBox())
            box->reject(); // Escape or the close button
    });
    EXPECT_EQ(presenter.present(question), 2u);
}

} // namespace
} // namespace stowra::test
