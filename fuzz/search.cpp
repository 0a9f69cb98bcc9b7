// A search answer: comma-separated rows read into records, and the same text through the bare
// CSV reader.
#include "CloudService/formats/CsvReader.h"
#include "CloudService/readers/SearchAnswerReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

class FieldCounter final : public stowra::CsvSink {
public:
    bool row(std::span<const std::string_view> fields) override
    {
        if (fields.empty())
            std::abort(); // a row always has a field
        for (std::string_view field : fields)
            bytes += field.size();
        return true;
    }
    std::size_t bytes = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    stowra::FileInfoList out;
    stowra::CsvError error;
    stowra::SearchAnswerReader::read(text, out, &error);
    FieldCounter counter;
    stowra::CsvReader::read(text, counter);
    return 0;
}
