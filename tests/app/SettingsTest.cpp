/*
 * Checks how Settings reacts to policy notifications. A test posts a policy with a text value to a
 * private centre; Settings converts the value, updates the shared ConfigInfo, saves it, and may
 * post follow-up notifications or call a hook. The fixture records the posts, counts the hook
 * calls and reloads the file to see what was really saved. Policies that touch a single field
 * share one table, while device registration, the sign-out timer, repeated policies and
 * destruction have tests of their own.
 */
#include "app/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/support/TempDir.h"

namespace stowra {
namespace {

// A configuration saved to a temporary folder, a private notification centre that records every
// post, and counters for the two hooks.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        config->setFilePath(dir.str() + "/ConfigInfo.xml");
        // The recorder is registered before Settings is created. Tests below rely on the policy
        // notification landing in posted[0], ahead of the follow-ups that Settings posts while
        // handling it.
        recorder = center.addObserver("", [this](const Notification& n) { posted.push_back(n); });
        settings = std::make_unique<Settings>(config, center,
                                              Settings::Hooks{[this] { ++timerStarts; }, [this] { ++pdfDeletes; }});
    }

    void send(const std::string& name, const std::string& key, std::optional<std::string> value)
    {
        OptionDictionary info;
        // Without a value the dictionary stays empty, which is how a policy with its key missing
        // is simulated.
        if (value)
            info[key] = *value;
        center.post(name, {}, info);
    }
    // Notifications posted by Settings itself, i.e. everything after the policy notification.
    std::vector<std::string> followUps(const std::string& policy) const
    {
        // Keeps the order of posting, so callers can compare whole lists. The filter goes by name,
        // so a follow-up bearing the policy's own name would be dropped too.
        std::vector<std::string> names;
        for (const Notification& n : posted)
            if (n.name != policy)
                names.push_back(n.name);
        return names;
    }
    std::unique_ptr<ConfigInfo> reloadedRecord() const
    {
        // A new object knows nothing of the values held in memory by config, so a changed value
        // shows up here only if it reached the file.
        auto fresh = std::make_unique<ConfigInfo>();
        fresh->setFilePath(dir.str() + "/ConfigInfo.xml");
        fresh->load();
        return fresh;
    }

    test::TempDir dir;
    ConfigInfoPtr config = std::make_shared<ConfigInfo>();
    NotificationCenter center;
    NotificationCenter::ObserverId recorder = 0;
    std::vector<Notification> posted;
    int timerStarts = 0;
    int pdfDeletes = 0;
    // Declared last and therefore destroyed first, while the centre it observes and the counters
    // its hooks increment still exist.
    std::unique_ptr<Settings> settings;
};

// One row of the policy table: the notification to send, the state to prepare, and the field
// value, follow-ups and hook calls expected afterwards.
struct PolicyCase {
    const char* label;
    const char* notification;
    const char* key;
    std::optional<std::string> value;
    std::function<void(ConfigInfo&)> before; // state before the notification
    // Reads the field as a 64-bit integer, so flags, counts and times fit the same table.
    std::function<std::int64_t(const ConfigInfo&)> field;
    std::int64_t expected;
    std::vector<std::string> followUps;
    int pdfDeletes;
};

void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.label; }

// SettingsFixture already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would add a second Test base.
class PolicyReaction : public SettingsFixture, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(PolicyReaction, StoresSavesAndFollowsUp)
{
    const PolicyCase& c = GetParam();
    // Rows with {} hold an empty std::function, and calling that would throw.
    if (c.before) {
        c.before(*config);
        // The prepared state has to be on disk as well. A policy that changes nothing may not
        // write the file, and the reload below would then miss the prepared value.
        config->save();
    }
    send(c.notification, c.key, c.value);
    EXPECT_EQ(c.field(*config), c.expected);
    EXPECT_EQ(followUps(c.notification), c.followUps);
    EXPECT_EQ(pdfDeletes, c.pdfDeletes);
    auto stored = reloadedRecord();
    EXPECT_EQ(c.field(*stored), c.expected) << "the policy must survive a restart";
}

