// The sign-in answer and the error documents: parsed, read into the account record, and the
// error code looked up the way the adaptor does.
#include "CloudService/records/AccountInformation.h"
#include "CloudService/formats/XmlDocument.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto doc = stowra::XmlDocument::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!doc)
        return 0;
    stowra::AccountInformation account;
    account.xmlElement2Entity(doc->root());
    account.fieldWithControlCharacter();
    account.validateCheck();
    stowra::XmlDocument::firstChildText(doc->root(), "Code");
    doc->select("//Code", {});
    return 0;
}
