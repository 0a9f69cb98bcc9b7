/*
 * Maps remote keys between the folder and file areas, checks names, and builds local paths under
 * one application directory. Names for new items run through fileNameProblem, while server names
 * and keys are filtered by safeLocalName or isSafeRelativePath before they join a local path. The
 * config, cache and page paths come out of fullPathOfTempFile, which drops unwanted components and
 * creates the category folder, but no deeper one. Nothing mutable is shared between threads: the
 * reserved name list is constant and the random generator exists once per thread.
 */
#include "CloudService/records/Path.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <sstream>
#include <vector>

#include "CloudService/formats/AnswerText.h"
#include "CloudService/records/fileInformation.h"
#include "platform/AlertView.h"
#include "platform/CryptoMd5.h"
#include "platform/LocalizedStrings.h"

namespace fs = std::filesystem;

namespace stowra {

namespace {

// rfind with position 0 can match only at the very start, so the rest of a long text is never
// searched.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // the bytes of a UTF-8 name can be where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Built on the first call and then reused; C++ makes that initialisation safe between threads.
// Entries must be upper case, since callers compare them with the result of upper().
const std::vector<std::string>& reservedDeviceNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list{"AUX", "CLOCK$", "CON", "CONFIG$", "NUL", "PRN"};
        for (int i = 1; i <= 10; ++i) {
            list.push_back("COM" + std::to_string(i));
            list.push_back("LPT" + std::to_string(i));
        }
        return list;
    }();
    return names;
}

// Keeps the components of a relative path that stay inside its folder.
std::string confinedRelativePath(const std::string& path)
{
    // Components are dropped, not resolved: "a/../b" becomes "a/b", not "b", and "/a//b/" becomes
    // "a/b". The result has no leading or trailing slash and is empty when nothing usable remains.
    std::string result;
    std::size_t start = 0;
    // Equality is allowed so that a path ending in "/" gets one last pass with an empty part;
    // start then moves past the size and the loop ends.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != "." && part != ".." && part.find('\0') == std::string::npos) {
            if (!result.empty())
                result += '/';
            result += part;
        }
        start = end + 1;
    }
    return result;
}

std::string twoDigits(int value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

} // namespace

bool Path::isInArea(const std::string& key, const std::string& area)
{
    return startsWith(key, area) && (key.size() == area.size() || key[area.size()] == '/');
}

namespace {

std::optional<std::string> replaceArea(const std::string& key, const std::string& from, const std::string& to)
{
    if (!Path::isInArea(key, from))
        return std::nullopt;
    // The rest keeps its leading slash: "/FOLDER/x" cut after 7 characters leaves "/x", which
    // gives "/FILE/x". A key equal to the area leaves nothing and becomes the bare new area.
    return to + key.substr(from.size());
}

} // namespace

std::optional<std::string> Path::fileAreaKey(const std::string& folderKey)
{
    if (auto mine = replaceArea(folderKey, kMyFolderRoot, kMyFileArea))
        return mine;
    return replaceArea(folderKey, kShareFolderRoot, kShareFileArea);
}

std::optional<std::string> Path::folderAreaKey(const std::string& fileAreaKey)
{
    if (auto mine = replaceArea(fileAreaKey, kMyFileArea, kMyFolderRoot))
        return mine;
    return replaceArea(fileAreaKey, kShareFileArea, kShareFolderRoot);
}

std::optional<std::string> Path::urlPathFromPath(const std::optional<std::string>& path)
{
    return urlPathFromPath(path, "");
}

std::optional<std::string> Path::urlPathFromPath(const std::optional<std::string>& path,
                                                 const std::string& legalURLCharactersToBeEscaped)
{
    if (!path)
        return std::nullopt;
    return AnswerText::percentEscape(*path, legalURLCharactersToBeEscaped);
}

bool Path::isPdfPath(const std::string& path) { return startsWith(path, "/PDF/") || startsWith(path, "/SHAREPDF/"); }

bool Path::isPdfPagePath(const std::string& path)
{
    return isPdfPath(path) && path.find("?pageno=") != std::string::npos;
}

