// Reads a search answer (comma-separated rows without a header row) into file records by column,
// as its bytes arrive, piece by piece. Fields go straight from the CSV reader into the record, so
// reading is one pass with no copy beyond the record's own texts and the row a piece ends in.
//
// Thread: one reader belongs to one thread at a time; readers on many threads are independent.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "CloudService/formats/CsvReader.h"
#include "CloudService/records/fileInformation.h"

namespace stowra {

class SearchAnswerReader {
public:
    enum class Outcome {
        Read,      // every row read
        ShortRow,  // a row of 2 to 14 fields ended the reading; earlier records stay appended
        Unreadable // the text is not CSV (error filled); earlier records stay appended
    };

    // Records are appended to out as their rows complete. Rows of 0 or 1 field are skipped; rows of
    // 15 or more fields become records.
    explicit SearchAnswerReader(FileInfoList& out);
    ~SearchAnswerReader();
    SearchAnswerReader(const SearchAnswerReader&) = delete;
    SearchAnswerReader& operator=(const SearchAnswerReader&) = delete;

    // The next bytes of the answer; false once the reading has ended (a short row, or a text that
    // is not CSV): later bytes are not read.
    bool feed(std::string_view bytes);
    // The end of the answer and how the reading went; error is filled when it is Unreadable.
    Outcome finish(CsvError* error = nullptr);

    // Reads a whole answer at once, as feed and finish do.
    static Outcome read(std::string_view answer, FileInfoList& out, CsvError* error = nullptr);

    class RecordSink; // one record per row

private:
    std::unique_ptr<RecordSink> sink_;
    CsvReader csv_;
    std::optional<CsvError> error_;
};

} // namespace stowra
