#include "CloudService/SearchAnswerReader.h"

#include "CloudService/AnswerText.h"

namespace stowra {

void SearchAnswerReader::readRow(const std::vector<std::string>& f, std::size_t count, fileInformation& r)
{
    r.editpermission = AnswerText::decimal32(f[0]);
    r.lastModifiedTime = f[1];
    r.displayName = f[2];
    // The search answer's size column is a 32-bit decimal; a negative value reads as 0.
    const std::int32_t size = AnswerText::decimal32(f[3]);
    r.fileSize = size < 0 ? 0 : static_cast<std::uint64_t>(size);
    r.fileType = f[4] == "folder" ? 1 : 0;
    r.author = f[5];
    r.authorname = f[6];
    r.creationdate = f[7];
    r.fullPath = f[8];
    r.owner = f[9];
    r.ownername = f[10];
    r.timestamp = f[11];
    r.uk = f[12];
    r.isEmpty = f[13] == "1";
    if (count >= 18) {
        r.lockUserId = f[15];
        r.lockUserName = f[16];
        r.lockStartTime = f[17];
    }
    if (count >= 23) {
        r.actionType = f[18];
        r.actionProgress = f[19];
        r.actionFileType = f[20];
        r.actionSrc = f[21];
        r.actionDest = f[22];
    }
}

SearchAnswerReader::Outcome SearchAnswerReader::read(std::string_view answer, FileInfoList& out, CsvError* error)
{
    bool shortRow = false;
    const auto csvError = CsvReader::read(answer, [&](const std::vector<std::string>& fields, std::size_t count) {
        if (count <= 1)
            return true;
        if (count < 15) {
            shortRow = true;
            return false;
        }
        auto record = std::make_shared<fileInformation>();
        readRow(fields, count, *record);
        out.push_back(std::move(record));
        return true;
    });
    if (shortRow)
        return Outcome::ShortRow;
    if (csvError) {
        if (error)
            *error = *csvError;
        return Outcome::Unreadable;
    }
    return Outcome::Read;
}

} // namespace stowra