// An absent fullPath counts as empty and so is not a backup folder. An absent uk does not rule the
// record out; only a key that begins with one of the shared areas does.
bool Path::isBackupFolder(const fileInformation& record)
{
    const std::string fullPath = record.fullPath.value_or("");
    const std::string key = record.uk.value_or("");
    bool inBackup = startsWith(fullPath, "/BackupFolder/") || fullPath == "/BackupFolder";
    return inBackup && !startsWith(key, "/SHAREFOLDER") && !startsWith(key, "/SHAREFILE");
}

bool Path::isFavoriteFolder(const std::string& path)
{
    return path == kFavoriteFolder || startsWith(path, kFavoriteFolder + "/");
}

bool Path::hasIllegalCharacter(const std::string& name)
{
    return name.find_first_of("\\/:|*?<>\"") != std::string::npos;
}

bool Path::hasIllegalSuffix(const std::string& name) { return endsWith(name, ".") || endsWith(name, " "); }

// Compares the whole name without regard to case: "con" is refused here, "console" is not. Names
// with something after a dot are left to hasSpecialPrefix.
bool Path::isSpecialFileName(const std::string& name)
{
    const std::string u = upper(name);
    for (const auto& reserved : reservedDeviceNames())
        if (u == reserved)
            return true;
    return false;
}

bool Path::hasSpecialPrefix(const std::string& name)
{
    const std::string u = upper(name);
    // The added dot limits the match to a complete reserved word: "nul.txt" is caught by "NUL.",
    // while "console.txt" does not begin with "CON.".
    for (const auto& reserved : reservedDeviceNames())
        if (startsWith(u, reserved + "."))
            return true;
    return false;
}

// The first rule that fails decides the message, so "a:b." reports the illegal character and not
// the dot at its end. The result is a message key that checkFileName still has to translate
// through L().
std::optional<std::string> Path::fileNameProblem(const std::string& name)
{
    if (name.empty())
        return "message_please_input_file_folder_name";
    if (hasIllegalCharacter(name))
        return "message_word_can_not_use_for_file_folder_name";
    if (hasIllegalSuffix(name))
        return "message_point_space_can_not_use_for_name_end";
    if (isSpecialFileName(name) || hasSpecialPrefix(name))
        return "message_can_not_use_for_plan_name";
    return std::nullopt;
}

bool Path::checkFileName(const std::string& name)
{
    auto problem = fileNameProblem(name);
    if (!problem)
        return true;
    AlertView::alertWithTitle(std::optional<std::string>(L("alert")), std::optional<std::string>(L(*problem)));
    return false;
}

// Looser than the rules for new names: "a:b" or "con" passes, because only names that would point
// elsewhere are refused. NUL is refused since C file calls stop at it and would see a shorter
// name.
std::optional<std::string> Path::safeLocalName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;
    return name;
}

std::optional<std::string> Path::safeLocalPath(const std::string& folder, const std::string& name)
{
    auto safe = safeLocalName(name);
    if (!safe)
        return std::nullopt;
    if (!folder.empty() && folder.back() == '/')
        return folder + *safe;
    return folder + "/" + *safe;
}

bool Path::isSafeRelativePath(const std::string& relativePath)
{
    if (relativePath.empty() || relativePath.front() == '/')
        return false;
    // Safe means that the filter finds nothing to remove. That also refuses "." components and a
    // trailing slash: "a/b/" is filtered to "a/b", which differs from the input.
    return confinedRelativePath(relativePath) == relativePath;
}

std::string Path::documentDirectory()
{
    // This directory is used exactly as given, without "/Stowra" appended. Here and below, a
    // variable that is set but empty counts as unset.
    if (const char* home = std::getenv("STOWRA_HOME"); home && *home)
        return home;
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        base = data;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else
        base = fs::temp_directory_path().string();
    return base + "/Stowra";
}

std::string Path::temporaryDirectory() { return documentDirectory() + "/tmp"; }

