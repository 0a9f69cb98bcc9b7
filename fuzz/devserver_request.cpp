// The reference server's reading of a request: the storage path and the Range header. The input's
// first line is the path, the rest the header; the file's size comes from the path's length.
#include "devserver/Responder.h"
#include "devserver/StorageKey.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = text.find('\n');
    const std::string path = text.substr(0, cut);
    const std::string range = cut == std::string::npos ? std::string() : text.substr(cut + 1);

    stowra::devserver::StorageKey::hasStoragePrefix(path);
    stowra::devserver::StorageKey::parse(path);

    for (const std::int64_t fileSize :
         {std::int64_t{0}, std::int64_t{1}, static_cast<std::int64_t>(path.size()), std::int64_t{1} << 40}) {
        const auto answer = stowra::devserver::Responder::parseRange(range, fileSize);
        // A satisfiable range lies inside the file.
        if (answer && answer->length != -1 &&
            (answer->start < 0 || answer->length <= 0 || answer->start + answer->length > fileSize))
            std::abort();
    }
    return 0;
}
