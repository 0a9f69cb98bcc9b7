#include "CloudService/readers/SearchAnswerReader.h"

#include "CloudService/formats/AnswerText.h"

namespace stowra {

class SearchAnswerReader::RecordSink final : public CsvSink {
public:
    explicit RecordSink(FileInfoList& out) : out_(out) {}

    bool row(std::span<const std::string_view> f) override
    {
        if (f.size() <= 1)
            return true; // a blank line
        if (f.size() < 15) {
            shortRow_ = true;
            return false;
        }
        // Default-initialised: the record's own initialisers give every field its default, so
        // the zeroing pass of a value-initialised make_shared is skipped.
        auto record = std::make_shared_for_overwrite<fileInformation>();
        fileInformation& r = *record;
        r.editpermission = AnswerText::decimal32(f[0]);
        r.lastModifiedTime.emplace(f[1]);
        r.displayName.emplace(f[2]);
        // The search answer's size column is a 32-bit decimal; a negative value reads as 0.
        const std::int32_t size = AnswerText::decimal32(f[3]);
        r.fileSize = size < 0 ? 0 : static_cast<std::uint64_t>(size);
        r.fileType = f[4] == "folder" ? 1 : 0;
        r.author.emplace(f[5]);
        r.authorname.emplace(f[6]);
        r.creationdate.emplace(f[7]);
        r.fullPath.emplace(f[8]);
        r.owner.emplace(f[9]);
        r.ownername.emplace(f[10]);
        r.timestamp.emplace(f[11]);
        r.uk.emplace(f[12]);
        r.isEmpty = f[13] == "1";
        // Column 14 is not read. Lock and action columns count only in rows wide enough to hold
        // all of them.
        if (f.size() >= 18) {
            r.lockUserId.emplace(f[15]);
            r.lockUserName.emplace(f[16]);
            r.lockStartTime.emplace(f[17]);
        }
        if (f.size() >= 23) {
            r.actionType.emplace(f[18]);
            r.actionProgress.emplace(f[19]);
            r.actionFileType.emplace(f[20]);
            r.actionSrc.emplace(f[21]);
            r.actionDest.emplace(f[22]);
        }
        out_.push_back(std::move(record));
        return true;
    }

    bool shortRow() const { return shortRow_; }

private:
    FileInfoList& out_;
    bool shortRow_ = false;
};

SearchAnswerReader::SearchAnswerReader(FileInfoList& out) : sink_(std::make_unique<RecordSink>(out)), csv_(*sink_) {}

SearchAnswerReader::~SearchAnswerReader() = default;

bool SearchAnswerReader::feed(std::string_view bytes)
{
    if (!error_)
        error_ = csv_.feed(bytes);
    return !error_ && !sink_->shortRow();
}

SearchAnswerReader::Outcome SearchAnswerReader::finish(CsvError* error)
{
    if (!error_ && !sink_->shortRow())
        error_ = csv_.finish();
    if (sink_->shortRow())
        return Outcome::ShortRow;
    if (error_) {
        if (error)
            *error = *error_;
        return Outcome::Unreadable;
    }
    return Outcome::Read;
}

SearchAnswerReader::Outcome SearchAnswerReader::read(std::string_view answer, FileInfoList& out, CsvError* error)
{
    SearchAnswerReader reader(out);
    reader.feed(answer);
    return reader.finish(error);
}

} // namespace stowra