std::string Path::fullPathOfTempFile(const std::string& file, const std::string& category)
{
    std::string relativeFile = confinedRelativePath(file);
    // With nothing left, as for "../..", the result would name the category folder itself, so a
    // random file name takes its place.
    if (relativeFile.empty())
        relativeFile = randomName();
    std::string folder = confinedRelativePath(category);
    if (folder.empty()) {
        // "report.pdf" goes to tmp/pdf/report.pdf. A random name has no dot and therefore lands in
        // "other".
        folder = pathExtension(relativeFile);
        if (folder.empty())
            folder = "other";
    }
    const std::string directory = temporaryDirectory() + "/" + folder;
    // Only the category folder is created. When file contains "/", the folders in between are left
    // to the caller, or to move(), which creates the parent of its destination.
    createIfNotExistDir(directory);
    return directory + "/" + relativeFile;
}

// Saves go to the temporary folder, and reads prefer that copy, falling back to the document
// directory until one has been saved. Even a read creates the do_not_delete_config folder, through
// fullPathOfTempFile.
std::string Path::pathOfConfigEntity(const std::string& name, bool forSave)
{
    const std::string file = name + ".xml";
    std::string current = fullPathOfTempFile(file, "do_not_delete_config");
    if (forSave)
        return current;
    std::error_code ec;
    if (fs::exists(current, ec))
        return current;
    return documentDirectory() + "/" + file;
}

void Path::createIfNotExistDir(const std::string& directory)
{
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone counts as existing and
    // is left alone. Errors are not reported; a caller notices them only when it uses the
    // directory.
    if (!fs::exists(fs::symlink_status(directory, ec)))
        fs::create_directories(directory, ec);
}

// Removes a folder together with its contents, but a symbolic link only as the link itself. A
// missing path is no error, and other failures are ignored.
void Path::deleteFile(const std::string& path)
{
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Passing true selects the temporary copy without looking for it, so a copy in the document
// directory stays and is what the next read finds.
void Path::deletePDFXmlInfoFile() { deleteFile(pathOfConfigEntity("PDFEditorInfo", true)); }

std::string Path::randomName()
{
    // One generator per thread, seeded once from the random device, so concurrent calls need no
    // lock.
    static thread_local std::mt19937 generator(std::random_device{}());
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::ostringstream seed;
    seed << std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() << static_cast<std::int32_t>(generator());
    CryptoMd5 digest;
    digest.update(seed.str());
    return digest.hexDigest();
}

std::string Path::randomFileNameBasedOnInCacheFolder(const std::string& path)
{
    // "/" has an empty last component and "a/.." ends in "..", so both fall back to "file".
    std::string name = safeLocalName(lastPathComponent(path)).value_or("file");
    return fullPathOfTempFile(randomName() + "/" + name, "CacheFile");
}

std::string Path::pdf2JPGFileNameBasedOnInCacheFolder(const std::string& pageName, const std::string& extension)
{
    std::string file = pageName;
    if (!extension.empty())
        file += "." + extension;
    return fullPathOfTempFile(file, "cmd_cache");
}

bool Path::move(const std::string& source, const std::optional<std::string>& destination)
{
    if (!destination || destination->empty())
        return false;
    std::error_code ec;
    const fs::path target(*destination);
    // On POSIX systems rename silently replaces an existing file, so the destination is tested
    // first; a dangling link there also counts as taken.
    if (fs::exists(fs::symlink_status(target, ec)))
        return false;
    if (target.has_parent_path())
        createIfNotExistDir(target.parent_path().string());
    fs::rename(source, target, ec);
    if (!ec)
        return true;
    // rename cannot move between file systems. Only that error leads to the copy below; any other
    // one ends the move with the source in place.
    if (ec != std::errc::cross_device_link)
        return false;
    // Another file system: copy, then remove the source.
    fs::copy(source, target, fs::copy_options::recursive, ec);
    if (ec) {
        // Removes the partial copy; otherwise the test for an existing destination would refuse
        // every later attempt.
        fs::remove_all(target, ec);
        return false;
    }
    // The copy is complete at this point, so the move counts as done even when the source cannot
    // be removed.
    fs::remove_all(source, ec);
    return true;
}

std::uint64_t Path::sizeOfFile(const std::string& path)
{
    OptionalError ignored;
    return sizeOfFile(path, ignored);
}

// Returns 0 both for an empty file and on failure, so only error tells them apart. It is not
// touched on success; clear it before the call if it may hold an older value.
std::uint64_t Path::sizeOfFile(const std::string& path, OptionalError& error)
{
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec || !fs::is_regular_file(status)) {
        // When status itself succeeded there is no system code to pass on, so whatever is not a
        // regular file is reported as is_a_directory.
        error = ErrorValue{kFileSystemErrorDomain, ec ? ec.value() : static_cast<int>(std::errc::is_a_directory)};
        return 0;
    }
    auto size = fs::file_size(path, ec);
    if (ec) {
        error = ErrorValue{kFileSystemErrorDomain, ec.value()};
        return 0;
    }
    return size;
}

