// Reads comma-separated rows (RFC 4180: quoted fields may hold commas, doubled quotes and line
// breaks; a line break ends a record) and hands each row to a callback. Blank lines are not rows.
// Strict: a stray quote or an unterminated quoted field is a parse error.
//
// Thread: one reader per parse, on the calling thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stowra {

struct CsvError {
    int code = 0;  // the CSV library's error number
    std::string message;
};

class CsvReader {
public:
    static constexpr const char* kErrorDomain = "CSVParserErrorDomain";

    // The row's fields; valid only during the call. Return false to stop reading.
    using RowHandler = std::function<bool(const std::vector<std::string>& fields, std::size_t count)>;

    // Reads the whole text; none when it parsed (or the handler stopped), otherwise the error.
    static std::optional<CsvError> read(std::string_view text, const RowHandler& onRow);
};

} // namespace stowra
