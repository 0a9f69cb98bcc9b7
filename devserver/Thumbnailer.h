// Scales picture files (JPEG, PNG, GIF, BMP) to thumbnails (PNG) and draws the demo's pictures, with the
// stb image decoder, scaler and encoder. Any thread.
#pragma once

#include <optional>
#include <string>

namespace stowra::devserver {

class Thumbnailer {
public:
    static bool isPictureName(const std::string& name);
    // A PNG no larger than width x height keeping the aspect ratio; none when the file is no picture.
    static std::optional<std::string> thumbnail(const std::string& file, int width, int height);
    // A small generated picture in the given format ("PNG" or "JPG"), for demo data.
    static std::optional<std::string> samplePicture(int width, int height, unsigned seed, const char* format);
};

} // namespace stowra::devserver
