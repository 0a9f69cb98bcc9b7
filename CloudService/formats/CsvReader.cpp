#include "CloudService/formats/CsvReader.h"

#include <csv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace stowra {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// Bytes that end an unquoted field's run of ordinary characters.
constexpr std::array<bool, 256> kUnquotedStop = [] {
    std::array<bool, 256> stop{};
    stop[static_cast<unsigned char>(',')] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\r')] = true;
    stop[static_cast<unsigned char>('\n')] = true;
    return stop;
}();

CsvError strictError() { return CsvError{CSV_EPARSE, csv_strerror(CSV_EPARSE)}; }

// Where a field with doubled quotes lies in the row's rebuilt text.
struct RebuiltField {
    std::size_t field;
    std::size_t offset;
    std::size_t length;
};

// How a scan of one text ended.
enum class ScanEnd {
    Done,    // every row read
    Stopped, // the sink stopped the reading
    Broken,  // a row breaks the strict rules
    Open     // the text ends inside a row that later bytes complete
};

class RowScanner {
public:
    // last: no bytes follow the text, so a row it ends in is complete.
    RowScanner(std::string_view text, CsvSink& sink, bool last)
        : p_(text.data()), end_(text.data() + text.size()), sink_(sink), last_(last)
    {
    }

    ScanEnd run()
    {
        while (true) {
            // Between rows, blanks and line breaks of any number are skipped.
            while (p_ < end_ && (isBlank(*p_) || isLineEnd(*p_)))
                ++p_;
            if (p_ == end_)
                return ScanEnd::Done;
            rowStart_ = p_;
            startRow();
            for (Step step = Step::Field; step != Step::RowEnd;) {
                step = readField();
                if (step == Step::Broken)
                    return ScanEnd::Broken;
                if (step == Step::Open)
                    return ScanEnd::Open;
            }
            if (!finishRow())
                return ScanEnd::Stopped;
        }
    }

    // Where the row the text ends in begins (after an Open end).
    const char* rowStart() const { return rowStart_; }

private:
    enum class Step { Field, RowEnd, Broken, Open };

    void startRow()
    {
        fields_.clear();
        rebuilt_.clear();
        rebuiltFields_.clear();
    }

    // Reads one field at p_ and what ends it.
    Step readField()
    {
        while (p_ < end_ && isBlank(*p_))
            ++p_;
        if (p_ < end_ && *p_ == '"')
            return readQuoted();

        const char* start = p_;
        while (p_ < end_ && !kUnquotedStop[static_cast<unsigned char>(*p_)])
            ++p_;
        if (p_ < end_ && *p_ == '"')
            return Step::Broken;
        const char* stop = p_;
        while (stop > start && isBlank(stop[-1]))
            --stop;
        fields_.emplace_back(start, static_cast<std::size_t>(stop - start));
        return endField();
    }

    Step readQuoted()
    {
        ++p_; // the opening quote
        const char* start = p_;
        const std::size_t rebuiltStart = rebuilt_.size();
        bool doubled = false;
        while (true) {
            const auto* quote = static_cast<const char*>(std::memchr(p_, '"', static_cast<std::size_t>(end_ - p_)));
            if (!quote)
                return last_ ? Step::Broken : Step::Open; // left open at the end, or open so far
            if (quote + 1 < end_ && quote[1] == '"') {
                rebuilt_.append(p_, quote + 1);
                p_ = quote + 2;
                doubled = true;
                continue;
            }
            if (doubled) {
                rebuilt_.append(p_, quote);
                rebuiltFields_.push_back({fields_.size(), rebuiltStart, rebuilt_.size() - rebuiltStart});
                fields_.emplace_back(); // pointed into rebuilt_ once the row is complete
            } else {
                fields_.emplace_back(start, static_cast<std::size_t>(quote - start));
            }
            p_ = quote + 1;
            break;
        }
        // After the closing quote only blanks may come before the comma or the line break.
        while (p_ < end_ && isBlank(*p_))
            ++p_;
        if (p_ < end_ && *p_ != ',' && !isLineEnd(*p_))
            return Step::Broken;
        return endField();
    }

    // p_ is at the comma, the line break or the end after a field.
    Step endField()
    {
        if (p_ == end_)
            return last_ ? Step::RowEnd : Step::Open;
        // A comma at the very end leaves one last, empty field for the next call to read.
        const Step step = *p_ == ',' ? Step::Field : Step::RowEnd;
        ++p_;
        return step;
    }

    bool finishRow()
    {
        // The rebuilt texts no longer move once the row is complete.
        for (const RebuiltField& f : rebuiltFields_)
            fields_[f.field] = std::string_view(rebuilt_).substr(f.offset, f.length);
        return sink_.row(fields_);
    }

    const char* p_;
    const char* end_;
    const char* rowStart_ = nullptr;
    CsvSink& sink_;
    const bool last_;
    std::vector<std::string_view> fields_;
    std::string rebuilt_; // fields of the current row with doubled quotes, unescaped
    std::vector<RebuiltField> rebuiltFields_;
};

// Where the first line break outside a quoted field lies in bytes, given whether they begin inside
// one; npos when there is none, with inQuotes updated to where the bytes end. A quote out of place
// flips the state like any other, but the row holding it is refused once it is scanned.
std::size_t rowEnd(std::string_view bytes, bool& inQuotes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '"')
            inQuotes = !inQuotes;
        else if (!inQuotes && isLineEnd(bytes[i]))
            return i;
    }
    return std::string_view::npos;
}

} // namespace

void CsvReader::scan(std::string_view text, bool last)
{
    RowScanner scanner(text, sink_, last);
    switch (scanner.run()) {
    case ScanEnd::Done:
        return;
    case ScanEnd::Stopped:
        stopped_ = true;
        return;
    case ScanEnd::Broken:
        error_ = strictError();
        return;
    case ScanEnd::Open: {
        std::string_view open(scanner.rowStart(),
                              static_cast<std::size_t>(text.data() + text.size() - scanner.rowStart()));
        openInQuotes_ = std::count(open.begin(), open.end(), '"') % 2 != 0;
        open_.assign(open);
        return;
    }
    }
}

std::optional<CsvError> CsvReader::feed(std::string_view bytes)
{
    if (error_ || stopped_)
        return error_;
    if (!open_.empty()) {
        // The open row takes the bytes up to its line break; only then is it scanned, once.
        const std::size_t end = rowEnd(bytes, openInQuotes_);
        if (end == std::string_view::npos) {
            open_.append(bytes);
            return std::nullopt;
        }
        std::string row = std::move(open_);
        open_.clear();
        row.append(bytes.substr(0, end + 1));
        bytes.remove_prefix(end + 1);
        scan(row, false);
        if (error_ || stopped_)
            return error_;
    }
    scan(bytes, false);
    return error_;
}

std::optional<CsvError> CsvReader::finish()
{
    if (error_ || stopped_ || open_.empty())
        return error_;
    const std::string row = std::move(open_);
    open_.clear();
    scan(row, true);
    return error_;
}

std::optional<CsvError> CsvReader::read(std::string_view text, CsvSink& sink)
{
    CsvReader reader(sink);
    if (auto error = reader.feed(text))
        return error;
    return reader.finish();
}

} // namespace stowra
