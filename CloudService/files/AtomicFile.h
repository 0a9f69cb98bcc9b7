// Whole-file writes that survive a crash half way: the bytes go to a temporary file in the same
// folder, are flushed, and the temporary file then takes the real name. Readers see the old or
// the new content, never a mixture.
//
// Thread: stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stowra {

class AtomicFile {
public:
    // Replaces (or creates) path with data. False when anything failed; the old file is then
    // left as it was and no temporary file remains.
    static bool write(const std::string& path, const std::vector<std::uint8_t>& data);
    static bool write(const std::string& path, const std::string& text);
    // The whole content, or none when the file cannot be read.
    static std::optional<std::vector<std::uint8_t>> read(const std::string& path);
};

} // namespace stowra
