/*
 * Checks the HTTP data types without any network: decoding a body to UTF-8, looking up and
 * replacing headers, and finding the charset in a content type. Each CharsetCase becomes a
 * response through answer(), whose bodyText() must give the expected bytes. bodyTextUtf8() has its
 * own table because it takes the body as UTF-8 whatever the header declares.
 */
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"
#include "platform/HttpTypes.h"
#include "platform/TextEncoding.h"

using namespace stowra;

namespace {

struct CharsetCase {
    const char* name;
    // None means no Content-Type header at all, which is a different case from a header without a
    // charset.
    std::optional<std::string> contentType;
    std::string bytes;
    std::string expected; // UTF-8
};

HttpResponse answer(const CharsetCase& c)
{
    HttpResponse r;
    if (c.contentType)
        r.headers.add("content-type", *c.contentType);
    r.body.assign(c.bytes.begin(), c.bytes.end());
    return r;
}

class BodyTextTest : public testing::TestWithParam<CharsetCase> {};

} // namespace

TEST_P(BodyTextTest, DecodesInTheDeclaredCharset) { EXPECT_EQ(answer(GetParam()).bodyText(), GetParam().expected); }

// Latin-1 bytes from 0x80 up become two bytes in UTF-8: 0xE9 gives 0xC0 + 3 = 0xC3 and 0x80 + 0x29
// = 0xA9.
INSTANTIATE_TEST_SUITE_P(
    Charsets, BodyTextTest,
    testing::Values(
        CharsetCase{"NoneIsLatin1", std::nullopt, "caf\xE9", "caf\xC3\xA9"},
        CharsetCase{"NoCharsetParameterIsLatin1", "text/xml", "\xFC", "\xC3\xBC"},
        CharsetCase{"Utf8AsIs", "text/xml; charset=UTF-8", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
        CharsetCase{"QuotedLowerCase", "text/xml;charset=\"utf-8\"", "\xC3\xA9", "\xC3\xA9"},
        CharsetCase{"ExplicitLatin1", "text/plain; charset=ISO-8859-1", "\xE9", "\xC3\xA9"},
        CharsetCase{"CharsetAfterOtherParameter", "text/plain; format=flowed; charset=utf-8", "\xC3\xA9", "\xC3\xA9"},
        CharsetCase{"ShiftJis", "text/csv; charset=Shift_JIS", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
        CharsetCase{"UnknownCharsetFallsBackToLatin1", "text/plain; charset=x-nonsense", "\xE9", "\xC3\xA9"},
        CharsetCase{"EmptyBody", "text/xml; charset=UTF-8", "", ""}),
    stowra::test::CaseName());

TEST(BodyTextUtf8, KeepsValidTextAndReplacesInvalidSequences)
{
    struct Case {
        std::string in, out;
    };
    // Each rejected byte gives its own U+FFFD (EF BF BD), so the three-byte surrogate yields
    // three. The literals with \xFF are split because b is a hex digit and would be read as part
    // of the escape.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xE6\x97\xA5", "\xE6\x97\xA5"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE6\x97", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // truncated at the end
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong slash
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
    };
    for (const Case& c : cases) {
        HttpResponse r;
        r.headers.add("Content-Type", "text/xml; charset=ISO-8859-1"); // ignored by bodyTextUtf8
        r.body.assign(c.in.begin(), c.in.end());
        EXPECT_EQ(r.bodyTextUtf8(), c.out) << c.in;
    }
}

TEST(HttpHeaders, LooksUpIgnoringCaseAndKeepsOrder)
{
    HttpHeaders h;
    h.add("X-Qrv-Offset-In-Database", "10");
    h.add("x-qrv-offset-in-database", "20");
    h.add("Date", "d");
    // For a repeated name, value() gives the first one added, while all() keeps both.
    EXPECT_EQ(h.value("X-QRV-OFFSET-IN-DATABASE"), "10");
    EXPECT_EQ(h.all().size(), 3u);
    EXPECT_EQ(h.all()[2].first, "Date");
    EXPECT_FALSE(h.value("Missing"));
}

TEST(HttpRequest, SetHeaderReplacesEveryCopyInPlaceOrAppends)
{
    HttpRequest r;
    r.headers = {{"A", "1"}, {"range", "0-1"}, {"B", "2"}, {"Range", "5-6"}};
    // The first match keeps its place and its spelling, "range", and takes the new value; the
    // later copy is removed.
    r.setHeader("Range", "7-8");
    r.setHeader("C", "3");
    std::vector<std::pair<std::string, std::string>> expected{{"A", "1"}, {"range", "7-8"}, {"B", "2"}, {"C", "3"}};
    EXPECT_EQ(r.headers, expected);
}

TEST(TextEncoding, FindsTheCharsetParameter)
{
    // The name matches in any case, and spaces and quotes around the value are dropped, but the
    // value keeps its own case. An empty value counts as no charset.
    EXPECT_EQ(TextEncoding::charsetOfContentType("text/xml; Charset = \"EUC-JP\" "), "EUC-JP");
    EXPECT_EQ(TextEncoding::charsetOfContentType("text/xml"), std::nullopt);
    EXPECT_EQ(TextEncoding::charsetOfContentType("text/xml; charset="), std::nullopt);
}
