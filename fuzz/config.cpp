// The configuration file: whatever it holds, the record written back reads again to the same text.
#include "app/ConfigInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    stowra::ConfigInfo first;
    if (!first.fromXmlText(std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    const std::string written = first.toXmlText();
    stowra::ConfigInfo second;
    if (!second.fromXmlText(written) || second.toXmlText() != written)
        std::abort();
    return 0;
}
