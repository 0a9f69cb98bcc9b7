/*
 * Walks the root's direct children once and gathers the lock's kind and holder, in whatever order
 * they come.
 */
#include "CloudService/readers/LockAnswerReader.h"

#include "CloudService/formats/XmlDocument.h"

namespace stowra {

std::optional<FileLockError> LockAnswerReader::read(std::string_view body)
{
    const auto doc = XmlDocument::parse(body);
    if (!doc)
        return std::nullopt;
    FileLockError lock;
    // Kept apart from lock.type because an unknown code also counts as an answer: it returns a
    // lock with type -1, whereas a body without Code returns none.
    bool coded = false;
    for (xmlNodePtr child : XmlDocument::childElements(doc->root())) {
        const std::string_view name = XmlDocument::localName(child);
        if (name == "Code") {
            coded = true;
            const std::string code = XmlDocument::text(child);
            if (code == "FileStatusError_locked")
                lock.type = FileLockError::LockedByOther;
            else if (code == "FileStatusError_updating")
                lock.type = FileLockError::Updating;
        } else if (name == "UserName") {
            // A repeated element overwrites the earlier one, so the last name stays.
            lock.lockingUserName = XmlDocument::text(child);
        } else if (name == "UserId") {
            lock.lockingUserID = XmlDocument::text(child);
        }
    }
    if (!coded)
        return std::nullopt;
    return lock;
}

} // namespace stowra
