#include "CloudService/formats/CsvReader.h"

#include <csv.h>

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

class RowScanner {
public:
    RowScanner(std::string_view text, CsvSink& sink) : p_(text.data()), end_(text.data() + text.size()), sink_(sink) {}

    std::optional<CsvError> run()
    {
        while (true) {
            // Between rows, blanks and line breaks of any number are skipped.
            while (p_ < end_ && (isBlank(*p_) || isLineEnd(*p_)))
                ++p_;
            if (p_ == end_)
                return std::nullopt;
            bool rowEnded = false;
            startRow();
            while (!rowEnded) {
                if (!readField(rowEnded))
                    return strictError();
            }
            if (!finishRow())
                return std::nullopt;
        }
    }

private:
    void startRow()
    {
        fields_.clear();
        rebuilt_.clear();
        rebuiltFields_.clear();
    }

    // Reads one field at p_ and what ends it; false on a strict-rule violation.
    bool readField(bool& rowEnded)
    {
        while (p_ < end_ && isBlank(*p_))
            ++p_;
        if (p_ < end_ && *p_ == '"')
            return readQuoted(rowEnded);

        const char* start = p_;
        while (p_ < end_ && !kUnquotedStop[static_cast<unsigned char>(*p_)])
            ++p_;
        if (p_ < end_ && *p_ == '"')
            return false;
        const char* stop = p_;
        while (stop > start && isBlank(stop[-1]))
            --stop;
        fields_.emplace_back(start, static_cast<std::size_t>(stop - start));
        return endField(rowEnded);
    }

    bool readQuoted(bool& rowEnded)
    {
        ++p_; // the opening quote
        const char* start = p_;
        const std::size_t rebuiltStart = rebuilt_.size();
        bool doubled = false;
        while (true) {
            const auto* quote = static_cast<const char*>(std::memchr(p_, '"', static_cast<std::size_t>(end_ - p_)));
            if (!quote)
                return false; // left open at the end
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
            return false;
        return endField(rowEnded);
    }

    // p_ is at the comma, the line break or the end after a field.
    bool endField(bool& rowEnded)
    {
        if (p_ == end_) {
            rowEnded = true;
            return true;
        }
        // A comma at the very end leaves one last, empty field for the next call to read.
        rowEnded = *p_ != ',';
        ++p_;
        return true;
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
    CsvSink& sink_;
    std::vector<std::string_view> fields_;
    std::string rebuilt_; // fields of the current row with doubled quotes, unescaped
    std::vector<RebuiltField> rebuiltFields_;
};

} // namespace

std::optional<CsvError> CsvReader::read(std::string_view text, CsvSink& sink) { return RowScanner(text, sink).run(); }

} // namespace stowra
