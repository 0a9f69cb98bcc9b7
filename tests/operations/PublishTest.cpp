// Publishing, print registration and the registration list, against the fake adaptor.
#include "tests/operations/OperationFixture.h"

#include "CloudService/records/NetPrintInfo.h"
#include "CloudService/protocol/ProtocolSettings.h"
#include "CloudService/records/ResultCode.h"
#include "platform/LocalizedStrings.h"

namespace stowra::test {
namespace {

using PublishTest = OperationFixture;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST_F(PublishTest, PublishAnswerBecomesTheLinkDictionaryWithThePeriodAsked)
{
    std::string answer = "<?xml version=\"1.0\"?><r><valid-day>7</valid-day><download-key>K</download-key></r>";
    // The hook supplies the body and returns no result, which leaves the result to the fake. It
    // captures answer by reference, so changing that string later changes what the next publish
    // receives.
    fake->setHook("publish", [&](FakeStorageAdaptor::Call& call) -> std::optional<int> {
        call.data = bytesOf(answer);
        return std::nullopt;
    });
    std::optional<int> result;
    OptionDictionary values;
    auto publish = [&] {
        // Cleared on each run so that the wait is for the new callback. The dictionary isn't
        // cleared, so finding it empty later proves that the callback delivered an empty one.
        result.reset();
        StorageServiceLogic::publishFile("/FILE/a.txt", 5, 3, false, [&](int code, const OptionDictionary& v) {
            result = code;
            values = v;
        });
        runUntil([&] { return result.has_value(); });
    };
    publish();
    EXPECT_EQ(*result, ResultCode::Success);
    // Two entries come from the answer: valid-day gives validDay, and download-key gives
    // downloadUrl. The period of 5 isn't in the answer; it is the second argument of publishFile.
    EXPECT_EQ(values, (OptionDictionary{{"validDay", "7"}, {"downloadUrl", "K"}, {"period", "5"}}));
    const auto call = fake->calls("publish").at(0);
    EXPECT_EQ(call.path, "/FILE/a.txt");
    EXPECT_EQ(call.options.at("period").toText(), "5");
    EXPECT_EQ(call.options.at("times").toText(), "3");
    // Options are compared as text, in which false reads as 0.
    EXPECT_EQ(call.options.at("needPassword").toText(), "0");

    answer.clear(); // success without a body: nothing to show, not even the period
    publish();
    EXPECT_EQ(*result, ResultCode::Success);
    EXPECT_TRUE(values.empty());
    EXPECT_TRUE(alerts->alerts().empty());

    fake->script("publish", {ResultCode::IsCopySource});
    publish();
    EXPECT_TRUE(values.empty());
    // The alert has a title and no message, hence the bare separator at the end.
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{L("FileCopySourceErrorMessage") + "|"}));
}

TEST_F(PublishTest, PrintRegistrationShowsTheServiceAnswerOrNothing)
{
    // The first three fields are what the fake returns for one registration: its result, the
    // service's code and the service's own text. The last is the expected alert as title and
    // message, where an empty string means that no alert may appear.
    struct Case {
        int result;
        std::optional<std::string> code, own;
        std::string alert;
    };
    // The alert follows the service's code, not the result: BeingUpdated with code -9 still shows
    // one, while NotFound without a code shows none. Codes 12 and -2 lead to localised messages,
    // -1 shows the service's own text, and -9 is reported as an unknown type.
    const Case cases[] = {
        {ResultCode::Success, "12", std::nullopt,
         L("word_netprint_result") + "|" + L("message_file_print_login_success")},
        {ResultCode::Success, "-2", std::nullopt,
         L("word_netprint_result") + "|" + L("message_can_not_plan_for_big_file_size")},
        {ResultCode::Success, "-1", "closed today", L("word_netprint_result") + "|closed today"},
        {ResultCode::NotFound, std::nullopt, std::nullopt, ""},
        {ResultCode::DeviceNotAuthorised, std::nullopt, std::nullopt, ""},
        {ResultCode::BeingUpdated, "-9", std::nullopt, L("word_netprint_result") + "|Unknown type: -9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alert);
        // Alerts accumulate in a recorder, so each case gets a new one; otherwise the exact
        // comparison below would also see those of earlier cases.
        alerts = std::make_shared<test::RecordingAlertPresenter>();
        AlertView::setPresenter(alerts);
        fake->setHook("netPrint", [&](FakeStorageAdaptor::Call& call) -> std::optional<int> {
            call.outputMessage = c.code;
            call.outputMessage2 = c.own;
            return c.result;
        });
        EXPECT_EQ(await([](auto done) { StorageServiceLogic::netPrint("/FILE/a.pdf", "pw", "3", done); }), c.result);
        EXPECT_EQ(alertTexts(), c.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.alert});
    }
    // The first call can stand for the rest, since every case passes the same password and day.
    const auto call = fake->calls("netPrint").at(0);
    EXPECT_EQ(call.options.at("password").toText(), "pw");
    EXPECT_EQ(call.options.at("day").toText(), "3");
}

TEST_F(PublishTest, RegistrationListReadsFileInfoRecordsAndReportsAFault)
{
    // Taken from the default settings instead of being written out, so the answer below stays in
    // the namespace the client is configured with.
    const std::string ns = ProtocolSettings{}.answerNamespace;
    // Hands back the list through the argument and overwrites it even with null. As the first
    // fetch fills the list, the later checks for null show that a failure really delivers none.
    auto fetch = [&](std::shared_ptr<StorageServiceLogic::NetPrintList>& list) {
        std::optional<int> result;
        StorageServiceLogic::getNetPrintInfo([&](int code, std::shared_ptr<StorageServiceLogic::NetPrintList> l) {
            result = code;
            list = l;
        });
        runUntil([&] { return result.has_value(); });
        return *result;
    };
    std::shared_ptr<StorageServiceLogic::NetPrintList> list;

    // The fault element is present but empty, which must not count as a fault. The second record
    // has no file name and must still be listed.
    fake->setRemoteFile("/NETPRINT", bytesOf("<?xml version=\"1.0\"?><r xmlns=\"" + ns +
                                             "\"><faultString></faultString>"
                                             "<FileInfo><Key>k1</Key><fileName>a.pdf</fileName></FileInfo>"
                                             "<FileInfo><Key>k2</Key></FileInfo></r>"));
    EXPECT_EQ(fetch(list), ResultCode::Success);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0]->key, "k1");
    EXPECT_EQ((*list)[0]->fileName, "a.pdf");
    EXPECT_EQ((*list)[1]->key, "k2");
    EXPECT_NE(fake->calls("get").at(0).applicationType, "file"); // the download cache stays out of it

    // The same request, now with text in the fault element: the result becomes Failure, and that
    // text is the alert's title.
    fake->setRemoteFile("/NETPRINT",
                        bytesOf("<?xml version=\"1.0\"?><r><faultString>service closed</faultString></r>"));
    EXPECT_EQ(fetch(list), ResultCode::Failure);
    EXPECT_FALSE(list);
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{"service closed|"}));

    // An empty body and XML that is not well formed both end as Failure without a list, although
    // the download itself succeeds.
    for (const std::string& broken : {std::string(), std::string("<r><unclosed>")}) {
        fake->setRemoteFile("/NETPRINT", bytesOf(broken));
        EXPECT_EQ(fetch(list), ResultCode::Failure);
        EXPECT_FALSE(list);
    }
}

} // namespace
} // namespace stowra::test
