/*
 * Copies, compares and archives the record of a remote item, and guards the replacement of its
 * child list. The copy constructor, compareFileInformation, toArchive and fromArchive each list
 * the fields by hand, so a new field has to be considered in all four. Their selections differ:
 * isReadOnly is copied but neither compared nor archived, while isManager is copied and archived
 * but not compared. Only replaceChildrens and childrensSnapshot take the child lock; the other
 * methods read the fields without one.
 */
#include "CloudService/records/fileInformation.h"

#include "CloudService/formats/ArchiveFields.h"

namespace stowra {

namespace {

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

// Written out because the mutex member cannot be copied, which rules out a defaulted copy. A field
// missing from this list silently takes its default in the new record, which is how the thumbnail,
// url, markers and children are left behind.
fileInformation::fileInformation(const fileInformation& o)
    : fileId(o.fileId), fileType(o.fileType), fileSize(o.fileSize), displayName(o.displayName),
      lastModifiedTime(o.lastModifiedTime), accessiBility(o.accessiBility), fullPath(o.fullPath), isEmpty(o.isEmpty),
      fileExt(o.fileExt), uk(o.uk), folderid(o.folderid), fatherid(o.fatherid), deviceid(o.deviceid), author(o.author),
      cryptoFileName(o.cryptoFileName), canEdit(o.canEdit), editpermission(o.editpermission), timestamp(o.timestamp),
      ownername(o.ownername), creationdate(o.creationdate), owner(o.owner), authorname(o.authorname),
      offlineflg(o.offlineflg), expiretime(o.expiretime), isReadOnly(o.isReadOnly), isOffLineMode(o.isOffLineMode),
      lockUserId(o.lockUserId), lockUserName(o.lockUserName), lockStartTime(o.lockStartTime), actionType(o.actionType),
      actionFileType(o.actionFileType), actionProgress(o.actionProgress), actionSrc(o.actionSrc),
      actionDest(o.actionDest), isManager(o.isManager)
{
}

FileInfoPtr fileInformation::copy() const { return std::make_shared<fileInformation>(*this); }

// Ownership is tested first, so a record with both canEdit and editpermission at 1 gives 1. Any
// value other than 1 counts as not granted, and a default record therefore gives 3.
std::int64_t fileInformation::accessType() const
{
    if (canEdit == 1)
        return 1;
    if (editpermission == 1)
        return 2;
    return 3;
}

bool fileInformation::isShortCutOfFolder() const { return displayName && endsWith(*displayName, ".folder.fvrt"); }

bool fileInformation::isShortCutOfFile() const
{
    // "x.folder.fvrt" also ends with ".fvrt", so the folder form has to be excluded or such a name
    // would count as both kinds. An absent displayName is neither.
    return displayName && endsWith(*displayName, ".fvrt") && !endsWith(*displayName, ".folder.fvrt");
}

// The lock and action texts take part, so a new lockUserId or actionProgress alone makes two
// records of the same item unequal.
bool fileInformation::compareFileInformation(const fileInformation& o) const
{
    return fileId == o.fileId && fileType == o.fileType && fileSize == o.fileSize && displayName == o.displayName &&
           lastModifiedTime == o.lastModifiedTime && accessiBility == o.accessiBility && fullPath == o.fullPath &&
           isEmpty == o.isEmpty && fileExt == o.fileExt && uk == o.uk && folderid == o.folderid &&
           fatherid == o.fatherid && author == o.author && deviceid == o.deviceid &&
           cryptoFileName == o.cryptoFileName && canEdit == o.canEdit && editpermission == o.editpermission &&
           timestamp == o.timestamp && ownername == o.ownername && creationdate == o.creationdate && owner == o.owner &&
           authorname == o.authorname && offlineflg == o.offlineflg && expiretime == o.expiretime &&
           isOffLineMode == o.isOffLineMode && lockUserId == o.lockUserId && lockUserName == o.lockUserName &&
           lockStartTime == o.lockStartTime && actionType == o.actionType && actionFileType == o.actionFileType &&
           actionProgress == o.actionProgress && actionSrc == o.actionSrc && actionDest == o.actionDest;
}

// Do not call this while holding childrensMutex(): the mutex is not recursive. The list object
// itself stays the same, so a reference from childrens() remains valid, but iterators and element
// references into it do not.
void fileInformation::replaceChildrens(FileInfoList children)
{
    std::lock_guard lock(childrensMutex_);
    childrens_.clear();
    childrens_.insert(childrens_.end(), std::make_move_iterator(children.begin()),
                      std::make_move_iterator(children.end()));
}

// Copies the pointers under the lock, so the caller can walk the result without holding it. The
// records themselves are still shared with the tree, and changes to their fields show through.
FileInfoList fileInformation::childrensSnapshot() const
{
    std::lock_guard lock(childrensMutex_);
    return childrens_;
}

// Every key must match the one fromArchive reads. Children, thumb, url, the markers and isReadOnly
// are not written, so a restored record has them at their defaults.
nlohmann::json fileInformation::toArchive() const
{
    using archive::putText;
    nlohmann::json j = nlohmann::json::object();
    putText(j, "fileId", fileId);
    j["fileType"] = fileType;
    j["fileSize"] = fileSize;
    putText(j, "displayName", displayName);
    putText(j, "lastModifiedTime", lastModifiedTime);
    putText(j, "accessiBility", accessiBility);
    putText(j, "fullPath", fullPath);
    j["isEmpty"] = isEmpty;
    j["fileExt"] = fileExt;
    putText(j, "uk", uk);
    putText(j, "folderid", folderid);
    putText(j, "fatherid", fatherid);
    putText(j, "author", author);
    putText(j, "deviceid", deviceid);
    putText(j, "cryptoFileName", cryptoFileName);
    j["canEdit"] = canEdit;
    j["editpermission"] = editpermission;
    putText(j, "timestamp", timestamp);
    putText(j, "ownername", ownername);
    putText(j, "creationdate", creationdate);
    putText(j, "owner", owner);
    putText(j, "authorname", authorname);
    j["offlineflg"] = offlineflg;
    j["expiretime"] = expiretime;
    j["isOffLineMode"] = isOffLineMode;
    putText(j, "lockUserId", lockUserId);
    putText(j, "lockUserName", lockUserName);
    putText(j, "lockStartTime", lockStartTime);
    putText(j, "actionType", actionType);
    putText(j, "actionFileType", actionFileType);
    putText(j, "actionProgress", actionProgress);
    putText(j, "actionSrc", actionSrc);
    putText(j, "actionDest", actionDest);
    j["isManager"] = isManager;
    return j;
}

FileInfoPtr fileInformation::fromArchive(const nlohmann::json& j)
{
    using archive::readBool;
    using archive::readInt;
    using archive::readText;
    auto r = std::make_shared<fileInformation>();
    // The result is never null: an archive that is not an object gives a default record, a file of
    // size 0 without a name. The pointer alone does not tell a caller whether anything was read.
    if (!j.is_object())
        return r;
    readText(j, "fileId", r->fileId);
    readInt(j, "fileType", r->fileType);
    readInt(j, "fileSize", r->fileSize);
    readText(j, "displayName", r->displayName);
    readText(j, "lastModifiedTime", r->lastModifiedTime);
    readText(j, "accessiBility", r->accessiBility);
    readText(j, "fullPath", r->fullPath);
    readBool(j, "isEmpty", r->isEmpty);
    readInt(j, "fileExt", r->fileExt);
    readText(j, "uk", r->uk);
    readText(j, "folderid", r->folderid);
    readText(j, "fatherid", r->fatherid);
    readText(j, "author", r->author);
    readText(j, "deviceid", r->deviceid);
    readText(j, "cryptoFileName", r->cryptoFileName);
    readInt(j, "canEdit", r->canEdit);
    readInt(j, "editpermission", r->editpermission);
    readText(j, "timestamp", r->timestamp);
    readText(j, "ownername", r->ownername);
    readText(j, "creationdate", r->creationdate);
    readText(j, "owner", r->owner);
    readText(j, "authorname", r->authorname);
    readInt(j, "offlineflg", r->offlineflg);
    readInt(j, "expiretime", r->expiretime);
    readBool(j, "isOffLineMode", r->isOffLineMode);
    readText(j, "lockUserId", r->lockUserId);
    readText(j, "lockUserName", r->lockUserName);
    readText(j, "lockStartTime", r->lockStartTime);
    readText(j, "actionType", r->actionType);
    readText(j, "actionFileType", r->actionFileType);
    readText(j, "actionProgress", r->actionProgress);
    readText(j, "actionSrc", r->actionSrc);
    readText(j, "actionDest", r->actionDest);
    readBool(j, "isManager", r->isManager);
    return r;
}

} // namespace stowra
