/*
 * Feeds hand-built CSV search answers to SearchAnswerReader and checks the file records that come
 * out. Rows come from one generator whose columns all hold distinct text, and the tests then vary
 * the row width or splice in a broken line or a quoted line break. The reader appends its records
 * to a list the caller owns and reports an outcome apart from it, so the tests look at both. The
 * last test drives the reader through feed() and finish() and holds it to the same result however
 * the bytes are split.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

#include "CloudService/readers/SearchAnswerReader.h"

namespace stowra {
namespace {

// A row of n fields: the 14 leading columns, then numbered fillers.
std::string row(int n, const std::string& size = "5000000000")
{
    // Each column's value is one no other column holds, so two columns read into each other's fields fail.
    const std::string lead[] = {"7",           "lm",       "\"a, \"\"quoted\"\" name\"",
                                size,          "folder",   "au",
                                "Au Name",     "cd",       "/x/a",
                                "own",         "Own Name", "ts",
                                "/FOLDER/x/a", "1"};
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i)
            out += ",";
        // A filler names its own zero-based column, so an expected value such as "c15" says which
        // column the reader must have taken it from.
        out += i < 14 ? lead[i] : "c" + std::to_string(i);
    }
    // The line ending is part of the row, so rows can be joined by plain concatenation. It is two
    // characters long, which the case without a last line break relies on when it cuts them off.
    return out + "\r\n";
}

// The optional groups a row of the given width must set. A group counts only when the row is wide
// enough for it: a 17-field row already holds c15 and c16, yet no lock field is set from them.
struct WidthCase {
    int fields;
    bool lockFields;
    bool actionFields;
};

class SearchRowWidthTest : public testing::TestWithParam<WidthCase> {};

TEST_P(SearchRowWidthTest, ColumnsBeyondFourteenDependOnTheRowWidth)
{
    FileInfoList out;
    // These two checks are ASSERTs because the code below dereferences out[0], which needs exactly
    // the one record to be there.
    ASSERT_EQ(SearchAnswerReader::read(row(GetParam().fields), out), SearchAnswerReader::Outcome::Read);
    ASSERT_EQ(out.size(), 1u);
    const fileInformation& r = *out[0];
    EXPECT_EQ(r.editpermission, 7);
    EXPECT_EQ(r.lastModifiedTime, "lm");
    EXPECT_EQ(r.displayName, "a, \"quoted\" name");
    EXPECT_EQ(r.fileSize, 2147483647u); // a 32-bit read saturates
    // The type arrives as the word "folder" and is stored as the number 1.
    EXPECT_EQ(r.fileType, 1u);
    EXPECT_EQ(r.author, "au");
    EXPECT_EQ(r.authorname, "Au Name");
    EXPECT_EQ(r.creationdate, "cd");
    EXPECT_EQ(r.fullPath, "/x/a");
    EXPECT_EQ(r.owner, "own");
    EXPECT_EQ(r.ownername, "Own Name");
    EXPECT_EQ(r.timestamp, "ts");
    EXPECT_EQ(r.uk, "/FOLDER/x/a");
    EXPECT_TRUE(r.isEmpty);
    EXPECT_EQ(r.canEdit, 0);
    // Presence itself is compared, so a field the row is too narrow for must stay absent and not
    // become an empty string.
    EXPECT_EQ(r.lockUserId.has_value(), GetParam().lockFields);
    EXPECT_EQ(r.actionType.has_value(), GetParam().actionFields);
    if (GetParam().lockFields) {
        EXPECT_EQ(r.lockUserId, "c15");
        EXPECT_EQ(r.lockUserName, "c16");
        EXPECT_EQ(r.lockStartTime, "c17");
    }
    if (GetParam().actionFields) {
        EXPECT_EQ(r.actionType, "c18");
        EXPECT_EQ(r.actionProgress, "c19");
        EXPECT_EQ(r.actionFileType, "c20");
        EXPECT_EQ(r.actionSrc, "c21");
        EXPECT_EQ(r.actionDest, "c22");
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, SearchRowWidthTest,
                         testing::Values(WidthCase{15, false, false}, WidthCase{17, false, false},
                                         WidthCase{20, true, false}, WidthCase{23, true, true}),
                         [](const auto& info) { return std::to_string(info.param.fields) + "Fields"; });

TEST(SearchAnswerReaderTest, OnlyTheTextOneMakesAnEmptyFolder)
{
    for (const char* text : {"true", "YES", "0", ""}) {
        FileInfoList out;
        std::string answer = row(15);
        // The pattern is six characters long and includes the c14 filler, which ties the match to
        // the column just before it. With "YES" the row then ends in ",YES,c14" and its width
        // stays at 15 fields.
        answer.replace(answer.find(",1,c14"), 6, std::string(",") + text + ",c14");
        ASSERT_EQ(SearchAnswerReader::read(answer, out), SearchAnswerReader::Outcome::Read) << text;
        ASSERT_EQ(out.size(), 1u);
        EXPECT_FALSE(out[0]->isEmpty) << text;
    }
}

TEST(SearchAnswerReaderTest, BlankLinesAreSkippedAndAShortRowStopsTheReading)
{
    FileInfoList out;
    // Both a CR LF blank line and a bare LF one lie between the rows. The two rows also differ in
    // width, so the width is judged for each row and not once for the answer.
    EXPECT_EQ(SearchAnswerReader::read(row(15) + "\r\n\n" + row(23), out), SearchAnswerReader::Outcome::Read);
    EXPECT_EQ(out.size(), 2u);

    out.clear();
    // Reading ends at the two-field line: the full row after it must not be added, hence one
    // record and not two.
    EXPECT_EQ(SearchAnswerReader::read(row(15) + "a,b\n" + row(15), out), SearchAnswerReader::Outcome::ShortRow);
    EXPECT_EQ(out.size(), 1u); // the records before the short row stay

    out.clear();
    EXPECT_EQ(SearchAnswerReader::read(row(15) + row(14), out), SearchAnswerReader::Outcome::ShortRow);
    EXPECT_EQ(out.size(), 1u); // fourteen fields lack the last leading column

    out.clear();
    // An answer with no bytes is a successful reading with no records, not an error.
    EXPECT_EQ(SearchAnswerReader::read("", out), SearchAnswerReader::Outcome::Read);
    EXPECT_TRUE(out.empty());
}

TEST(SearchAnswerReaderTest, AnUnterminatedQuoteIsAParseError)
{
    FileInfoList out;
    CsvError error;
    // The quote opens in the second field and the input ends inside it, so the end of the answer
    // has to be reported as an error with a code and a message.
    EXPECT_EQ(SearchAnswerReader::read(row(15) + "1,\"never closed", out, &error),
              SearchAnswerReader::Outcome::Unreadable);
    EXPECT_NE(error.code, 0);
    EXPECT_FALSE(error.message.empty());
}

TEST(SearchAnswerReaderTest, QuotedLineBreaksStayInsideTheField)
{
    FileInfoList out;
    std::string answer = row(15);
    // Swaps four characters for five, adding a line feed after the comma. The opening quote stays
    // in front of both, so neither may split the field or the row.
    answer.replace(answer.find("\"a, "), 4, "\"a,\n ");
    ASSERT_EQ(SearchAnswerReader::read(answer, out), SearchAnswerReader::Outcome::Read);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->displayName, "a,\n \"quoted\" name");
}

// What a reading gave: its outcome and every record whole, as archives.
struct Reading {
    SearchAnswerReader::Outcome outcome;
    std::vector<nlohmann::json> records;
    // Compares the outcome and the archives of all records in order, so one lost, repeated or
    // altered record makes two readings unequal.
    bool operator==(const Reading&) const = default;
};

// Cuts are byte offsets in ascending order and within the answer; a smaller one after a larger
// would make the piece length wrap round. Cuts {3, 5} feed bytes 0 to 2, then 3 and 4, then the
// rest, and an empty list feeds the whole answer at once.
Reading readInPieces(std::string_view answer, const std::vector<std::size_t>& cuts)
{
    FileInfoList out;
    SearchAnswerReader reader(out);
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        reader.feed(answer.substr(at, cut - at));
        at = cut;
    }
    reader.feed(answer.substr(at));
    // finish() must come before the records are copied out: a last row without a line break is
    // known to be complete only when the input is declared ended.
    Reading reading{reader.finish(), {}};
    for (const auto& r : out)
        reading.records.push_back(r->toArchive());
    return reading;
}

// Answers fed one byte at a time, or cut once at any byte, read as the whole answer does: quoted
// commas, doubled quotes and line breaks, CR LF pairs and blank lines may all be cut, and a broken
// or short row is refused wherever the cut falls, the rows before it kept.
TEST(SearchAnswerReaderTest, AnswersCutAnywhereReadAsWhole)
{
    // Here the break inside the quotes is CR LF, so some cuts fall between the two characters
    // while the field is still open.
    std::string quotedBreak = row(20);
    quotedBreak.replace(quotedBreak.find("\"a, "), 4, "\"a,\r\n ");
    const struct {
        const char* name;
        std::string answer;
        SearchAnswerReader::Outcome outcome;
    } cases[] = {
        {"rows", row(15) + "\r\n\n" + quotedBreak + row(23) + row(17), SearchAnswerReader::Outcome::Read},
        {"no last line break", row(23) + row(15).substr(0, row(15).size() - 2), SearchAnswerReader::Outcome::Read},
        {"short row", row(23) + quotedBreak + "a,b\n" + row(15), SearchAnswerReader::Outcome::ShortRow},
        {"open quote", row(15) + quotedBreak + "1,\"never closed", SearchAnswerReader::Outcome::Unreadable},
        {"quote in a field", row(15) + "1,a\"b,c\n" + row(15), SearchAnswerReader::Outcome::Unreadable},
    };
    for (const auto& c : cases) {
        const Reading whole = readInPieces(c.answer, {});
        // The uncut reading is checked against the listed outcome first; otherwise cut and uncut
        // readings could agree on a wrong one.
        EXPECT_EQ(whole.outcome, c.outcome) << c.name;
        // Each answer starts with a good row, so even the refused ones must leave records behind.
        EXPECT_FALSE(whole.records.empty()) << c.name;
        std::vector<std::size_t> everyByte;
        // Cuts run from 1 to size - 1, so neither piece is empty. The same loop collects the
        // offsets for the byte-by-byte reading that follows it.
        for (std::size_t i = 1; i < c.answer.size(); ++i) {
            everyByte.push_back(i);
            ASSERT_EQ(readInPieces(c.answer, {i}), whole) << c.name << ", cut at " << i;
        }
        EXPECT_EQ(readInPieces(c.answer, everyByte), whole) << c.name << ", one byte at a time";
    }
}

} // namespace
} // namespace stowra
