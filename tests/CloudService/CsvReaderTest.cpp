/*
 * Holds CsvReader to the behaviour of libcsv in strict mode by running both over the same texts.
 * Each side turns a text into a Parsed value, so one comparison covers the rows and the failure
 * together. Fixed cases pin the expected rows, while generated texts go through the comparison
 * with the library and through feeding in pieces. On the reader's side a CollectingSink takes the
 * rows and can end the reading early.
 */
#include <csv.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"
#include "CloudService/formats/CsvReader.h"

namespace stowra {
namespace {

using Rows = std::vector<std::vector<std::string>>;

struct Parsed {
    Rows rows;
    // The rows read before a failure stay in the value, so a text broken in its second line is
    // still compared on its first row.
    bool failed = false;
    bool operator==(const Parsed&) const = default;
};

class CollectingSink final : public CsvSink {
public:
    explicit CollectingSink(std::size_t stopAfter = SIZE_MAX) : stopAfter_(stopAfter) {}
    bool row(std::span<const std::string_view> fields) override
    {
        // The views are copied into strings, so the rows stay valid after the call whatever
        // happens to the memory behind the views.
        rows.emplace_back(fields.begin(), fields.end());
        // The row is stored before the answer is given: with stopAfter_ at 1, the first row is
        // kept and the result is already false.
        return rows.size() < stopAfter_;
    }
    Rows rows;

private:
    std::size_t stopAfter_;
};

Parsed ours(std::string_view text)
{
    CollectingSink sink;
    const auto error = CsvReader::read(text, sink);
    return {sink.rows, error.has_value()};
}

// The same text through libcsv in strict mode, the rules the reader keeps.
Parsed libcsv(std::string_view text)
{
    struct State {
        Parsed parsed;
        std::vector<std::string> row;
    } state;
    // The library takes plain C function pointers, so the callbacks capture nothing and reach the
    // state through the void pointer.
    const auto onField = [](void* data, std::size_t length, void* self) {
        // A string must not be built from a null pointer, so a null field becomes an empty one.
        static_cast<State*>(self)->row.emplace_back(data ? static_cast<const char*>(data) : "", length);
    };
    const auto onRow = [](int, void* self) {
        auto* s = static_cast<State*>(self);
        s->parsed.rows.push_back(std::move(s->row));
        // A moved-from vector has no promised content, so it is cleared before the next row is
        // collected in it.
        s->row.clear();
    };
    csv_parser parser;
    csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI);
    // csv_parse returns the number of bytes it handled, so a smaller number means that it stopped
    // at an error, and csv_fini is then skipped. Otherwise csv_fini delivers a last row without a
    // line break and, through CSV_STRICT_FINI, fails on a quote left open.
    if (csv_parse(&parser, text.data(), text.size(), onField, onRow, &state) != text.size() ||
        csv_fini(&parser, onField, onRow, &state) != 0)
        state.parsed.failed = true;
    csv_free(&parser);
    return state.parsed;
}

struct Case {
    const char* name;
    std::string text;
    Parsed expected;
};

class CsvReaderCaseTest : public testing::TestWithParam<Case> {};

TEST_P(CsvReaderCaseTest, ReadsRowsLikeTheStrictLibrary)
{
    EXPECT_EQ(ours(GetParam().text), GetParam().expected);
    // The library is held to the same expectation, so a mistaken case cannot pass just because the
    // reader shares the mistake.
    EXPECT_EQ(libcsv(GetParam().text), GetParam().expected);
}

const std::string kLong(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Texts, CsvReaderCaseTest,
    testing::Values(Case{"LineBreaksOfEveryKind", "a,b\r\nc,d\ne\rf", {{{"a", "b"}, {"c", "d"}, {"e"}, {"f"}}}},
                    Case{"BlankAndBlanksOnlyLinesAreNoRows", "\r\n  \n\t\r\na\n\n", {{{"a"}}}},
                    Case{"BlanksAroundFieldsAreDropped", "  a b  ,\t\"q \"  ,x\t\n", {{{"a b", "q ", "x"}}}},
                    Case{"TrailingCommaOpensAnEmptyField", "a,\nb,  ", {{{"a", ""}, {"b", ""}}}},
                    Case{
                        "QuotedCommasQuotesAndLineBreaks", "\"a,\"\"b\"\"\r\nc\",\"\"\"\"", {{{"a,\"b\"\r\nc", "\""}}}},
                    Case{"AnEmptyQuotedFieldIsARow", "\"\"\n", {{{""}}}},
                    // Several rebuilt fields in one row, long enough that the buffer holding them grows.
                    Case{"ManyRebuiltFieldsInOneRow",
                         "\"" + kLong + "\"\"\",\"" + kLong + "\"\"\",plain,\"\"\"" + kLong + "\"\n",
                         {{{kLong + "\"", kLong + "\"", "plain", "\"" + kLong}}}},
                    Case{"QuoteInsideAnUnquotedField", "ok\nab\"c\n", {{{"ok"}}, true}},
                    Case{"TextAfterTheClosingQuote", "\"a\"b", {{}, true}},
                    Case{"QuoteAfterBlanksAfterTheClosingQuote", "\"a\" \"", {{}, true}},
                    Case{"QuoteLeftOpen", "x\n\"open\n", {{{"x"}}, true}},
                    Case{"DoubledQuoteAtTheEnd", "\"a\"\"", {{}, true}}),
    test::CaseName());

// Every text of up to six characters from the characters that matter, and longer random ones.
void forEachTestText(const std::function<void(const std::string&)>& check)
{
    static constexpr char kAlphabet[] = {'a', ' ', '\t', ',', '"', '\r', '\n'};
    constexpr std::size_t kSymbols = sizeof(kAlphabet);
    std::string text;
    for (std::size_t length = 0; length <= 6; ++length) {
        // Works like a counter in base 7, with one index into kAlphabet for each character.
        // Lengths 0 to 6 give 137257 texts together; at length 0 the empty text is checked once
        // and the loop ends.
        std::vector<std::size_t> digit(length, 0);
        while (true) {
            text.assign(length, ' ');
            for (std::size_t i = 0; i < length; ++i)
                text[i] = kAlphabet[digit[i]];
            check(text);
            std::size_t i = 0;
            // A digit that reaches 7 returns to 0 and carries into the next, so {6, 0} becomes {0,
            // 1}. A carry past the last digit means that all texts of this length are done.
            while (i < length && ++digit[i] == kSymbols)
                digit[i++] = 0;
            if (i == length)
                break;
        }
    }
    // The fixed seed gives the same texts in each run, so a failure can be repeated.
    std::mt19937 random(20100707);
    for (int n = 0; n < 20000; ++n) {
        // Lengths run from 7 to 66, starting where the exhaustive part ends.
        text.resize(7 + random() % 60);
        for (char& c : text)
            c = kAlphabet[random() % kSymbols];
        check(text);
    }
}

// The reader and the library must agree on every row and on every failure.
TEST(CsvReaderTest, AgreesWithTheStrictLibraryOnEveryShortText)
{
    forEachTestText(
        [](const std::string& text) { ASSERT_EQ(ours(text), libcsv(text)) << testing::PrintToString(text); });
}

// The text fed in pieces, each piece ending at the next cut.
Parsed oursInPieces(std::string_view text, const std::vector<std::size_t>& cuts)
{
    CollectingSink sink;
    CsvReader reader(sink);
    bool failed = false;
    std::size_t at = 0;
    // The cuts must rise and lie within the text: "abcd" with cuts {1, 3} is fed as "a", "bc" and
    // "d".
    for (std::size_t cut : cuts) {
        // feed stands before the || so that it is called even after a failure. The pieces that
        // follow an error must therefore add no rows, or the result would differ from the whole
        // text.
        failed = reader.feed(text.substr(at, cut - at)).has_value() || failed;
        at = cut;
    }
    failed = reader.feed(text.substr(at)).has_value() || failed;
    failed = reader.finish().has_value() || failed;
    return {sink.rows, failed};
}

// However a text is cut, once at any byte or at every byte, its rows and its failure are those of
// the whole text.
TEST(CsvReaderTest, TextsCutAnywhereReadAsWhole)
{
    forEachTestText([](const std::string& text) {
        const Parsed whole = ours(text);
        std::vector<std::size_t> everyByte;
        // Cuts lie strictly inside the text, so no piece is empty; texts of length 0 or 1 get only
        // the comparison after the loop.
        for (std::size_t i = 1; i < text.size(); ++i) {
            everyByte.push_back(i);
            ASSERT_EQ(oursInPieces(text, {i}), whole) << testing::PrintToString(text) << " cut at " << i;
        }
        ASSERT_EQ(oursInPieces(text, everyByte), whole) << testing::PrintToString(text) << " byte by byte";
    });
}

TEST(CsvReaderTest, ASinkThatStopsEndsTheReadingWithoutAnError)
{
    CollectingSink sink(1);
    // The sink ends the reading after the first row, so the open quote in the third line must not
    // be reported.
    EXPECT_FALSE(CsvReader::read("a,b\nc,d\n\"broken", sink));
    EXPECT_EQ(sink.rows, (Rows{{"a", "b"}}));
}

TEST(CsvReaderTest, AFailureCarriesTheLibraryCodeAndMessage)
{
    CollectingSink sink;
    const auto error = CsvReader::read("\"a\"b", sink);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, CSV_EPARSE);
    EXPECT_EQ(error->message, csv_strerror(CSV_EPARSE));
}

} // namespace
} // namespace stowra
