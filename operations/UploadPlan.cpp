/*
 * Turns recorded sources and entries into the list of folders to create and files to send. Entries
 * hold only an index into the sources, so a rename or skip made after the walk shows up the next
 * time items() computes the keys.
 */
#include "operations/UploadPlan.h"

#include <optional>
#include <utility>

#include "CloudService/records/Path.h"

namespace stowra {

UploadPlan::UploadPlan(std::string targetKey) : targetKey_(std::move(targetKey)) {}

std::vector<PlannedUpload> UploadPlan::items() const
{
    const std::optional<std::string> fileArea = Path::fileAreaKey(targetKey_);
    std::vector<PlannedUpload> planned;
    for (const Entry& entry : entries_) {
        const UploadSource& source = sources_[entry.source];
        if (source.leftOut)
            continue;
        // Checked after the skip test, so a left-out file does not end the list.
        if (!entry.isFolder && !fileArea)
            break;
        const std::string area = entry.isFolder ? targetKey_ : *fileArea;
        // Source name "Photos (2)" with relative "/sub/a.txt" gives area + "/Photos
        // (2)/sub/a.txt", and the name below becomes "a.txt".
        const std::string key = area + "/" + source.name + entry.relative;
        const std::string name = entry.relative.empty() ? source.name : Path::lastPathComponent(entry.relative);
        planned.push_back({entry.localPath, key, name, entry.isFolder, entry.source});
    }
    return planned;
}

void UploadPlan::rename(std::size_t source, const std::string& name) { sources_.at(source).name = name; }

void UploadPlan::leaveOut(std::size_t source) { sources_.at(source).leftOut = true; }

MissingItems UploadPlan::leftOut() const
{
    // What lies inside a source the user skipped is not missing: nothing of it was to be sent.
    auto insideSkipped = [this](const MissingItem& item) {
        // The added "/" keeps a skipped "/a/Photos" from also hiding "/a/Photos2/x".
        for (const UploadSource& source : sources_)
            if (source.leftOut && source.isFolder && item.path.rfind(source.localPath + "/", 0) == 0)
                return true;
        return false;
    };
    MissingItems all;
    for (const MissingItems* list : {&skippedLinks, &unreadable, &refusedNames})
        for (const MissingItem& item : *list)
            if (!insideSkipped(item))
                all.push_back(item);
    return all;
}

std::size_t UploadPlan::addSource(UploadSource source)
{
    // Sources are only appended, so an index handed out earlier stays valid.
    sources_.push_back(std::move(source));
    return sources_.size() - 1;
}

void UploadPlan::addEntry(std::size_t source, const std::string& localPath, const std::string& relative, bool isFolder)
{
    entries_.push_back({source, localPath, relative, isFolder});
}

} // namespace stowra
