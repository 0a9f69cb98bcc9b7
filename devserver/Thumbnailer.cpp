/*
 * Judges by its extension whether a file may be a picture, scales one to a PNG in memory and
 * generates sample pictures. thumbnail() reads the header, decodes, resizes and encodes in that
 * order, and a step that fails ends it with nullopt. The encoders pass their output to append(),
 * which gathers it in a string.
 */
#include "devserver/Thumbnailer.h"

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

namespace stowra::devserver {

bool Thumbnailer::isPictureName(const std::string& name)
{
    auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    // Only the last extension counts, in any case: "A.JPG" passes and "a.png.txt" does not.
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* e : {"jpg", "jpeg", "jpe", "png", "gif", "bmp", "tif", "tiff"})
        if (ext == e)
            return true;
    return false;
}

namespace {

// Pictures above this are not decoded: a small file can claim a size whose pixels fill the memory.
constexpr long long kMaxPixels = 64LL << 20;

// The write callback for stb: context is the output string, and one picture may arrive in several
// calls.
void append(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

} // namespace

std::optional<std::string> Thumbnailer::thumbnail(const std::string& file, int width, int height)
{
    int w = 0, h = 0, channels = 0;
    // Only the header is read here, so the size is known before memory goes into pixels. The
    // product is taken in 64 bits; 8192 x 8192 is exactly the limit and passes.
    if (!stbi_info(file.c_str(), &w, &h, &channels) || w < 1 || h < 1 || static_cast<long long>(w) * h > kMaxPixels)
        return std::nullopt;
    // Gray and colour pictures keep their channels and their alpha.
    int comp = channels == 1 || channels == 3 ? 3 : 4;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load(file.c_str(), &w, &h, &channels, comp), stbi_image_free);
    if (!pixels)
        return std::nullopt;
    // The largest size inside width x height with the picture's aspect ratio.
    double scale = std::min(static_cast<double>(width) / w, static_cast<double>(height) / h);
    // 4000 x 3000 into 200 x 200 has the scale 0.05 and gives 200 x 150. A side that would round
    // to 0 is kept at 1. A picture smaller than the box is enlarged.
    int tw = std::max(1, static_cast<int>(w * scale + 0.5));
    int th = std::max(1, static_cast<int>(h * scale + 0.5));
    std::vector<unsigned char> scaled(static_cast<std::size_t>(tw) * th * comp);
    if (!stbir_resize_uint8(pixels.get(), w, h, 0, scaled.data(), tw, th, 0, comp))
        return std::nullopt;
    std::string png;
    if (!stbi_write_png_to_func(append, &png, tw, th, comp, scaled.data(), tw * comp))
        return std::nullopt;
    return png;
}

std::optional<std::string> Thumbnailer::samplePicture(int width, int height, unsigned seed, const char* format)
{
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<unsigned char>((x * 255 / width + seed * 40) % 256);
            p[1] = static_cast<unsigned char>((y * 255 / height + seed * 90) % 256);
            p[2] = static_cast<unsigned char>((seed * 70 + static_cast<unsigned>(x ^ y)) % 256);
        }
    }
    std::string out;
    // Any format other than "JPG" gives a PNG.
    bool ok = std::string(format) == "JPG"
                  ? stbi_write_jpg_to_func(append, &out, width, height, 3, rgb.data(), 90)
                  : stbi_write_png_to_func(append, &out, width, height, 3, rgb.data(), width * 3);
    if (!ok)
        return std::nullopt;
    return out;
}

} // namespace stowra::devserver