// 2048 is the largest size accepted. 2049, 0 and abc are ignored: the field stays at its default
// of 512 and nothing is posted.
const auto maxFileSize = [](const ConfigInfo& c) { return c.webPublishMaxFileSize; };
// A negative day count is ignored and leaves 90. An accepted one is stored without a follow-up.
const auto maxDay = [](const ConfigInfo& c) { return c.webPublishMaxDay; };
// Only "0" is shown to switch mail off; "false" and a missing key both switch it on.
const auto mail = [](const ConfigInfo& c) -> std::int64_t { return c.enableMail; };
// "true" does not count as 1 here. Sent while the flag is set, it clears the flag and posts the
// change; a repeated "1" posts nothing.
const auto share = [](const ConfigInfo& c) -> std::int64_t { return c.disableShare; };
// Stored inverted: disableWebDownload "YES" gives 0 here and "0" gives 1.
const auto webPublish = [](const ConfigInfo& c) -> std::int64_t { return c.webPublishEnable; };
// Going from on to off posts the change and calls the delete hook once. Sending "1" while already
// on does neither.
const auto pdfViewer = [](const ConfigInfo& c) -> std::int64_t { return c.enablePDFViewer; };
// Both "0" and "1" post the change, but the delete hook runs only for "1".
const auto pdfNote = [](const ConfigInfo& c) -> std::int64_t { return c.disablePDFNote; };
// "yes" leaves this at 0, although the web download policy takes "YES" as true.
const auto localDownload = [](const ConfigInfo& c) -> std::int64_t { return c.enabledLoaclDownload; };
// Read as a number, so "2" counts as true and the flag reads 1.
const auto savePassword = [](const ConfigInfo& c) -> std::int64_t { return c.savePasswordServer; };
// 5000000000 does not fit in 32 bits and must come through whole.
const auto expire = [](const ConfigInfo& c) { return c.expireTime; };
// The same 5000000000 is clamped here to 2147483647, the largest signed 32-bit value.
const auto cache = [](const ConfigInfo& c) { return c.cacheOn; };
// Sets disableShare, so On refers to the ban on sharing, not to sharing itself.
const auto sharingOn = [](ConfigInfo& c) { c.disableShare = true; };
const auto sharingOff = [](ConfigInfo& c) { c.disableShare = false; };
// Makes a following "0" a real change and a following "1" a repeat.
const auto viewerOn = [](ConfigInfo& c) { c.enablePDFViewer = true; };

const char* kMaxSize = "NOTIFICATION_FILE_WEB_PUBLISH_MAX_FILE_SIZE";
const char* kSizeChanged = "WEB_PUBLISH_MAX_FILE_SIZE_CHANGE";

