/*
 * Turns the elements of a listing into fields of a file record, converting each text on the way
 * in. One table pairs an element name with a conversion and, apart from Type and Size, a pointer
 * to the field it fills; a hash index over the table turns a name into its row's position. A
 * caller looks up a name with find, keeps the number, and hands it to store with the element's
 * text, so that number is the link between the two calls.
 */
#include "CloudService/readers/ListingColumns.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "CloudService/formats/AnswerText.h"

namespace stowra {
namespace {

using Record = fileInformation;

enum class Kind { Text, FolderType, Decimal64Unsigned, Decimal32, Flag };

// A row sets at most one member pointer, the one its kind follows. Type and Size set none, because
// storeIn writes fileType and fileSize directly.
struct Column {
    std::string_view element;
    Kind kind;
    std::optional<std::string> Record::*text = nullptr;
    std::int64_t Record::*int64 = nullptr;
    std::int32_t Record::*int32 = nullptr;
    bool Record::*flag = nullptr;
};

Column text(std::string_view name, std::optional<std::string> Record::*field) { return {name, Kind::Text, field}; }

// A row's position is its column number, and ListingStreamReader keeps one bit per number in a
// 64-bit mask. The 30 rows here use bits 0 to 29; a row past the 64th would shift out of range.
const std::vector<Column>& columns()
{
    static const std::vector<Column> table = [] {
        std::vector<Column> c;
        c.push_back(text("Name", &Record::displayName));
        c.push_back(text("resourcename", &Record::uk));
        c.push_back(text("folderid", &Record::folderid));
        c.push_back(text("fatherid", &Record::fatherid));
        c.push_back(text("author", &Record::author));
        c.push_back(text("deviceid", &Record::deviceid));
        c.push_back({"Type", Kind::FolderType});
        c.push_back({"Size", Kind::Decimal64Unsigned});
        c.push_back(text("LastModified", &Record::lastModifiedTime));
        c.push_back({"isEmpty", Kind::Flag, nullptr, nullptr, nullptr, &Record::isEmpty});
        // canEdit and editpermission are 64-bit fields, so they fill the int64 slot; offlineflg
        // and expiretime take the int32 slot after it.
        c.push_back({"isowner", Kind::Decimal32, nullptr, &Record::canEdit});
        c.push_back({"editpermission", Kind::Decimal32, nullptr, &Record::editpermission});
        c.push_back(text("timestamp", &Record::timestamp));
        c.push_back(text("fullpath", &Record::fullPath));
        c.push_back(text("ownername", &Record::ownername));
        c.push_back(text("creationdate", &Record::creationdate));
        c.push_back(text("owner", &Record::owner));
        c.push_back(text("authorname", &Record::authorname));
        c.push_back({"offlineflg", Kind::Decimal32, nullptr, nullptr, &Record::offlineflg});
        c.push_back({"expiretime", Kind::Decimal32, nullptr, nullptr, &Record::expiretime});
        c.push_back({"isReadOnly", Kind::Flag, nullptr, nullptr, nullptr, &Record::isReadOnly});
        c.push_back(text("lockUserId", &Record::lockUserId));
        c.push_back(text("lockUserName", &Record::lockUserName));
        c.push_back(text("lockStartTime", &Record::lockStartTime));
        c.push_back(text("actionType", &Record::actionType));
        c.push_back(text("actionFileType", &Record::actionFileType));
        c.push_back(text("actionProgress", &Record::actionProgress));
        c.push_back(text("actionSrc", &Record::actionSrc));
        c.push_back(text("actionDest", &Record::actionDest));
        c.push_back({"isManager", Kind::Flag, nullptr, nullptr, nullptr, &Record::isManager});
        return c;
    }();
    return table;
}

const std::unordered_map<std::string_view, std::size_t>& columnByName()
{
    // The keys are views of string literals, which last for the whole run, so no text is copied.
    // Were a name listed twice, emplace would keep the earlier row.
    static const std::unordered_map<std::string_view, std::size_t> index = [] {
        std::unordered_map<std::string_view, std::size_t> map;
        for (std::size_t i = 0; i < columns().size(); ++i)
            map.emplace(columns()[i].element, i);
        return map;
    }();
    return index;
}

void storeIn(const Column& column, const std::string& value, Record& record)
{
    switch (column.kind) {
    case Kind::Text:
        record.*column.text = value;
        break;
    case Kind::FolderType:
        // The match is exact: "folder" gives 1, "Folder" or an empty text gives 0.
        record.fileType = value == "folder" ? 1 : 0;
        break;
    case Kind::Decimal64Unsigned: {
        // A negative size is nonsense from the server; it reads as empty rather than as 16 EiB.
        const std::int64_t size = AnswerText::decimal64(value);
        record.fileSize = size < 0 ? 0 : static_cast<std::uint64_t>(size);
        break;
    }
    case Kind::Decimal32:
        if (column.int64)
            record.*column.int64 = AnswerText::decimal32(value);
        else
            record.*column.int32 = AnswerText::decimal32(value);
        break;
    case Kind::Flag:
        record.*column.flag = AnswerText::flag(value);
        break;
    }
}

} // namespace

int ListingColumns::find(std::string_view element)
{
    const auto& byName = columnByName();
    const auto found = byName.find(element);
    return found == byName.end() ? -1 : static_cast<int>(found->second);
}

// column must come from a find that did not give -1: the index is not checked, and the cast would
// make -1 a huge one.
void ListingColumns::store(int column, const std::string& value, fileInformation& record)
{
    storeIn(columns()[static_cast<std::size_t>(column)], value, record);
}

} // namespace stowra
