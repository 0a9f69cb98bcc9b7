// Reads comma-separated rows (RFC 4180: quoted fields may hold commas, doubled quotes and line
// breaks; a line break ends a record) and hands each field and each row end to a sink, so a
// caller stores fields where they belong without an intermediate copy. Blank lines are not rows.
// Strict: a stray quote or an unterminated quoted field is a parse error.
//
// Thread: one reader per parse, on the calling thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace stowra {

struct CsvError {
    int code = 0;  // the CSV library's error number
    std::string message;
};

class CsvSink {
public:
    virtual ~CsvSink() = default;
    // The field at this 0-based column of the current row; the text is valid only during the call.
    virtual void field(std::size_t column, std::string_view text) = 0;
    // The current row ended after `count` fields. Return false to stop reading.
    virtual bool rowEnd(std::size_t count) = 0;
};

class CsvReader {
public:
    static constexpr const char* kErrorDomain = "CSVParserErrorDomain";

    // Reads the whole text; none when it parsed (or the sink stopped), otherwise the error.
    static std::optional<CsvError> read(std::string_view text, CsvSink& sink);
};

} // namespace stowra
