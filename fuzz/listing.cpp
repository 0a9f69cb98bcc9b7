// A folder listing answer as the server sends it.
#include "CloudService/readers/ListingReader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    stowra::FileInfoList out;
    stowra::ListingReader::read(std::string_view(reinterpret_cast<const char*>(data), size),
                                "http://stowra.invalid/xml/2010-07-07", out);
    return 0;
}
