/*
 * Turns a comma-separated search answer into file records by column position. CsvReader calls
 * RecordSink for each field and row end; the sink fills one pending record and moves it to the
 * output list once the row proves wide enough. A row that is too short stops the reading, and
 * records already added stay in the list.
 */
#include "CloudService/SearchAnswerReader.h"

#include "CloudService/AnswerText.h"

namespace stowra {
namespace {

class RecordSink final : public CsvSink {
public:
    explicit RecordSink(FileInfoList& out) : out_(out) {}

    void field(std::size_t column, std::string_view t) override
    {
        // Created on a row's first field. Moving the record out at the row end leaves this pointer
        // null, so the next row starts afresh.
        if (!record_)
            record_ = std::make_shared<fileInformation>();
        fileInformation& r = *record_;
        switch (column) {
        case 0: r.editpermission = AnswerText::decimal32(t); break;
        // The text is copied into the record because the view ends with this call.
        case 1: r.lastModifiedTime.emplace(t); break;
        case 2: r.displayName.emplace(t); break;
        case 3: {
            // The search answer's size column is a 32-bit decimal; a negative value reads as 0.
            const std::int32_t size = AnswerText::decimal32(t);
            r.fileSize = size < 0 ? 0 : static_cast<std::uint64_t>(size);
            break;
        }
        case 4: r.fileType = t == "folder" ? 1 : 0; break;
        case 5: r.author.emplace(t); break;
        case 6: r.authorname.emplace(t); break;
        case 7: r.creationdate.emplace(t); break;
        case 8: r.fullPath.emplace(t); break;
        case 9: r.owner.emplace(t); break;
        case 10: r.ownername.emplace(t); break;
        case 11: r.timestamp.emplace(t); break;
        case 12: r.uk.emplace(t); break;
        case 13: r.isEmpty = t == "1"; break;
        case 15: r.lockUserId.emplace(t); break;
        case 16: r.lockUserName.emplace(t); break;
        case 17: r.lockStartTime.emplace(t); break;
        case 18: r.actionType.emplace(t); break;
        case 19: r.actionProgress.emplace(t); break;
        case 20: r.actionFileType.emplace(t); break;
        case 21: r.actionSrc.emplace(t); break;
        case 22: r.actionDest.emplace(t); break;
        default: break;
        }
    }

    bool rowEnd(std::size_t count) override
    {
        if (count <= 1) {
            record_.reset();  // a blank line
            return true;
        }
        // Columns 0 to 14 are required, although column 14 itself is not stored. The pending
        // record is not added.
        if (count < 15) {
            shortRow_ = true;
            return false;
        }
        // Lock and action columns count only in rows wide enough to hold all of them.
        fileInformation& r = *record_;
        // Columns 15 to 17 belong together: a row of 17 fields has set two of them, which are
        // cleared again. A row of 20 keeps its lock fields but loses columns 18 and 19 below.
        if (count < 18) {
            r.lockUserId.reset();
            r.lockUserName.reset();
            r.lockStartTime.reset();
        }
        if (count < 23) {
            r.actionType.reset();
            r.actionProgress.reset();
            r.actionFileType.reset();
            r.actionSrc.reset();
            r.actionDest.reset();
        }
        out_.push_back(std::move(record_));
        return true;
    }

    bool shortRow() const { return shortRow_; }

private:
    FileInfoList& out_;
    FileInfoPtr record_;
    bool shortRow_ = false;
};

} // namespace

SearchAnswerReader::Outcome SearchAnswerReader::read(std::string_view answer, FileInfoList& out, CsvError* error)
{
    RecordSink sink(out);
    const auto csvError = CsvReader::read(answer, sink);
    // Tested before the parser's error, because the rest of a block is still parsed after a stop
    // and may bring an error of its own.
    if (sink.shortRow())
        return Outcome::ShortRow;
    if (csvError) {
        if (error)
            *error = *csvError;
        return Outcome::Unreadable;
    }
    return Outcome::Read;
}

} // namespace stowra
