// Reads comma-separated rows (RFC 4180: quoted fields may hold commas, doubled quotes and line
// breaks; a line break ends a record) and hands each row to a sink as views of its fields.
// Blank lines (and lines of nothing but spaces or tabs) are not rows; spaces and tabs around an
// unquoted field and after a closing quote are dropped.
// Strict: a quote inside an unquoted field, anything but spaces, a comma or a line break after a
// closing quote, or a quoted field left open at the end is a parse error. The rules, the error
// codes and the messages are those of libcsv in its strict mode.
//
// The text may come in pieces as it arrives: rows whole in a piece are scanned in place (unquoted
// fields and quoted fields without doubled quotes are views of the piece itself, so such a row
// costs no copy; only a field with doubled quotes is rebuilt), and only the row a piece ends in
// is kept until the piece that ends it. However the text is cut, the sink sees the same rows.
//
// Thread: one reader per parse, on the calling thread; the sink is called on that thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace stowra {

struct CsvError {
    int code = 0; // libcsv's error number (1: the text breaks the strict rules)
    std::string message;
};

class CsvSink {
public:
    virtual ~CsvSink() = default;
    // One row, its fields in column order (at least one); the texts are valid only during the
    // call. Return false to stop reading.
    virtual bool row(std::span<const std::string_view> fields) = 0;
};

class CsvReader {
public:
    static constexpr const char* kErrorDomain = "CSVParserErrorDomain";

    explicit CsvReader(CsvSink& sink) : sink_(sink) {}

    // The next bytes of the text. None while it reads well so far (or the sink stopped: later
    // bytes are not read), otherwise the error, which every later call gives again. Rows before
    // the faulty one have been handed to the sink; the faulty row has not.
    std::optional<CsvError> feed(std::string_view bytes);
    // The end of the text: the row it ends in, if any, is read; none or the error as for feed.
    std::optional<CsvError> finish();

    // Reads the whole text at once, as feed and finish do.
    static std::optional<CsvError> read(std::string_view text, CsvSink& sink);

private:
    // Scans the rows of text; the row it ends in is kept for later bytes unless the text is the last.
    void scan(std::string_view text, bool last);

    CsvSink& sink_;
    std::string open_;          // the row the bytes so far end in, from its first field
    bool openInQuotes_ = false; // whether open_ ends inside a quoted field
    bool stopped_ = false;
    std::optional<CsvError> error_;
};

} // namespace stowra
