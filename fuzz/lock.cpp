// The server's refusal of a lock or unlock.
#include "CloudService/readers/LockAnswerReader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    stowra::LockAnswerReader::read(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
