#include "CloudService/readers/LockAnswerReader.h"

#include "CloudService/formats/XmlDocument.h"

namespace stowra {

std::optional<FileLockError> LockAnswerReader::read(std::string_view body)
{
    const auto doc = XmlDocument::parse(body);
    if (!doc)
        return std::nullopt;
    FileLockError lock;
    std::string scratch;
    for (xmlNodePtr child = doc->root()->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const std::string_view name = XmlDocument::qualifiedName(child, scratch);
        if (name == "Code") {
            const std::string code = XmlDocument::text(child);
            if (code == "FileStatusError_locked")
                lock.type = FileLockError::LockedByOther;
            else if (code == "FileStatusError_updating")
                lock.type = FileLockError::Updating;
        } else if (name == "UserName") {
            lock.lockingUserName = XmlDocument::text(child);
        } else if (name == "UserId") {
            lock.lockingUserID = XmlDocument::text(child);
        }
    }
    return lock;
}

} // namespace stowra
