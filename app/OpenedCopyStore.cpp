/*
 * Keeps a JSON array of records on disk and tells from the stored size and time whether a local
 * file has changed since. Changes go through update(), which reads the whole list, edits it in
 * memory and writes it back, so no list is held between calls. Reading for callers takes the same
 * lock in shared mode. The local path serves as the key: record() removes earlier entries for its
 * path before it adds the new one.
 */
#include "app/OpenedCopyStore.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "CloudService/records/Path.h"
#include "app/StowraEntity.h"
#include "platform/AdvisoryFileLock.h"

namespace stowra {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Counted from the file clock's own epoch, which need not be the Unix one; fileTime() is the
// inverse.
std::int64_t nanoseconds(fs::file_time_type time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// A time written by nanoseconds() must come back unchanged, because isEdited() compares times for
// equality.
fs::file_time_type fileTime(std::int64_t ns)
{
    return fs::file_time_type(std::chrono::duration_cast<fs::file_time_type::duration>(std::chrono::nanoseconds(ns)));
}

json toJson(const OpenedCopy& copy)
{
    const WatchEntry& e = copy.entry;
    return json{{"uk", e.uk},
                {"serverPath", e.serverPath},
                {"localPath", e.localPath},
                {"timestamp", e.timestamp ? json(*e.timestamp) : json(nullptr)},
                {"lastModified", nanoseconds(e.lastModified)},
                {"editpermission", e.editpermission},
                {"size", copy.size}};
}

// Only localPath is required, as it identifies the record; an item without it is skipped by
// read(). Other keys that are absent become empty text or zero.
std::optional<OpenedCopy> fromJson(const json& item)
{
    if (!item.is_object() || !item.contains("localPath") || !item["localPath"].is_string())
        return std::nullopt;
    OpenedCopy copy;
    copy.entry.uk = item.value("uk", "");
    copy.entry.serverPath = item.value("serverPath", "");
    copy.entry.localPath = item["localPath"].get<std::string>();
    // toJson() writes null for an unset timestamp, which leaves it unset here too.
    if (item.contains("timestamp") && item["timestamp"].is_string())
        copy.entry.timestamp = item["timestamp"].get<std::string>();
    copy.entry.lastModified = fileTime(item.value("lastModified", std::int64_t{0}));
    copy.entry.editpermission = item.value("editpermission", "");
    copy.size = item.value("size", std::uintmax_t{0});
    return copy;
}

} // namespace

OpenedCopyStore::OpenedCopyStore(std::string filePath) : filePath_(std::move(filePath)) {}

std::string OpenedCopyStore::defaultFilePath()
{
    return Path::fullPathOfTempFile("OpenedCopies.json", "do_not_delete_config");
}

std::vector<OpenedCopy> OpenedCopyStore::read() const
{
    std::vector<OpenedCopy> copies;
    std::ifstream in(filePath_, std::ios::binary);
    if (!in)
        return copies;
    std::stringstream text;
    text << in.rdbuf();
    // The last argument turns parse exceptions off: malformed text gives a discarded value, which
    // is not an array, so it reads as no records.
    json document = json::parse(text.str(), nullptr, false);
    if (!document.is_array())
        return copies;
    for (const json& item : document)
        if (auto copy = fromJson(item))
            copies.push_back(*copy);
    return copies;
}

bool OpenedCopyStore::write(const std::vector<OpenedCopy>& copies) const
{
    json document = json::array();
    for (const OpenedCopy& copy : copies)
        document.push_back(toJson(copy));
    ErrorValue failure;
    if (StowraEntity::writeFileAtomically(filePath_, document.dump(), &failure))
        return true;
    std::clog << "Could not write " << filePath_ << ": " << failure.reason << std::endl;
    return false;
}

// Defined here because only the methods below instantiate it. The change edits the list in place;
// false means that the lock was not obtained or the write failed.
template <typename Change>
bool OpenedCopyStore::update(Change change)
{
    // The lock has a file of its own because each write replaces the data file, and a lock on that
    // would stay with the replaced one. It is taken before read(), or another process could save
    // in between and have its change overwritten.
    AdvisoryFileLock lock(filePath_ + ".lock");
    if (!lock.lock(AdvisoryFileLock::Mode::Exclusive))
        return false;
    std::vector<OpenedCopy> copies = read();
    change(copies);
    return write(copies);
}

bool OpenedCopyStore::record(const WatchEntry& entry)
{
    // The size is measured now, while the time is the one the caller put in the entry. If the file
    // cannot be measured, nothing is written and an earlier record of the path stays.
    std::error_code ec;
    const auto size = fs::file_size(entry.localPath, ec);
    if (ec)
        return false;
    OpenedCopy copy{entry, size};
    return update([&](std::vector<OpenedCopy>& copies) {
        std::erase_if(copies, [&](const OpenedCopy& c) { return c.entry.localPath == entry.localPath; });
        copies.push_back(copy);
    });
}

// The caller passes the time of the content that was sent, not the present one. A path without a
// record changes nothing, and if the size cannot be read, only the time moves on.
bool OpenedCopyStore::markUploaded(const std::string& localPath, fs::file_time_type uploaded)
{
    std::error_code ec;
    const auto size = fs::file_size(localPath, ec);
    return update([&](std::vector<OpenedCopy>& copies) {
        for (OpenedCopy& copy : copies) {
            if (copy.entry.localPath != localPath)
                continue;
            copy.entry.lastModified = uploaded;
            // A save after the uploaded one changed the time as well, so it still counts as edited.
            if (!ec)
                copy.size = size;
        }
    });
}

// Also true when the path has no record, since the unchanged list is then written back.
bool OpenedCopyStore::forget(const std::string& localPath)
{
    return update([&](std::vector<OpenedCopy>& copies) {
        std::erase_if(copies, [&](const OpenedCopy& c) { return c.entry.localPath == localPath; });
    });
}

// An empty list of paths drops every record.
bool OpenedCopyStore::retainOnly(const std::vector<std::string>& localPaths)
{
    return update([&](std::vector<OpenedCopy>& copies) {
        std::erase_if(copies, [&](const OpenedCopy& c) {
            return std::find(localPaths.begin(), localPaths.end(), c.entry.localPath) == localPaths.end();
        });
    });
}

std::vector<OpenedCopy> OpenedCopyStore::copies() const
{
    AdvisoryFileLock lock(filePath_ + ".lock");
    lock.lock(AdvisoryFileLock::Mode::Shared);
    return read();
}

bool OpenedCopyStore::isEdited(const OpenedCopy& copy)
{
    std::error_code ec;
    // Links are not followed, so a link in the copy's place counts as not edited, as do a
    // directory and a missing file.
    auto status = fs::symlink_status(copy.entry.localPath, ec);
    if (ec || !fs::is_regular_file(status))
        return false;
    const auto size = fs::file_size(copy.entry.localPath, ec);
    if (ec)
        return false;
    const auto time = fs::last_write_time(copy.entry.localPath, ec);
    // One difference is enough: a copy recorded with 100 bytes and saved again with 100 bytes
    // still shows by its time. Times are tested for inequality, so a copy set back to an earlier
    // time counts as well.
    return !ec && (size != copy.size || time != copy.entry.lastModified);
}

std::vector<OpenedCopy> OpenedCopyStore::editedCopies() const
{
    std::vector<OpenedCopy> edited;
    for (const OpenedCopy& copy : copies())
        if (isEdited(copy))
            edited.push_back(copy);
    return edited;
}

} // namespace stowra
