#include "operations/UploadPlanner.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <system_error>
#include <unistd.h>

#include "CloudService/records/ResultCode.h"
#include "platform/TextEncoding.h"

namespace fs = std::filesystem;

namespace stowra {
namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr const char* kNotFollowed = "a link or special file, not followed";

// The system's error number when the file cannot be opened for reading; 0 when it can. The engine
// would only see a failed upload, so a file it may not read is found here.
int openError(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

MissingItem failed(const std::string& path, std::string reason)
{
    return {path, ResultCode::Failure, std::move(reason)};
}

class TreeWalk {
public:
    explicit TreeWalk(UploadPlan& plan) : plan_(plan) {}

    // The entries of a folder by name, each folder followed by what it holds.
    void walk(std::size_t source, const fs::path& folder, const std::string& relative)
    {
        std::error_code error;
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            entries.push_back(it->path());
        if (error) {
            plan_.unreadable.push_back(failed(folder.string(), error.message()));
            return;
        }
        std::sort(entries.begin(), entries.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
        for (const fs::path& entry : entries) {
            const std::string name = entry.filename().string();
            if (name.empty() || name[0] == '.')
                continue;
            std::error_code statusError;
            const fs::file_status status = fs::symlink_status(entry, statusError);
            if (statusError || status.type() == fs::file_type::not_found)
                continue; // vanished meanwhile
            if (!admit(entry.string(), name, status, entry))
                continue;
            const std::string below = relative + "/" + name;
            plan_.addEntry(source, entry.string(), below, fs::is_directory(status));
            if (fs::is_directory(status))
                walk(source, entry, below);
        }
    }

    // False (and the entry recorded as left out) for a link or special file, a name the server
    // cannot hold, or a file that cannot be read. shownPath is the path as the record shows it.
    bool admit(const std::string& shownPath, const std::string& name, const fs::file_status& status,
               const fs::path& local)
    {
        if (!fs::is_directory(status) && !fs::is_regular_file(status)) {
            plan_.skippedLinks.push_back(failed(shownPath, kNotFollowed));
            return false;
        }
        if (auto problem = UploadPlanner::nameProblem(name)) {
            plan_.refusedNames.push_back(failed(shownPath, *problem));
            return false;
        }
        if (fs::is_regular_file(status))
            if (const int error = openError(local)) {
                plan_.unreadable.push_back(failed(shownPath, std::generic_category().message(error)));
                return false;
            }
        return true;
    }

private:
    UploadPlan& plan_;
};

} // namespace

UploadPlan UploadPlanner::plan(const std::vector<std::string>& localPaths, const std::string& targetKey)
{
    UploadPlan plan(targetKey);
    TreeWalk walk(plan);
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    for (const std::string& given : localPaths) {
        std::error_code error;
        fs::path local = fs::path(given).is_absolute() ? fs::path(given) : fs::absolute(given, error);
        local = local.lexically_normal();
        if (!local.has_filename())
            local = local.parent_path(); // "dir/" names the folder dir
        const fs::file_status status = fs::symlink_status(local, error);
        if (error || !fs::exists(status)) {
            plan.absent.push_back(failed(given, "no such file or folder"));
            continue;
        }
        // A link named itself is shown as it was named, so the caller can tell it from the links
        // met inside a folder.
        const bool special = !fs::is_directory(status) && !fs::is_regular_file(status);
        if (!walk.admit(special ? given : local.string(), local.filename().string(), status, local))
            continue;
        (fs::is_directory(status) ? folders : files).push_back(local);
    }

    std::map<std::string, std::size_t> firstWithName;
    auto add = [&](const fs::path& local, bool isFolder) {
        const std::string name = local.filename().string();
        const std::size_t source = plan.addSource({local.string(), name, isFolder, false});
        if (auto [it, fresh] = firstWithName.emplace(name, source); !fresh)
            plan.clashes.push_back({source, it->second});
        plan.addEntry(source, local.string(), "", isFolder);
        return source;
    };
    for (const fs::path& file : files)
        add(file, false);
    for (const fs::path& folder : folders)
        walk.walk(add(folder, true), folder, "");
    return plan;
}

UploadPlan UploadPlanner::planFolder(const std::string& localFolder, const std::string& name,
                                     const std::string& targetKey)
{
    UploadPlan plan(targetKey);
    const std::size_t source = plan.addSource({localFolder, name, true, false});
    plan.addEntry(source, localFolder, "", true);
    TreeWalk(plan).walk(source, localFolder, "");
    return plan;
}

std::optional<std::string> UploadPlanner::nameProblem(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return "the server holds no item named \"" + name + "\"";
    if (name.size() > kMaxNameBytes)
        return "the name is longer than the server's " + std::to_string(kMaxNameBytes) + " bytes";
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/')
            return std::string("the name holds a control character or \"/\", which the server refuses");
    if (TextEncoding::sanitizeUtf8(name) != name)
        return std::string("the name is not UTF-8 text, which the server refuses");
    return std::nullopt;
}

} // namespace stowra