// Follow-ups are compared as exact lists, so an empty list asserts that nothing extra was posted.
// Where a value is rejected, the expected number is the default, which the reload also gives when
// no file was written.
INSTANTIATE_TEST_SUITE_P(
    Table, PolicyReaction,
    ::testing::Values(
        PolicyCase{"MaxFileSizeAtTheLimit",
                   kMaxSize,
                   "webPublishMaxFileSize",
                   "2048",
                   {},
                   maxFileSize,
                   2048,
                   {kSizeChanged},
                   0},
        PolicyCase{"MaxFileSizeAbove", kMaxSize, "webPublishMaxFileSize", "2049", {}, maxFileSize, 512, {}, 0},
        PolicyCase{"MaxFileSizeZero", kMaxSize, "webPublishMaxFileSize", "0", {}, maxFileSize, 512, {}, 0},
        PolicyCase{"MaxFileSizeNotANumber", kMaxSize, "webPublishMaxFileSize", "abc", {}, maxFileSize, 512, {}, 0},
        PolicyCase{
            "MaxDayNegative", "NOTIFICATION_FILE_WEB_PUBLISH_MAX_DAY", "webPublishMaxDay", "-1", {}, maxDay, 90, {}, 0},
        PolicyCase{
            "MaxDaySeven", "NOTIFICATION_FILE_WEB_PUBLISH_MAX_DAY", "webPublishMaxDay", "7", {}, maxDay, 7, {}, 0},
        PolicyCase{"MailZeroDisables", "NOTIFICATION_ENABLE_MAIL", "enableMail", "0", {}, mail, 0, {}, 0},
        PolicyCase{"MailFalseEnables", "NOTIFICATION_ENABLE_MAIL", "enableMail", "false", {}, mail, 1, {}, 0},
        PolicyCase{"MailAbsentEnables",
                   "NOTIFICATION_ENABLE_MAIL",
                   "enableMail",
                   std::nullopt,
                   [](ConfigInfo& c) { c.enableMail = false; },
                   mail,
                   1,
                   {},
                   0},
        PolicyCase{"ShareTrueIsNotOne",
                   "NOTIFICATION_DISABLE_SHARE",
                   "disableShare",
                   "true",
                   sharingOn,
                   share,
                   0,
                   {"NOTIFICATION_DISABLE_SHARE_CHANGED"},
                   0},
        PolicyCase{"ShareRepeatedOne", "NOTIFICATION_DISABLE_SHARE", "disableShare", "1", sharingOn, share, 1, {}, 0},
        PolicyCase{"ShareOneFromOff",
                   "NOTIFICATION_DISABLE_SHARE",
                   "disableShare",
                   "1",
                   sharingOff,
                   share,
                   1,
                   {"NOTIFICATION_DISABLE_SHARE_CHANGED"},
                   0},
        PolicyCase{"WebDownloadYesClears",
                   "NOTIFICATION_DISABLE_WEB_DOWNLOAD",
                   "disableWebDownload",
                   "YES",
                   {},
                   webPublish,
                   0,
                   {},
                   0},
        PolicyCase{"WebDownloadZeroSets",
                   "NOTIFICATION_DISABLE_WEB_DOWNLOAD",
                   "disableWebDownload",
                   "0",
                   [](ConfigInfo& c) { c.webPublishEnable = false; },
                   webPublish,
                   1,
                   {},
                   0},
        PolicyCase{"PdfViewerOffDeletesRecord",
                   "NOTIFICATION_ENABLE_PDF_VIEWER",
                   "enablePDFViewer",
                   "0",
                   viewerOn,
                   pdfViewer,
                   0,
                   {"NOTIFICATION_ENABLE_PDF_VIEWER_CHANGED"},
                   1},
        PolicyCase{"PdfViewerOnUnchanged",
                   "NOTIFICATION_ENABLE_PDF_VIEWER",
                   "enablePDFViewer",
                   "1",
                   viewerOn,
                   pdfViewer,
                   1,
                   {},
                   0},
        PolicyCase{"PdfNoteZeroPostsButKeepsRecord",
                   "NOTIFICATION_DISABLE_PDFNOTE",
                   "disablePDFNote",
                   "0",
                   {},
                   pdfNote,
                   0,
                   {"NOTIFICATION_DISABLE_PDFNOTE_CHANGED"},
                   0},
        PolicyCase{"PdfNoteOnDeletesRecord",
                   "NOTIFICATION_DISABLE_PDFNOTE",
                   "disablePDFNote",
                   "1",
                   {},
                   pdfNote,
                   1,
                   {"NOTIFICATION_DISABLE_PDFNOTE_CHANGED"},
                   1},
        PolicyCase{"LocalDownloadOnlyOne",
                   "NOTIFICATION_ENABLE_LOCAL_DOWNLOAD",
                   "enableLocalDownload",
                   "yes",
                   {},
                   localDownload,
                   0,
                   {},
                   0},
        PolicyCase{
            "SavePasswordDecimal", "NOTIFICATION_USE_SAVE_PASSWORD", "savePassword", "2", {}, savePassword, 1, {}, 0},
        PolicyCase{"ExpireTime64",
                   "NOTIFICATION_USE_SESSION_EXPIRE_TIME",
                   "expireTime",
                   "5000000000",
                   {},
                   expire,
                   5000000000LL,
                   {},
                   0},
        PolicyCase{"CacheSaturates32", "USE_CACHE_CHANGE", "cache", "5000000000", {}, cache, 2147483647, {}, 0}),
    [](const ::testing::TestParamInfo<PolicyCase>& info) { return std::string(info.param.label); });

