/*
 * Decides what a user may do with a tree item, from the record's key prefix, path, lock, owner and
 * permission fields. isShareFile comes first in most decisions, because items outside the shared
 * storage skip the owner and lock checks. Path depth then sets the top shared folders apart, and
 * needCopyBySrc compares the folder names at that depth to tell one shared folder from another.
 * The display texts and the UUID maker stand apart from these rules.
 */
#include "app/ItemRules.h"

#include <cstdio>
#include <random>

#include "CloudService/records/Path.h"
#include "platform/Crypto.h"

namespace stowra {

namespace {

bool startsWith(const std::optional<std::string>& text, const char* prefix)
{
    return text && text->rfind(prefix, 0) == 0;
}

bool lockedByAnother(const fileInformation& record, const std::string& userName)
{
    // An absent or empty lockUserId means unlocked, and the user's own lock does not count.
    return record.lockUserId && !record.lockUserId->empty() && *record.lockUserId != userName;
}

// The second component ("Team" in "/Team/Docs"), "" when there is none.
std::string secondComponent(const std::string& path)
{
    std::size_t start = path.find_first_not_of('/');
    if (start == std::string::npos)
        return "";
    // For "/Team/Docs" start is 1 and the next slash is at 5, giving 4 characters. With no further
    // slash the length is huge and substr cuts it at the end of the text.
    return path.substr(start, path.find('/', start) - start);
}

} // namespace

// Empty parts between slashes are not counted: "/Team//Docs/" gives 3, "/" gives 1 and "" gives 0.
std::size_t ItemRules::pathComponentCount(const std::string& path)
{
    std::size_t count = !path.empty() && path[0] == '/' ? 1 : 0;
    for (std::size_t i = 0; i < path.size();) {
        std::size_t end = path.find('/', i);
        if (end == std::string::npos)
            end = path.size();
        if (end > i)
            ++count;
        i = end + 1;
    }
    return count;
}

bool ItemRules::isShareFile(const fileInformation& record)
{
    if (record.isFolder())
        return startsWith(record.uk, "/SHAREFOLDER");
    return record.isFile() && startsWith(record.uk, "/SHAREFILE");
}

bool ItemRules::isOwnerFile(const fileInformation& record, const std::string& userName)
{
    if (!isShareFile(record))
        return true;
    return (record.owner && *record.owner == userName) || record.isManager;
}

bool ItemRules::isFileReadOnly(const fileInformation& record, const std::string& userName)
{
    if (record.isOffLineMode || Path::isBackupFolder(record))
        return true;
    if (!isShareFile(record))
        return false;
    // Tested before isManager, so another user's lock makes the item read-only for a manager too;
    // so does the test for a top shared folder below.
    if (lockedByAnother(record, userName))
        return true;
    if (record.isFolder() && (pathComponentCount(record.fullPath.value_or("")) == 2 || record.uk == "/SHAREFOLDER"))
        return true;
    if (record.isManager)
        return false;
    // A shared folder passes without any edit right and is then read-only only by its isReadOnly
    // flag; a shared file needs ownership or one of the two permissions.
    bool mayWrite = isOwnerFile(record, userName) || record.canEdit == 1 || record.editpermission == 1 ||
                    record.isFolder();
    return record.isReadOnly || !mayWrite;
}

bool ItemRules::canMove(const fileInformation& record, const std::string& userName)
{
    if (record.isOffLineMode || Path::isBackupFolder(record))
        return false;
    if (!isShareFile(record) || record.isManager)
        return true;
    // Managers have returned already, so isOwnerFile comes down to the owner's name matching here:
    // permission to edit a shared item is not enough to move it.
    if ((record.isFolder() && pathComponentCount(record.fullPath.value_or("")) == 2) || record.isReadOnly ||
        !isOwnerFile(record, userName))
        return false;
    return !lockedByAnother(record, userName);
}

bool ItemRules::needCopyBySrc(const OptionDictionary& source, const fileInformation& target, std::uint64_t keyFlag)
{
    auto text = [&](const char* key) {
        auto it = source.find(key);
        return it == source.end() ? std::string() : it->second.toText();
    };
    const std::string uk = text("uk");
    const bool option = (keyFlag & kOptionKeyMask) != 0;
    const bool command = (keyFlag & kCommandKeyMask) != 0;
    const bool targetShared = isShareFile(target);

    // Inside one storage a drop moves unless Option asks for a copy.
    if (uk.rfind("/FILE/", 0) == 0 && !targetShared)
        return option;
    if (uk.rfind("/SHAREFILE/", 0) == 0 && targetShared) {
        const std::string from = text("fullpath");
        const std::string to = target.fullPath.value_or("");
        // From "/Team/a.txt" to "/Team/Docs" both names are "Team", so the drop moves by default;
        // to "/Sales" it copies. The depth check keeps two paths without such a name from matching
        // as "" and "".
        if (pathComponentCount(from) >= 2 && pathComponentCount(to) >= 2 &&
            secondComponent(from) == secondComponent(to))
            return option;
    }
    // Between storages (or shared folders) a drop copies unless Command asks for a move.
    return !command;
}

std::string ItemRules::getFileTypeString(const fileInformation& record)
{
    switch (record.fileExt) {
    case 1:
        return "イベント";
    case 2:
        return "写真";
    case 3:
        return "動画";
    case 4:
        return "通話";
    case 5:
        return "メモ";
    case 6:
        return "録音";
    case 7:
        return "ワード";
    case 8:
        return "PDF";
    case 9:
        return "エクセル";
    case 10:
        return "RTF";
    case 11:
        return "XPS";
    case 12:
        return "XBD";
    case 13:
        return "XDW";
    case 14:
        return "パワーポイント";
    case 15:
        return "フォルダ";
    case 16:
        return "送信中";
    case 21:
        return "ショートカット";
    case 22:
        return "HTML";
    case 23:
        return "EHTML";
    case 24:
        return "CSV";
    default:
        return "不明";
    }
}

// Each limit is the last byte count below the next unit: 1023 gives "1023 B", 1024 gives "1.0 KB"
// and 1536 gives "1.5 KB".
std::string ItemRules::formatFileSize(std::int64_t size)
{
    char text[64];
    const double bytes = static_cast<double>(size);
    if (size <= 1023)
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(size));
    else if (size <= 1048575)
        std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024.0);
    else if (size <= 1073741823)
        std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024.0 * 1024.0));
    else if (size <= 1099511627775LL)
        std::snprintf(text, sizeof text, "%.1f GB", bytes / (1024.0 * 1024.0 * 1024.0));
    else
        std::snprintf(text, sizeof text, "%.1f TB", bytes / (1024.0 * 1024.0 * 1024.0 * 1024.0));
    return text;
}

std::string ItemRules::createUUID()
{
    auto random = Crypto::randomBytes(16);
    std::vector<std::uint8_t> bytes = random ? *random : std::vector<std::uint8_t>(16);
    // If Crypto cannot supply bytes, the zeroed buffer is filled from random_device, so the result
    // is not a constant.
    if (!random) {
        std::random_device device;
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(device());
    }
    // The masks replace only the marker bits: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF in
    // byte 8.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0f]);
    }
    return out;
}

} // namespace stowra
