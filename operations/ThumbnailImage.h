// A picture made from downloaded bytes: the bytes themselves with the format their signature
// names and, where the header tells it, the pixel size. The windows turn it into a drawable image;
// the layers below have no image library, so decoding stays with them.
//
// Thread: immutable once made; any thread may read it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/HttpTypes.h"

namespace stowra {

class ThumbnailImage {
public:
    enum class Format { Png, Jpeg, Gif, Bmp, Tiff, Webp };

    // None when the bytes carry no known picture signature (or there are none).
    static std::shared_ptr<const ThumbnailImage> fromBytes(const BytesPtr& bytes);

    Format format() const { return format_; }
    const Bytes& bytes() const { return *bytes_; }
    // 0 when the header does not say (or is cut short).
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    ThumbnailImage(Format format, std::shared_ptr<const Bytes> bytes, std::uint32_t width, std::uint32_t height)
        : format_(format), bytes_(std::move(bytes)), width_(width), height_(height)
    {
    }

private:
    Format format_;
    std::shared_ptr<const Bytes> bytes_;
    std::uint32_t width_;
    std::uint32_t height_;
};

using ThumbnailImagePtr = std::shared_ptr<const ThumbnailImage>;

} // namespace stowra