TEST_F(SettingsFixture, AutomaticDeviceRegistrationMakesOneIdentifier)
{
    config->baseUUID = "1B4E28BA-2FA1-11D2-883F-B9A761BDE3FB";
    send("NOTIFICATION_AUTO_DEVICE_REGIST", "autoDeviceRegist", "1");
    ASSERT_TRUE(config->autoDeviceRegist);
    ASSERT_EQ(config->deviceID->size(), 36u);
    EXPECT_EQ(config->deviceID->substr(0, 4), "dc09");
    // Copied, so that the check after the second policy compares with the first identifier and not
    // with whatever config holds by then.
    std::string id = *config->deviceID;
    EXPECT_EQ(reloadedRecord()->deviceID, id);

    auto follow = followUps("NOTIFICATION_AUTO_DEVICE_REGIST");
    // Must stop the test on a mismatch, because the lines below index posted[1] and posted[2];
    // posted[0] is the policy itself.
    ASSERT_EQ(follow, (std::vector<std::string>{"NOTIFICATION_AUTO_DEVICE_ID_POLICY_CHANGED",
                                                "NOTIFICATION_DEVICE_ID_UPDATED"}));
    // any_cast needs the exact type and throws otherwise, so observers can rely on a bool here and
    // a std::string in the next notification.
    EXPECT_EQ(std::any_cast<bool>(posted[1].object), true);
    EXPECT_EQ(std::any_cast<std::string>(posted[2].object), id);

    // Drops the first round, so the empty list below speaks only for the repeated policy.
    posted.clear();
    send("NOTIFICATION_AUTO_DEVICE_REGIST", "autoDeviceRegist", "1");
    EXPECT_EQ(config->deviceID, id);
    EXPECT_TRUE(followUps("NOTIFICATION_AUTO_DEVICE_REGIST").empty());
}

TEST_F(SettingsFixture, AutomaticDeviceRegistrationOffKeepsTheIdentifierEmpty)
{
    // Set beforehand so that "0" is a change; otherwise there might be no follow-up to check.
    config->autoDeviceRegist = true;
    send("NOTIFICATION_AUTO_DEVICE_REGIST", "autoDeviceRegist", "0");
    EXPECT_FALSE(config->autoDeviceRegist);
    EXPECT_EQ(config->deviceID, "");
    ASSERT_EQ(followUps("NOTIFICATION_AUTO_DEVICE_REGIST"),
              std::vector<std::string>{"NOTIFICATION_AUTO_DEVICE_ID_POLICY_CHANGED"});
    EXPECT_EQ(std::any_cast<bool>(posted[1].object), false);
}

TEST_F(SettingsFixture, AutomaticSignOutStartsTheTimerOnlyWhenItTurnsOn)
{
    // Each number is the running total of timer starts, not the starts per step: on gives 1, a
    // repeat keeps 1, off keeps 1, and on again gives 2.
    const std::pair<const char*, int> steps[] = {{"1", 1}, {"1", 1}, {"0", 1}, {"1", 2}};
    for (auto [value, starts] : steps) {
        send("NOTIFICATION_AUTO_LOGOUT", "autoLogout", value);
        EXPECT_EQ(config->isAutoSignOut, value[0] == '1');
        EXPECT_EQ(timerStarts, starts) << "after " << value;
    }
    // The last step turned the setting on, so the file must hold true.
    EXPECT_TRUE(reloadedRecord()->isAutoSignOut);
}

TEST_F(SettingsFixture, ARepeatedPolicyDoesNotRewriteTheFile)
{
    const std::string file = dir.str() + "/ConfigInfo.xml";
    send("NOTIFICATION_ENABLE_MAIL", "enableMail", "0");
    send("NOTIFICATION_AUTO_LOGOUT", "autoLogout", "1");
    // Confirms that the first two policies wrote the file; otherwise its absence later would prove
    // nothing.
    ASSERT_TRUE(std::filesystem::exists(file));
    // With the file gone, any further save shows up as the file reappearing, with no need to
    // compare timestamps.
    std::filesystem::remove(file);
    send("NOTIFICATION_ENABLE_MAIL", "enableMail", "0");
    send("NOTIFICATION_AUTO_LOGOUT", "autoLogout", "1");
    EXPECT_FALSE(std::filesystem::exists(file));
    // A changed value brings the file back, so its absence above came from the repeat and not from
    // saving having stopped.
    send("NOTIFICATION_ENABLE_MAIL", "enableMail", "1");
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(SettingsFixture, StopsObservingWhenDestroyed)
{
    // The centre and config outlive Settings, so a handler left registered would run on a
    // destroyed object. Mail keeping its default of true shows that nobody handled the policy.
    settings.reset();
    send("NOTIFICATION_ENABLE_MAIL", "enableMail", "0");
    EXPECT_TRUE(config->enableMail);
}

} // namespace
} // namespace stowra
