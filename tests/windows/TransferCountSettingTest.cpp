// The "Transfers at once" setting of the settings window: kept across starts in window-state.ini,
// a damaged value starts with one slot, and a change lets the file window's panel run that many.
#include <QSettings>
#include <QSpinBox>

#include "operations/TransferSlots.h"
#include "tests/windows/HeldTransfer.h"
#include "tests/windows/WindowsFixture.h"
#include "windows/SettingWindowController.h"
#include "windows/TransfersPanel.h"
#include "windows/WindowStateStore.h"

namespace stowra::test {
namespace {

class TransferCountSettingTest : public WindowsTest {
protected:
    void TearDown() override
    {
        WindowsTest::TearDown();
        TransferSlots::setCount(1);
    }
    // The settings window, shown and filled.
    SettingWindowController* settings()
    {
        files().showSetting();
        auto* controller = app->lastWindowController<SettingWindowController>();
        if (!controller || !waitUntil([&] { return controller->visible != 0; }))
            return nullptr;
        return controller;
    }
    // Ends this run of the application and starts the next.
    void restart()
    {
        app.reset();
        spinFor(std::chrono::milliseconds(30));
        app = std::make_unique<GuiAppDelegate>(data());
        app->setTerminateHandler([this] { ++terminated; });
        app->applicationDidFinishLaunching();
    }
};

TEST_F(TransferCountSettingTest, TheCountSurvivesARestartAndIsAppliedAtStart)
{
    SettingWindowController* window = settings();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->_transfersAtOnce->value(), 1);
    EXPECT_EQ(window->_transfersAtOnce->maximum(), 8);
    window->_transfersAtOnce->setValue(5);
    EXPECT_EQ(TransferSlots::count(), 5);

    TransferSlots::setCount(1); // as a new process starts
    restart();
    EXPECT_EQ(TransferSlots::count(), 5);
    window = settings();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->_transfersAtOnce->value(), 5);
}

TEST_F(TransferCountSettingTest, ADamagedOrOutOfRangeCountStartsWithOneSlot)
{
    for (const char* damaged : {"many", "0", "9", "-3", "2.5", "", "16"}) {
        SCOPED_TRACE(damaged);
        TransferSlots::setCount(4);
        QSettings(WindowStateStore::defaultFile(), QSettings::IniFormat).setValue("transfers/count", damaged);
        restart();
        EXPECT_EQ(TransferSlots::count(), 1);
        SettingWindowController* window = settings();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->_transfersAtOnce->value(), 1);
    }
}

TEST_F(TransferCountSettingTest, ARaisedCountStartsWaitingTransfersAndALoweredOneLetsRunningOnesFinish)
{
    TransfersPanel& panel = *files()._transfersPanel;
    panel.notify = [](const std::string&, const std::string&) {};
    HeldTransfer first, second, third, fourth;
    panel.add("a.bin", first.start());
    panel.add("b.bin", second.start());
    panel.add("c.bin", third.start());
    const int d = panel.add("d.bin", fourth.start());
    EXPECT_EQ(first.starts, 1);
    EXPECT_EQ(second.starts, 0);

    SettingWindowController* window = settings();
    ASSERT_NE(window, nullptr);
    window->_transfersAtOnce->setValue(3);
    EXPECT_EQ(second.starts, 1);
    EXPECT_EQ(third.starts, 1);
    EXPECT_EQ(fourth.starts, 0);

    // Down to one: the three running go on, and the waiting one starts only when all have ended.
    window->_transfersAtOnce->setValue(1);
    EXPECT_FALSE(first.command->cancelToken->cancelled());
    first.ended(1, "");
    second.ended(1, "");
    EXPECT_EQ(fourth.starts, 0);
    third.ended(1, "");
    EXPECT_EQ(fourth.starts, 1);
    EXPECT_EQ(panel.state(d), TransfersPanel::State::Running);
    fourth.ended(1, "");
    EXPECT_FALSE(panel.busy());
}

} // namespace
} // namespace stowra::test
