// Folder refresh, search, and the classification, filter and order of listed records.
#include <algorithm>
#include <cctype>

#include "CloudService/commands/CommandFactory.h"
#include "CloudService/records/Path.h"
#include "CloudService/records/ResultCode.h"
#include "CloudService/records/fileInformation.h"
#include "app/NaturalOrder.h"
#include "operations/AlertTable.h"
#include "operations/OperationFrame.h"
#include "operations/StorageServiceLogic.h"

namespace stowra {
namespace {

// Both values serve as key prefixes: searchPathFor cuts one off and puts a search prefix in its
// place, and getFolderInfo compares a whole key with kMyFolder to recognise the top folder.
constexpr const char* kMyFolder = "/FOLDER";
constexpr const char* kShareFolder = "/SHAREFOLDER";
// The key ends in a dot. filterFile appends "/" before matching, so its test reaches what lies
// under this folder and not the folder itself.
constexpr const char* kFavoriteKey = "/FOLDER/.Favorite.";
constexpr const char* kBackupFolderKey = "/FOLDER/BackupFolder";

// With a start position of 0, rfind can match only at the beginning, so a long text is not scanned
// to its end.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size test must come first: with a suffix longer than the text, the unsigned subtraction
    // would wrap to a huge offset.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string lower(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, and a plain char may be
    // negative for bytes of a UTF-8 name, hence the cast to unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Extensions are written in lower case and without the dot, because getFileTypeByFileName lowers
// the extension and cuts the dot before comparing. An entry such as "PDF" or ".pdf" would never
// match.
struct KindRow {
    std::vector<const char*> extensions;
    std::int64_t kind;
};

// Tried in order; "wav" and "m4a" count as video.
const std::vector<KindRow>& kindTable()
{
    static const std::vector<KindRow> table = {
        {{"jpg", "jpeg", "jpe", "png", "gif", "bmp", "tif", "tiff"}, FileKind::Photo},
        {{"txt"}, FileKind::Memo},
        {{"caf", "mp3"}, FileKind::VoiceRecording},
        {{"mov", "3gp", "mp4", "m4v", "wav", "m4a", "qt"}, FileKind::Video},
        {{"ppt", "pptx"}, FileKind::PowerPoint},
        {{"doc", "docx"}, FileKind::Word},
        {{"xls", "xlsx"}, FileKind::Excel},
        {{"csv"}, FileKind::Csv},
        {{"rtf"}, FileKind::Rtf},
        {{"xps"}, FileKind::Xps},
        {{"pdf"}, FileKind::Pdf},
        {{"xbd"}, FileKind::Xbd},
        {{"xdw"}, FileKind::Xdw},
        {{"htm", "html"}, FileKind::Html},
        {{"ehtml"}, FileKind::Ehtml},
    };
    return table;
}

// Built locally, not read from a listing. getFolderInfo adds it after its filter loop, so
// filterFile and setFileType are not applied to it.
FileInfoPtr favoritesPseudoFolder()
{
    auto record = std::make_shared<fileInformation>();
    record->fileType = FileType::Folder;
    record->uk = kFavoriteKey;
    record->fullPath = "/.Favorite";
    record->displayName = "お気に入り";
    return record;
}

// The search endpoint for a folder key, or none outside the two storages.
std::optional<std::string> searchPathFor(const std::string& folderPath)
{
    // The prefix is swapped and the rest kept: "/FOLDER/docs" becomes "/SEARCH/docs", and
    // "/SHAREFOLDER/a" becomes "/SHARESEARCH/a". Neither prefix begins with the other, so the
    // order of the two tests does not matter.
    if (startsWith(folderPath, kMyFolder))
        return "/SEARCH" + folderPath.substr(std::string(kMyFolder).size());
    if (startsWith(folderPath, kShareFolder))
        return "/SHARESEARCH" + folderPath.substr(std::string(kShareFolder).size());
    return std::nullopt;
}

} // namespace

void StorageServiceLogic::setFileType(const FileInfoPtr& record)
{
    if (!record)
        return;
    // Folders never go through the name lookup, so a folder called "photos.jpg" is still a folder.
    // A record without a name is looked up as "" and becomes Unknown.
    record->fileExt = record->isFolder() ? FileKind::Folder : getFileTypeByFileName(record->displayName.value_or(""));
}

std::int64_t StorageServiceLogic::getFileTypeByFileName(const std::string& fileName)
{
    // The directory part goes first, so that a dot in a folder name is not taken for an extension:
    // "a.b/readme" is reduced to "readme" and gives Unknown.
    const auto slash = fileName.rfind('/');
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return FileKind::Unknown;
    // The last dot decides, whatever the case: "Report.v2.PDF" gives "pdf" and so Pdf. A name
    // ending in a dot gives an empty extension, which matches no row.
    const std::string extension = lower(name.substr(dot + 1));
    for (const KindRow& row : kindTable())
        for (const char* candidate : row.extensions)
            if (extension == candidate)
                return row.kind;
    return FileKind::Unknown;
}

bool StorageServiceLogic::filterFile(const FileInfoPtr& record)
{
    if (!record)
        return false;
    const std::string name = record->displayName.value_or("");
    if (startsWith(name, "."))
        return false;
    // Under the favourites key, only files are listed; anything there that is not a file is
    // hidden.
    if (startsWith(record->uk.value_or(""), std::string(kFavoriteKey) + "/") && !record->isFile())
        return false;
    // By full path, a favourites entry must also end in ".fvrt". The comparison is case-sensitive,
    // unlike the extension lookup.
    if (startsWith(record->fullPath.value_or(""), "/.Favorite.") && !endsWith(name, ".fvrt"))
        return false;
    return true;
}

std::string StorageServiceLogic::correctPath(const std::string& path)
{
    if (path.empty())
        return path;
    // Runs of slashes shrink to one, except that a pair at the very start survives, because
    // nothing is dropped while the result holds one character: "//a//b" gives "//a/b", and "///a"
    // gives "//a".
    std::string result(1, path[0]);
    for (std::size_t i = 1; i < path.size(); ++i)
        if (!(path[i] == '/' && result.back() == '/' && result.size() > 1))
            result += path[i];
    return result;
}

bool StorageServiceLogic::sortsBefore(const FileInfoPtr& a, const FileInfoPtr& b)
{
    // Three keys apply in turn: non-files before files, then the backup folder, then natural name
    // order. A key decides only when the two records differ in it, which keeps the strict weak
    // ordering std::stable_sort requires. Neither pointer may be null.
    const bool aFolder = !a->isFile(), bFolder = !b->isFile();
    if (aFolder != bFolder)
        return aFolder;
    const bool aBackup = a->uk == kBackupFolderKey, bBackup = b->uk == kBackupFolderKey;
    if (aBackup != bBackup)
        return aBackup;
    return NaturalOrder::less(a->displayName.value_or(""), b->displayName.value_or(""));
}

void StorageServiceLogic::getFolderInfo(const FileInfoPtr& folder, bool silentFlag, OptionsPtr option,
                                        ResultCallback comple)
{
    OperationFrame::submit([folder, silentFlag, comple = std::move(comple)] {
        const std::string key = folder->uk.value_or("");
        auto command = CommandFactory::makeLsCommand(Path::urlPathFromPath(key).value_or(""));
        // The request runs before the folder's lock is taken, so the window can keep drawing
        // the old children meanwhile; clearing and refilling happen in one step under the lock.
        const int result = OperationFrame::run(command);

        FileInfoList children;
        if (command->outputParameter->fileInfo) {
            for (const FileInfoPtr& record : *command->outputParameter->fileInfo) {
                // The parent's flags are only ever switched on in a child. A parent without them
                // leaves the child's own values alone.
                if (folder->isManager)
                    record->isManager = true;
                if (folder->isReadOnly)
                    record->isReadOnly = true;
                if (filterFile(record)) {
                    setFileType(record);
                    children.push_back(record);
                }
            }
        }
        // Only the exact top key gets the extra entry; "/FOLDER/docs" does not. It has to be added
        // before the sort to take its place among the others.
        if (key == kMyFolder)
            children.push_back(favoritesPseudoFolder());
        std::stable_sort(children.begin(), children.end(), sortsBefore);
        folder->replaceChildrens(std::move(children));

        // A timeout is the one result that raises an alert here, and only when silentFlag is off.
        // The caller learns of other failures through comple.
        if (result != ResultCode::Success && !silentFlag && result == ResultCode::TimedOut)
            OperationAlert::title("message_net_timeout").post();
        OperationFrame::callBack([&] { comple(result); });
    });
}

void StorageServiceLogic::searchFolder(const std::string& folderPath, const std::string& withKeyword, bool byFileName,
                                       FileListCallback comple)
{
    OperationFrame::submit([folderPath, withKeyword, byFileName, comple = std::move(comple)] {
        const auto searchPath = searchPathFor(folderPath);
        // A folder outside both storages is answered with Failure and a null list, and no request
        // is made.
        if (!searchPath) {
            OperationFrame::callBack([&] { comple(ResultCode::Failure, nullptr); });
            return;
        }
        // The search text is escaped on its own, "&", "=", "+" and "#" included, so that it stays
        // one query value whatever the user typed.
        const std::string path = Path::urlPathFromPath(*searchPath).value_or("") +
                                 (byFileName ? "?filename=" : "?authname=") +
                                 Path::urlPathFromPath(withKeyword, ":/?-=.&+#;@$,").value_or("");
        auto command = CommandFactory::makeSearchCommand(path);
        const int result = OperationFrame::run(command);

        // Stays null unless the search succeeds. A successful search without matches gives an
        // empty list, so callers can tell the two apart.
        FileInfoListPtr hits;
        if (result == ResultCode::NetworkUnreachable) {
            OperationAlert::network().post();
        } else if (result == ResultCode::Success) {
            hits = makeFileInfoList();
            if (command->outputParameter->fileInfo)
                for (const FileInfoPtr& record : *command->outputParameter->fileInfo)
                    if (filterFile(record)) {
                        setFileType(record);
                        hits->push_back(record);
                    }
            // Uses the same order as a folder listing; hits that compare equal keep the order of
            // the answer.
            std::stable_sort(hits->begin(), hits->end(), sortsBefore);
        }
        OperationFrame::callBack([&] { comple(result, hits); });
    });
}

} // namespace stowra
