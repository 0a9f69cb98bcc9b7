#include "CloudService/formats/ArchiveDecoder.h"

#include <exception>
#include <string>

namespace stowra {
namespace {

using Json = nlohmann::json;

// SAX events of the pre-check: stops at the first container too deep or too large for the input.
class BoundsCheck {
public:
    explicit BoundsCheck(std::size_t inputSize) : inputSize_(inputSize) {}

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
    bool string(Json::string_t&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool key(Json::string_t&) { return true; }
    bool start_object(std::size_t elements) { return enter(elements); }
    bool end_object() { return leave(); }
    bool start_array(std::size_t elements) { return enter(elements); }
    bool end_array() { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    bool enter(std::size_t elements)
    {
        // Every item takes at least one byte; an indefinite length is announced as -1.
        if (elements != static_cast<std::size_t>(-1) && elements > inputSize_)
            return false;
        return ++depth_ <= ArchiveDecoder::kMaxDepth;
    }
    bool leave()
    {
        --depth_;
        return true;
    }

    std::size_t inputSize_;
    std::size_t depth_ = 0;
};

} // namespace

bool ArchiveDecoder::withinBounds(const std::vector<std::uint8_t>& bytes)
{
    BoundsCheck check(bytes.size());
    return Json::sax_parse(bytes, &check, Json::input_format_t::cbor, true);
}

std::optional<nlohmann::json> ArchiveDecoder::decode(const std::vector<std::uint8_t>& bytes)
{
    try {
        if (!withinBounds(bytes))
            return std::nullopt;
        Json document = Json::from_cbor(bytes, true, false);
        if (document.is_discarded())
            return std::nullopt;
        return document;
    } catch (const std::exception&) {
        return std::nullopt; // memory exhausted or a case the checks did not foresee
    }
}

} // namespace stowra
