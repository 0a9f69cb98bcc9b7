/*
 * Recognises a picture by the signature at its start and, for PNG, JPEG, GIF and BMP, reads the
 * pixel size from the header without decoding anything. fromBytes tests the signatures in turn and
 * passes the buffer on with the format and size; a size it cannot read stays 0. The integer
 * readers check no bounds, so their callers test the buffer length first.
 */
#include "operations/ThumbnailImage.h"

#include <cstring>

namespace stowra {
namespace {

std::uint32_t be16(const Bytes& b, std::size_t at) { return (std::uint32_t(b[at]) << 8) | b[at + 1]; }
std::uint32_t le16(const Bytes& b, std::size_t at) { return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8); }
std::uint32_t be32(const Bytes& b, std::size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }
std::uint32_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

// The length is passed in because the TIFF signatures contain a zero byte, where a C string would
// end.
bool startsWith(const Bytes& b, const char* signature, std::size_t length, std::size_t at = 0)
{
    return b.size() >= at + length && std::memcmp(b.data() + at, signature, length) == 0;
}

// Walks the JPEG markers up to the first start-of-frame; each step moves forward, so a hostile
// file ends the walk at its end.
void jpegSize(const Bytes& b, std::uint32_t& width, std::uint32_t& height)
{
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF)
            return;
        const std::uint8_t marker = b[at + 1];
        // Fill bytes of 0xFF may stand before a marker, so the walk moves on by one.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // These markers carry no length field.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const std::uint32_t length = be16(b, at + 2);
        if (length < 2)
            return;
        const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                                  marker != 0xCC;
        if (startOfFrame) {
            // Two marker bytes, two of length, one of precision, then height and width make 9.
            if (at + 9 > b.size())
                return;
            height = be16(b, at + 5);
            width = be16(b, at + 7);
            return;
        }
        // The length counts its own two bytes but not the marker: at 2 with length 16, the next
        // marker is at 20.
        at += 2 + length;
    }
}

} // namespace

std::shared_ptr<const ThumbnailImage> ThumbnailImage::fromBytes(const BytesPtr& bytes)
{
    if (!bytes || bytes->empty())
        return nullptr;
    const Bytes& b = *bytes;
    std::uint32_t width = 0, height = 0;
    Format format;
    if (startsWith(b, "\x89PNG\r\n\x1a\n", 8)) {
        format = Format::Png;
        if (b.size() >= 24 && startsWith(b, "IHDR", 4, 12)) {
            width = be32(b, 16);
            height = be32(b, 20);
        }
    } else if (startsWith(b, "\xFF\xD8\xFF", 3)) {
        format = Format::Jpeg;
        jpegSize(b, width, height);
    } else if (startsWith(b, "GIF87a", 6) || startsWith(b, "GIF89a", 6)) {
        format = Format::Gif;
        if (b.size() >= 10) {
            width = le16(b, 6);
            height = le16(b, 8);
        }
    } else if (startsWith(b, "BM", 2) && b.size() >= 26) {
        format = Format::Bmp;
        width = le32(b, 18);
        // A negative height marks rows stored top down, so -600 gives 600; widening first keeps
        // the negation of the lowest value defined.
        const std::int32_t h = static_cast<std::int32_t>(le32(b, 22));
        height = static_cast<std::uint32_t>(h < 0 ? -static_cast<std::int64_t>(h) : h);
    } else if (startsWith(b, "II*\0", 4) || startsWith(b, "MM\0*", 4)) {
        format = Format::Tiff;
    } else if (startsWith(b, "RIFF", 4) && startsWith(b, "WEBP", 4, 8)) {
        format = Format::Webp;
    } else {
        return nullptr;
    }
    return std::make_shared<const ThumbnailImage>(format, bytes, width, height);
}

} // namespace stowra
