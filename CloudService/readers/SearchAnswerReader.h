// Reads a search answer (comma-separated rows without a header row) into file records by column.
// Fields go straight from the CSV reader into the record, so reading is one pass with no copy
// beyond the record's own texts.
//
// Thread: any; no shared state.
#pragma once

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

    // Rows of 0 or 1 field are skipped; rows of 15 or more fields become records.
    static Outcome read(std::string_view answer, FileInfoList& out, CsvError* error = nullptr);
};

} // namespace stowra
