// The record of one remote file or folder: listings and searches produce it, the browser tree holds
// it, command parameters carry lists of it. A plain data record that performs no I/O.
//
// Thread: no lock of its own for the fields; whoever fills a record owns it until it is shared.
// The child list has a lock: hold childrensMutex() while clearing and refilling, or use
// replaceChildrens()/childrensSnapshot().
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace stowra {

// The kinds of item the server names in fileType.
namespace FileType {
inline constexpr std::uint64_t File = 0;
inline constexpr std::uint64_t Folder = 1;
} // namespace FileType

class fileInformation;
using FileInfoPtr = std::shared_ptr<fileInformation>;
using FileInfoList = std::vector<FileInfoPtr>;
using FileInfoListPtr = std::shared_ptr<FileInfoList>;

inline FileInfoListPtr makeFileInfoList() { return std::make_shared<FileInfoList>(); }

// Kind codes of fileExt.
namespace FileKind {
inline constexpr std::int64_t Unknown = 0;
inline constexpr std::int64_t Event = 1;
inline constexpr std::int64_t Photo = 2;
inline constexpr std::int64_t Video = 3;
inline constexpr std::int64_t CallRecording = 4;
inline constexpr std::int64_t Memo = 5;
inline constexpr std::int64_t VoiceRecording = 6;
inline constexpr std::int64_t Word = 7;
inline constexpr std::int64_t Pdf = 8;
inline constexpr std::int64_t Excel = 9;
inline constexpr std::int64_t Rtf = 10;
inline constexpr std::int64_t Xps = 11;
inline constexpr std::int64_t Xbd = 12;
inline constexpr std::int64_t Xdw = 13;
inline constexpr std::int64_t PowerPoint = 14;
inline constexpr std::int64_t Folder = 15;
inline constexpr std::int64_t BeingSent = 16;
inline constexpr std::int64_t Shortcut = 21;
inline constexpr std::int64_t Html = 22;
inline constexpr std::int64_t Ehtml = 23;
inline constexpr std::int64_t Csv = 24;
} // namespace FileKind

class fileInformation {
public:
    using Text = std::optional<std::string>;

    // Every field carries its default here: the search reader default-initialises records
    // (make_shared_for_overwrite) to skip a zeroing pass, so a field without one would be garbage.

    Text fileId;
    std::uint64_t fileType = FileType::File;
    std::uint64_t fileSize = 0;
    Text displayName;
    Text lastModifiedTime; // as the server sent it
    Text accessiBility;
    Text fullPath;
    bool isEmpty = false;
    std::int64_t fileExt = 0; // FileKind
    Text uk;                  // resource key: the server path requests are sent to
    Text folderid;
    Text fatherid;
    Text deviceid;
    Text author;
    Text cryptoFileName;
    std::int64_t canEdit = 0;        // 1: the signed-in user owns the item
    std::int64_t editpermission = 0; // 1: others may edit
    Text timestamp;                  // server version stamp
    Text ownername;
    Text creationdate;
    Text owner;
    Text authorname;
    bool isStartDownloadThumbnail = false;
    bool copyFromOtherApp = false;
    std::shared_ptr<const std::string> url; // shared reference, never copied
    bool isSearchResult = false;
    std::int32_t offlineflg = -1;
    std::int32_t expiretime = -1;
    bool isReadOnly = false;
    bool isOffLineMode = false;
    Text lockUserId;
    Text lockUserName;
    Text lockStartTime;
    Text actionType;
    Text actionFileType;
    Text actionProgress;
    Text actionSrc;
    Text actionDest;
    // Thumbnail image, shared. The windows layer keeps its own image type here.
    std::shared_ptr<void> thumb;
    bool isManager = false;

    fileInformation() = default;
    // Copies every field except the markers, url, thumb and the children (see copy()).
    fileInformation(const fileInformation& other);
    fileInformation& operator=(const fileInformation&) = delete;

    // A new record with the same values; markers, url and thumb at their defaults and an
    // empty child list of its own. isReadOnly is kept.
    FileInfoPtr copy() const;

    bool isFile() const { return fileType == FileType::File; }
    bool isFolder() const { return fileType == FileType::Folder; }
    // 1 own item, 2 others may edit, 3 others may only read.
    std::int64_t accessType() const;
    bool isRedIconFileForPS() const { return accessType() == 3; }
    bool isShortCutOfFolder() const;
    bool isShortCutOfFile() const;

    // Equal in every server-described field; isManager, isReadOnly, markers, url, thumb and
    // children are not compared. Absent and empty texts differ.
    bool compareFileInformation(const fileInformation& other) const;

    // Children of a folder node: the list is created with the record and never replaced.
    FileInfoList& childrens() { return childrens_; }
    const FileInfoList& childrens() const { return childrens_; }
    std::mutex& childrensMutex() const { return childrensMutex_; }
    // Clears and refills the children under the lock.
    void replaceChildrens(FileInfoList children);
    FileInfoList childrensSnapshot() const;

    // Keyed archive (field names as keys). Sizes and types are kept at their full width.
    nlohmann::json toArchive() const;
    static FileInfoPtr fromArchive(const nlohmann::json& archive);

private:
    FileInfoList childrens_;
    mutable std::mutex childrensMutex_;
};

} // namespace stowra
