// A command archive file: decoded, and a command made of what it holds.
#include "CloudService/formats/ArchiveDecoder.h"
#include "CloudService/commands/CloudServiceCommand.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto archive = stowra::ArchiveDecoder::decode(std::vector<std::uint8_t>(data, data + size));
    if (!archive)
        return 0;
    if (const auto command = stowra::CloudServiceCommand::fromArchive(*archive))
        command->archiveBytes();
    return 0;
}