std::optional<std::string> Path::getOffLineLocalPath(const std::string& key)
{
    return getOffLineLocalPath(key, std::nullopt);
}

std::optional<std::string> Path::getOffLineLocalPath(const std::string& key,
                                                     const std::optional<std::string>& extension)
{
    if (key.empty())
        return std::nullopt;
    // The key is a server path: it must stay inside OffLineData.
    std::string relative = key.front() == '/' ? key.substr(1) : key;
    // The leading slash is taken off for this test only. "/" leaves an empty rest and "//a" leaves
    // "/a", so both give none.
    if (!isSafeRelativePath(relative))
        return std::nullopt;
    std::string path = documentDirectory() + "/OffLineData" + key;
    if (extension)
        path += "." + *extension;
    return path;
}

std::string Path::dateStringWithFormat(const std::string& pattern)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same instant as the seconds, so the two cannot disagree; the remainder keeps
    // it within 0 to 999.
    const int millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);

    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'') {
            // Quoted text is copied without reading its letters as fields: 'T' gives T. Two quotes
            // in a row give one quote, and an unclosed quote runs to the end of the pattern.
            std::size_t end = pattern.find('\'', i + 1);
            if (end == i + 1) {
                out += '\'';
            } else {
                out += pattern.substr(i + 1, (end == std::string::npos ? pattern.size() : end) - i - 1);
            }
            i = end == std::string::npos ? pattern.size() : end + 1;
            continue;
        }
        // Equal letters form one field whose length picks the width: in March "M" gives 3 and "MM"
        // gives 03. Longer runs of M also give the number, not a month name.
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        const bool padded = run >= 2;
        auto number = [&](int value) { out += padded ? twoDigits(value) : std::to_string(value); };
        switch (c) {
        case 'y':
            // tm_year counts from 1900, so 124 is 2024: "yy" prints 24 and every other length
            // prints 2024.
            out += run == 2 ? twoDigits((local.tm_year + 1900) % 100) : std::to_string(local.tm_year + 1900);
            break;
        case 'M':
            number(local.tm_mon + 1);
            break;
        case 'd':
            number(local.tm_mday);
            break;
        case 'H':
            number(local.tm_hour);
            break;
        case 'h':
            // Midnight and noon both leave remainder 0 and must show as 12; hour 15 shows as 3.
            number(local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12);
            break;
        case 'm':
            number(local.tm_min);
            break;
        case 's':
            number(local.tm_sec);
            break;
        case 'S': {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "%03d", millis);
            // Cuts from the left of the padded digits, as for a fraction: 47 ms is "047", so "S"
            // gives 0 and "SS" gives 04. Runs longer than three still give three digits.
            out += std::string(buffer).substr(0, std::min<std::size_t>(run, 3));
            break;
        }
        case 'a':
            out += local.tm_hour < 12 ? "AM" : "PM";
            break;
        default:
            out.append(run, c);
            break;
        }
        i += run;
    }
    return out;
}

std::string Path::lastPathComponent(const std::string& path)
{
    std::string trimmed = path;
    // Stops at one character so that "/" survives the trimming; its last component is then empty.
    // "/a/b/" gives "b".
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string Path::pathExtension(const std::string& path)
{
    const std::string name = lastPathComponent(path);
    auto dot = name.rfind('.');
    // A name such as ".profile" or "a." has no extension, and "a.tar.gz" has "gz". Dots in parent
    // folders do not count, as only the last component is examined.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return "";
    return name.substr(dot + 1);
}

} // namespace stowra
