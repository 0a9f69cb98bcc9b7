// Decodes the bytes of a keyed archive file (CBOR) into a document, refusing what no archive of
// this program holds: a nesting deeper than the archives need, or a container that announces more
// items than the file has bytes. Never throws; damaged or hostile bytes give none.
//
// Thread: stateless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace stowra {

class ArchiveDecoder {
public:
    // A command archive nests root, command, parameter, file list, file record: five levels.
    static constexpr std::size_t kMaxDepth = 16;

    static std::optional<nlohmann::json> decode(const std::vector<std::uint8_t>& bytes);

private:
    // Walks the bytes without building anything: true when they keep within the bounds.
    static bool withinBounds(const std::vector<std::uint8_t>& bytes);
};

} // namespace stowra
