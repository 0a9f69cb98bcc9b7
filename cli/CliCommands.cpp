/*
 * Carries out one command of the run and turns its outcome into a CliReport. run() finds the
 * handler in the command table; the handler checks its arguments, resolves the remote item through
 * session_, starts a request in StorageServiceLogic and waits for the callback to set done. The
 * callbacks write to locals of the handler by reference, so a handler must not return between
 * starting a request and the end of its wait. Handlers index options_.arguments without a test and
 * rely on the counts in the command table having been enforced before. In a report, lines hold the
 * result as text, notes hold confirmations and data holds the JSON document.
 */
#include "cli/CliCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cli/CliCommandTable.h"
#include "cli/CliConfiguration.h"
#include "cli/CliJson.h"
#include "cli/CliMessages.h"
#include "cli/CliSession.h"
#include "cli/PasswordPrompt.h"
#include "cli/RemotePath.h"
#include "cli/StandardStreamFile.h"
#include "CloudService/commands/CloudServiceCommand.h"
#include "app/AppDataManager.h"
#include "CloudService/records/FileLockError.h"
#include "CloudService/records/Path.h"
#include "CloudService/records/ResultCode.h"
#include "CloudService/records/fileInformation.h"
#include "operations/StorageServiceLogic.h"
#include "operations/UploadNameConflicts.h"
#include "operations/UploadPlanner.h"
#include "platform/HttpTypes.h"
#include "platform/LocalizedStrings.h"
#include "platform/QuestionView.h"

namespace stowra {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// An empty string counts as absent, so a column of the listing never ends up blank and the columns
// stay countable.
std::string textOr(const std::optional<std::string>& text, const std::string& fallback = "-")
{
    return text && !text->empty() ? *text : fallback;
}

json textOrNull(const std::optional<std::string>& text) { return CliJson::text(text); }

// Used for ls and for search, so both give the same fields per item. Scripts read these names;
// renaming one breaks them.
json recordJson(const fileInformation& record)
{
    json item{
        {"name", textOrNull(record.displayName)},
        {"key", textOrNull(record.uk)},
        {"kind", record.isFolder() ? "folder" : "file"},
        {"kindCode", record.fileExt},
        {"size", record.fileSize},
        {"owner", textOrNull(record.owner)},
        {"ownerName", textOrNull(record.ownername)},
        {"author", textOrNull(record.authorname)},
        {"lockedBy", textOrNull(record.lockUserName)},
        {"lockUserId", textOrNull(record.lockUserId)},
        {"canEdit", record.canEdit == 1},
        {"editPermission", record.editpermission == 1},
        {"readOnly", record.isReadOnly},
        {"timestamp", textOrNull(record.timestamp)},
        {"fullPath", textOrNull(record.fullPath)},
    };
    // The date is added afterwards because setDate writes into an object that exists already.
    CliJson::setDate(item, "modified", record.lastModifiedTime);
    return item;
}

// Fills text up to width and adds one space as the column separator: padded("file", 6) gives 7
// characters. Longer text is not cut; it pushes the rest of the line to the right. The width
// counts bytes, so text with multi-byte characters can look narrower than its column.
std::string padded(std::string text, std::size_t width, bool right = false)
{
    if (text.size() >= width)
        return text + " ";
    std::string padding(width - text.size(), ' ');
    return (right ? padding + text : text + padding) + " ";
}

// kind, size, modified, owner, lock, name: one line per record.
std::string recordLine(const fileInformation& record, const std::string& name)
{
    std::string line = padded(record.isFolder() ? "folder" : "file", 6);
    // Sizes are set to the right so that their digits line up; a folder shows "-" in place of a
    // size.
    line += padded(record.isFolder() ? "-" : std::to_string(record.fileSize), 12, true);
    line += padded(textOr(record.lastModifiedTime), 29);
    // Falls back in two steps: the owner's name, then the owner field, then "-".
    line += padded(textOr(record.ownername, textOr(record.owner)), 14);
    line += padded(textOr(record.lockUserName), 10);
    // The name comes last and without padding, so its length cannot disturb a column.
    return line + name;
}

// A folder key argument: a root or a folder below one, normalised.
std::optional<std::string> folderKey(const std::string& argument)
{
    // Normalising comes first, so the area test and the returned key use the same form. A key in a
    // file area, such as one below /FILE, is refused here although normalise() may accept it.
    auto key = RemotePath::normalise(argument);
    if (!key || !(Path::isInArea(*key, Path::kMyFolderRoot) || Path::isInArea(*key, Path::kShareFolderRoot)))
        return std::nullopt;
    return key;
}

std::string notAFolder(const std::string& argument)
{
    return "\"" + argument + "\" is not a folder key (it begins with /FOLDER or /SHAREFOLDER)";
}

std::string notAPath(const std::string& argument)
{
    return "\"" + argument + "\" is not a remote path (it begins with /FOLDER, /SHAREFOLDER, /FILE or /SHAREFILE)";
}

// Into a shared folder the others' right to edit is the user's choice; elsewhere it is granted.
bool othersMayEdit(const std::string& destinationKey)
{
    // Outside a shared folder this answers true without a question. A caller that must tell
    // "granted" from "not asked" has to test isShared() itself, as put() does.
    if (!RemotePath::isShared(destinationKey))
        return true;
    return QuestionView::askYesNo(L("can_other_edit_message"), "", L("alert_yes"), L("alert_no"));
}

// A record without a display name gives an empty string, so callers can join the result to a path
// or message without a test.
std::string displayNameOf(const fileInformation& record) { return record.displayName.value_or(""); }

// A transfer that left items out: every item on standard error and in the JSON document.
CliReport missingReport(int result, const MissingItems& missing, const std::string& verb)
{
    // With nothing listed as missing, the report is a plain failure with the result code and no
    // item list.
    CliReport report = CliReport::failure(result);
    if (missing.empty())
        return report;
    // Reads "1 item was not uploaded:" for one item and "3 items were not uploaded:" for three;
    // verb is the participle that the caller passes in.
    std::string text = std::to_string(missing.size()) + (missing.size() == 1 ? " item was" : " items were") + " not " +
                       verb + ":";
    json items = json::array();
    for (const MissingItem& item : missing) {
        text += "\n  " + item.describe();
        items.push_back(json{{"path", item.path}, {"code", item.code}, {"reason", item.reason}});
    }
    report.message = text;
    report.data = json{{"missing", items}};
    return report;
}

// The size of one ranged read of a download, as the engine's configuration has it.
std::uint64_t downloadPieceSize()
{
    const auto config = AppDataManager::shardAppDataManager().storageConfig();
    // Without a configuration, or with a configured size of 0, 1048576 bytes (1 MiB) is taken.
    // get() compares file sizes with this value, and a 0 would make every file that is not empty
    // count as larger than one piece.
    return config && config->maxDownloadSize > 0 ? config->maxDownloadSize : 1048576;
}

} // namespace

CliCommands::CliCommands(CliSession& session, CliConfiguration& configuration, const CliOptions& options)
    : session_(session), configuration_(configuration), options_(options)
{
}

CliReport CliCommands::run()
{
    const CliCommandSpec* spec = CliCommandTable::find(options_.command);
    // The entry for help has no handler, so the null test is needed even for a name that was
    // found; calling it would crash.
    if (!spec || !spec->run)
        return CliReport::usage("unknown command \"" + options_.command + "\"");
    return spec->run(*this);
}

// Sends no request of its own. The table marks login as signing in, so by now the configuration
// holds what the sign-in brought back.
CliReport CliCommands::login()
{
    CliReport report;
    const std::string name = configuration_.fullName();
    const std::string used = configuration_.usedSpaceSize();
    const std::string quota = configuration_.spaceSize();
    // Without a full name the user name stands in for it, so it then shows twice: "signed in as
    // ann (ann@CODE)".
    report.lines.push_back("signed in as " + (name.empty() ? configuration_.userName() : name) + " (" +
                           configuration_.userName() + "@" + configuration_.companyCode() + ")");
    // The server sends byte counts; people read them as sizes.
    auto size = [](const std::string& bytes) -> std::string {
        // std::stoll throws on text that is no number or is too large. Only digits, at most 18 of
        // them, get through, and any such number fits in 64 bits, whose largest signed value has
        // 19 digits. An empty value shows as "-", anything else unreadable as it came.
        if (bytes.empty() || bytes.find_first_not_of("0123456789") != std::string::npos || bytes.size() > 18)
            return bytes.empty() ? "-" : bytes;
        return AppDataManager::formatFileSize(std::stoll(bytes));
    };
    report.lines.push_back("storage used " + size(used) + " of " + size(quota));
    // The JSON document takes the byte counts as sent, not the rounded sizes of the text lines, so
    // that a program can calculate with them.
    report.data = json{{"company", configuration_.companyCode()},
                       {"user", configuration_.userName()},
                       {"fullName", name},
                       {"usedSpace", CliJson::number(used)},
                       {"quota", CliJson::number(quota)}};
    return report;
}

CliReport CliCommands::ls()
{
    // The default is put in before the check, so it passes through folderKey() like a typed
    // argument.
    const std::string argument = options_.arguments.empty() ? "/FOLDER" : options_.arguments[0];
    auto key = folderKey(argument);
    if (!key)
        return CliReport::usage(notAFolder(argument));
    FileInfoList children;
    const int result = session_.list(CliSession::folderRecord(*key), children);
    if (result != ResultCode::Success)
        return CliReport::failure(result);
    // Only the output asked for is made: the document of a large folder costs more than its listing.
    CliReport report;
    if (options_.json) {
        json items = json::array();
        for (const auto& child : children)
            items.push_back(recordJson(*child));
        // Moving the array spares a copy of every record, which counts in a large folder. items is
        // not to be used after this.
        report.data = json{{"folder", *key}, {"items", std::move(items)}};
        return report;
    }
    report.lines.reserve(children.size());
    for (const auto& child : children)
        report.lines.push_back(recordLine(*child, displayNameOf(*child)));
    return report;
}

// Settles the local target first, then resolves the remote item and starts either a folder
// download or a download of one file. Both routes end by setting the same done flag, so the wait,
// the failure report and the success report below serve both.
CliReport CliCommands::get()
{
    const std::string& remote = options_.arguments[0];
    auto key = RemotePath::normalise(remote);
    if (!key)
        return CliReport::usage(notAPath(remote));
    // "cat REMOTE" and "get REMOTE -": the content goes to standard output, where nothing else may.
    const bool toStandardOutput = options_.command == "cat" ||
                                  (options_.arguments.size() > 1 && options_.arguments[1] == "-");
    // Both outputs would go to the same stream, and a reader could not tell the document from the
    // content. This is refused before anything is created or requested.
    if (toStandardOutput && options_.json)
        return CliReport::usage("--json cannot share standard output with the file's content");
    // Lives at method level because its file is the download target and is read again after the
    // wait. Whether it is set also tells the code below that the content goes to standard output.
    std::optional<StandardStreamFile> stream;
    if (toStandardOutput) {
        stream.emplace("content");
        if (!stream->ok())
            return CliReport::failure(ResultCode::Failure, "no temporary folder for the download could be made");
    }
    // The target is the temporary file for standard output, else the second argument, else the
    // current folder.
    const fs::path local = stream                          ? stream->path()
                           : options_.arguments.size() > 1 ? fs::path(options_.arguments[1])
                                                           : fs::current_path();

    ResolvedItem item = session_.resolveForGet(*key);
    // The record may be used only after this test, since the reference below reads it without one.
    if (item.result != ResultCode::Success)
        return CliReport::failure(item.result);
    const FileInfoPtr& record = item.record;
    if (stream && record->isFolder())
        return CliReport::usage("a folder cannot be written to standard output: " + *key);

    std::error_code ec;
    // With the error_code form a path that does not exist gives false and does not throw. False
    // therefore covers both "does not exist yet" and "is a file".
    const bool intoFolder = fs::is_directory(local, ec);
    // Held by a shared pointer because the folder downloads take it along and add their commands
    // to it.
    auto progress = std::make_shared<TransferCommandList>();
    int result = 0;
    bool done = false;
    MissingItems missing;
    auto finish = [&](int code) {
        result = code;
        done = true;
    };
    // The list of missing items is stored before finish() raises done, so it is complete when the
    // wait ends.
    auto finishFolder = [&](int code, const MissingItems& left) {
        missing = left;
        finish(code);
    };
    std::vector<std::string> written;

    if (record->isFolder()) {
        if (intoFolder) // as a new folder under the item's own name; 5 when it exists already
            StorageServiceLogic::downloadItemsToPath({record}, local.string(), progress, {}, finishFolder);
        else
            StorageServiceLogic::downloadFolderToPath(local.string(), record->uk.value_or(*key), progress, {},
                                                      finishFolder);
        // Repeats the choice above for the report. Getting /FOLDER/a into an existing folder out
        // gives out/a; if out does not exist, the downloaded folder becomes out itself.
        written.push_back(intoFolder ? (local / displayNameOf(*record)).string() : local.string());
    } else {
        fs::path target = local;
        if (intoFolder) {
            // A name from the server never leaves the chosen folder.
            auto safe = Path::safeLocalPath(local.string(), displayNameOf(*record));
            if (!safe)
                return CliReport::failure(ResultCode::Failure, "the server's name \"" + displayNameOf(*record) +
                                                                   "\" is not a safe local name");
            target = *safe;
        } else if (!fs::is_directory(local.parent_path().empty() ? fs::path(".") : local.parent_path(), ec)) {
            // A bare name such as a.txt has an empty parent path, which would not count as a
            // folder, so "." is tested in its place. A missing parent folder is reported here and
            // not created.
            return CliReport::failure(ResultCode::Failure, "the folder of " + local.string() + " does not exist");
        }
        // Asked before the request starts, so an answer of no leaves the existing file untouched
        // and transfers nothing.
        if (fs::exists(target, ec) && !QuestionView::askYesNo(L("message_cli_replace_local_file"), target.string(),
                                                              L("alert_yes"), L("alert_no")))
            return CliReport::failure(ResultCode::Conflict, L("message_cli_local_file_kept"));
        // A file on standard output goes through a temporary folder, where nothing is left to resume.
        // A file of one piece has nothing to resume either, so only a larger one pays for listing its
        // folder to learn the version stamp that a later run resumes against.
        if (!stream && !record->timestamp && record->fileSize > downloadPieceSize())
            session_.takeListedStamp(*key, *record);
        auto command = StorageServiceLogic::downloadFile(makeBytes(), record->uk.value_or(""), record->fileSize,
                                                         record->timestamp, target.string(), finish);
        // No command object means that there is no transfer to show; the result still arrives
        // through finish.
        if (command)
            progress->add(command, {});
        written.push_back(target.string());
    }
    session_.wait([&] { return done; }, "get " + displayNameOf(*record), *progress);
    // The list may be shared with the folder download, so observing is ended here explicitly and
    // not left to the end of this method's own pointer.
    progress->stopObserving();
    if (result != ResultCode::Success)
        return missingReport(result, missing, "downloaded");
    CliReport report;
    // The temporary file is copied out only after the whole download succeeded, so a failed
    // transfer writes no partial content to standard output. The report stays empty, because the
    // content is the output.
    if (stream) {
        if (auto problem = stream->copyToStandardOutput())
            return CliReport::failure(ResultCode::Failure, *problem);
        return report;
    }
    for (const auto& path : written)
        report.notes.push_back("downloaded " + *key + " to " + path);
    // Each route that gets this far has added exactly one path, so front() is valid.
    report.data = json{{"remote", *key}, {"local", written.front()}, {"kind", record->isFolder() ? "folder" : "file"}};
    return report;
}

// Runs in a fixed order: check the arguments, store standard input, plan the local items, list the
// destination, settle name conflicts, and only then upload. A failure in any step before the
// upload leaves the server's files as they were.
CliReport CliCommands::put()
{
    // The last argument is always the destination and all others are sources, so "put a b
    // /FOLDER/x" uploads a and b.
    const std::string& destinationArgument = options_.arguments.back();
    auto destination = folderKey(destinationArgument);
    if (!destination)
        return CliReport::usage(notAFolder(destinationArgument));
    if (!Path::fileAreaKey(*destination))
        return CliReport::usage(notAFolder(destinationArgument));

    // "-" is standard input, kept in a file under the name that --name gives.
    const auto sources = std::vector<std::string>(options_.arguments.begin(), options_.arguments.end() - 1);
    const auto dashes = std::count(sources.begin(), sources.end(), "-");
    // These four tests stand before the first read of standard input. A wrong combination is thus
    // reported at once and does not first consume a long stream.
    if (dashes > 1)
        return CliReport::usage("standard input (-) can be uploaded once");
    if (dashes == 1 && !options_.name)
        return CliReport::usage("put - wants --name NAME, the name of the new file");
    if (dashes == 0 && options_.name)
        return CliReport::usage("--name names standard input (-), which is not among the files");
    if (dashes == 1 && options_.passwordFromStandardInput)
        return CliReport::usage("--password-stdin and put - both read standard input");
    std::optional<StandardStreamFile> stream;
    if (dashes == 1) {
        // The name is checked before it is used for the temporary file, since that file is created
        // under it.
        if (auto problem = Path::fileNameProblem(*options_.name))
            return CliReport::usage("\"" + *options_.name + "\": " + L(*problem));
        stream.emplace(*options_.name);
        if (!stream->ok())
            return CliReport::failure(ResultCode::Failure, "no temporary folder for standard input could be made");
        if (auto problem = stream->fillFromStandardInput())
            return CliReport::failure(ResultCode::Failure, *problem);
    }

    // Every local item is checked before anything is sent, so a typo uploads nothing.
    std::vector<std::string> locals;
    // From here on standard input is an ordinary local file to the planner; only the report turns
    // its path back into "-".
    for (const std::string& source : sources)
        locals.push_back(source == "-" ? stream->path().string() : source);
    UploadPlan plan = UploadPlanner::plan(locals, *destination);
    if (!plan.absent.empty())
        return CliReport::failure(ResultCode::Failure, "no such local file or folder: " + plan.absent.front().path);
    // A skipped link is an error only if the user named it as an argument. One met inside a folder
    // tree does not stop the upload here. The comparison is by exact text, so it relies on the
    // plan keeping argument paths as they were given.
    for (const MissingItem& link : plan.skippedLinks)
        if (std::find(locals.begin(), locals.end(), link.path) != locals.end())
            return CliReport::failure(ResultCode::Failure,
                                      "not a regular file or folder (links are not followed): " + link.path);
    if (plan.sources().empty())
        return missingReport(ResultCode::Failure, plan.leftOut(), "uploaded");
    // The destination must exist. An item whose name is there already is replaced, kept both
    // under a free name, or left out, as the user answers (or --keep-both says).
    FileInfoList existing;
    if (const int listed = session_.list(CliSession::folderRecord(*destination), existing);
        listed != ResultCode::Success)
        return CliReport::failure(listed);
    // Changes the plan itself: it can give a source a new name or mark it as left out. It has to
    // run before the list below is made, which reads both.
    UploadNameConflicts::settle(plan, existing, options_.keepBoth);
    // Made before the upload from the settled plan, then used for the confirmations and the JSON
    // document after it succeeded. The temporary path of standard input is shown as "-", as the
    // user typed it.
    json sent = json::array();
    for (const UploadSource& source : plan.sources())
        if (!source.leftOut)
            sent.push_back(json{
                {"local", stream && source.localPath == stream->path().string() ? std::string("-") : source.localPath},
                {"remote", *destination + "/" + source.name},
                {"kind", source.isFolder ? "folder" : "file"}});
    // Every source was left out when the conflicts were settled, so no upload is started.
    if (sent.empty())
        return CliReport::failure(ResultCode::Conflict);
    // Only a shared folder asks whether others may edit the new files; anywhere else nobody is
    // asked, and the files stay the user's own ("0").
    const std::optional<std::string> editpermission = RemotePath::isShared(*destination) && othersMayEdit(*destination)
                                                          ? std::optional<std::string>("1")
                                                          : std::nullopt;

    int result = 0;
    bool done = false;
    MissingItems missing;
    // The callback gives one result for the whole plan, not one per file, together with the items
    // that were left behind.
    const StorageServiceLogic::CommandList commands = StorageServiceLogic::uploadPlan(
        plan, editpermission, [&](int code, const MissingItems& left) {
            result = code;
            missing = left;
            done = true;
        });
    // The commands are collected only to show progress; the outcome comes through the callback
    // alone.
    TransferCommandList transfer;
    for (const auto& command : commands)
        transfer.add(command, {});
    session_.wait([&] { return done; }, "put", transfer);
    if (result != ResultCode::Success) {
        if (!missing.empty())
            return missingReport(result, missing, "uploaded");
        // A cancelled upload gets no message from here, while any other code gets the general
        // failure text followed by the text for that code.
        return CliReport::failure(
            result, result == ResultCode::Cancelled
                        ? std::nullopt
                        : std::optional(L("download_file_failed") + " " + CliMessages::forResult(result)));
    }
    CliReport report;
    for (const auto& item : sent)
        report.notes.push_back("uploaded " + item["local"].get<std::string>() + " to " +
                               item["remote"].get<std::string>());
    report.data = json{{"folder", *destination}, {"items", sent}};
    return report;
}

CliReport CliCommands::mkdir()
{
    const std::string& argument = options_.arguments[0];
    auto key = folderKey(argument);
    // The key is split into parent and last name. One that cannot be split names no folder to make
    // and gets the same usage error.
    auto parts = key ? RemotePath::split(*key) : std::nullopt;
    if (!parts)
        return CliReport::usage(notAFolder(argument));
    if (auto problem = Path::fileNameProblem(parts->name))
        return CliReport::usage("\"" + parts->name + "\": " + L(*problem));
    const std::string newKey = parts->parentFolder + "/" + parts->name;
    // Only the last name has been checked at this point; makeFolderTree() checks the names above
    // it as well.
    if (options_.parents)
        return makeFolderTree(newKey);
    // Nothing is listed beforehand, so a missing parent or a name already in use shows only in the
    // result code of the request.
    if (const int result = makeOneFolder(newKey); result != ResultCode::Success)
        return CliReport::failure(result);
    CliReport report;
    report.notes.push_back("made " + newKey);
    report.data = json{{"folder", newKey}, {"made", json::array({newKey})}};
    return report;
}

// Turns the request with its callback into a plain call that returns the result code, for mkdir()
// and for each level of makeFolderTree().
int CliCommands::makeOneFolder(const std::string& key)
{
    int result = 0;
    bool done = false;
    // If the key has no URL form, it is sent as it is.
    StorageServiceLogic::makeFolder(Path::urlPathFromPath(key).value_or(key), [&](int code) {
        result = code;
        done = true;
    });
    session_.wait([&] { return done; });
    return result;
}

// Walks down from the root and lists each level until one is missing, then only makes folders. For
// /FOLDER/a/b/c with a present, it lists /FOLDER and /FOLDER/a, finds no b, and makes b and c: two
// listings, two requests to make a folder.
CliReport CliCommands::makeFolderTree(const std::string& key)
{
    // The folders below the root, each checked before anything is made.
    const std::string root = key.rfind("/SHAREFOLDER", 0) == 0 ? "/SHAREFOLDER" : "/FOLDER";
    std::vector<std::string> names;
    // Takes one name per round. From "/a/b" the leading slash goes, "a" is stored and "/b"
    // remains; then "b" is stored and the empty rest ends the loop. The key has to begin with the
    // root, or substr would cut in the wrong place.
    for (std::string rest = key.substr(root.size()); !rest.empty();) {
        rest.erase(0, 1);
        const std::size_t slash = rest.find('/');
        names.push_back(rest.substr(0, slash));
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    for (const std::string& name : names)
        if (auto problem = Path::fileNameProblem(name))
            return CliReport::usage("\"" + name + "\": " + L(*problem));

    CliReport report;
    json made = json::array();
    std::string current = root;
    bool listing = true; // once a folder was made, the ones below it cannot exist yet
    for (const std::string& name : names) {
        const std::string next = current + "/" + name;
        if (listing) {
            FileInfoList children;
            if (const int listed = session_.list(CliSession::folderRecord(current), children);
                listed != ResultCode::Success)
                return CliReport::failure(listed);
            if (const FileInfoPtr existing = CliSession::findByName(children, name)) {
                // A file of that name blocks the path, since nothing can be made below it.
                if (!existing->isFolder())
                    return CliReport::failure(ResultCode::Conflict, next + " exists and is a file");
                // A folder that exists already is passed over and not entered in made. If the
                // whole path exists, the command succeeds with an empty made list and no note.
                current = next;
                continue;
            }
        }
        if (const int result = makeOneFolder(next); result != ResultCode::Success) {
            // Folders made in earlier rounds are not removed again. The document names them so
            // that a caller can see how far the command came.
            CliReport failed = CliReport::failure(result);
            failed.data = json{{"folder", key}, {"made", made}};
            return failed;
        }
        listing = false;
        made.push_back(next);
        report.notes.push_back("made " + next);
        current = next;
    }
    report.data = json{{"folder", key}, {"made", made}};
    return report;
}

CliReport CliCommands::rm()
{
    const std::string& argument = options_.arguments[0];
    auto key = RemotePath::normalise(argument);
    if (!key)
        return CliReport::usage(notAPath(argument));
    // Stands before any request, so not even --yes can send the deletion of a whole storage area.
    if (RemotePath::isStorageRoot(*key))
        return CliReport::usage("the storage roots cannot be deleted");
    ResolvedItem item = session_.resolve(*key);
    if (item.result != ResultCode::Success)
        return CliReport::failure(item.result);
    // A folder takes everything below it along, so it is asked first; without a terminal the
    // question keeps the folder, and only --yes deletes it.
    if (item.record->isFolder() &&
        !QuestionView::askYesNo(
            CliMessages::textOr("message_cli_delete_folder", "Delete the folder and everything in it?"), *key,
            L("alert_yes"), L("alert_no")))
        return CliReport::failure(ResultCode::Cancelled, "not deleted: " + *key +
                                                             " (a folder goes only when the "
                                                             "question is answered yes, or with --yes)");
    int result = 0;
    bool done = false;
    auto finish = [&](int code) {
        result = code;
        done = true;
    };
    // A folder is deleted through its record, a file through its key alone; finish serves both.
    if (item.record->isFolder())
        StorageServiceLogic::deleteFolder(item.record, finish);
    else
        StorageServiceLogic::deleteFile(item.record->uk.value_or(""), finish);
    session_.wait([&] { return done; });
    if (result != ResultCode::Success)
        return CliReport::failure(result);
    CliReport report;
    report.notes.push_back("deleted " + *key);
    report.data = json{{"deleted", *key}, {"kind", item.record->isFolder() ? "folder" : "file"}};
    return report;
}

// mv and cp differ only in the request that is sent and in the verb of the confirmation; all
// checks are shared.
CliReport CliCommands::moveOrCopy(bool move)
{
    const std::string& sourceArgument = options_.arguments[0];
    const std::string& destinationArgument = options_.arguments[1];
    auto source = RemotePath::normalise(sourceArgument);
    if (!source || RemotePath::isStorageRoot(*source))
        return CliReport::usage(notAPath(sourceArgument));
    auto destination = folderKey(destinationArgument);
    if (!destination)
        return CliReport::usage(notAFolder(destinationArgument));
    // Resolved before the question about editing, so a mistyped source fails without asking the
    // user anything.
    ResolvedItem item = session_.resolve(*source);
    if (item.result != ResultCode::Success)
        return CliReport::failure(item.result);
    // The flag is 1 for a destination outside the shared folders; in a shared folder it follows
    // the user's answer.
    const std::int32_t accessFlag = othersMayEdit(*destination) ? 1 : 0;
    int result = 0;
    bool done = false;
    auto finish = [&](int code) {
        result = code;
        done = true;
    };
    const std::string name = displayNameOf(*item.record);
    if (move)
        StorageServiceLogic::moveFile(*destination, item.record->uk.value_or(""), name, accessFlag, finish);
    else
        StorageServiceLogic::copyFile(*destination, item.record->uk.value_or(""), name, accessFlag, finish);
    session_.wait([&] { return done; });
    if (result != ResultCode::Success)
        return CliReport::failure(result);
    CliReport report;
    report.notes.push_back(std::string(move ? "moved " : "copied ") + *source + " to " + *destination);
    // The new path is put together here from the folder and the item's own name: a.txt moved into
    // /FOLDER/b is reported as /FOLDER/b/a.txt.
    report.data = json{{"source", *source}, {"destination", *destination + "/" + name}};
    return report;
}

CliReport CliCommands::rename()
{
    const std::string& argument = options_.arguments[0];
    // A copy, because the extension may be appended below.
    std::string newName = options_.arguments[1];
    auto key = RemotePath::normalise(argument);
    if (!key || RemotePath::isStorageRoot(*key))
        return CliReport::usage(notAPath(argument));
    // Tests the name as typed, before an extension is added to it.
    if (auto problem = Path::fileNameProblem(newName))
        return CliReport::usage("\"" + newName + "\": " + L(*problem));
    ResolvedItem item = session_.resolve(*key);
    if (item.result != ResultCode::Success)
        return CliReport::failure(item.result);
    const FileInfoPtr& record = item.record;
    const bool isFolder = record->isFolder();
    // A file keeps its type: a new name with another extension gets the old one appended.
    if (!isFolder) {
        // Renaming report.pdf to notes gives notes.pdf, to notes.txt gives notes.txt.pdf, and to
        // other.pdf leaves the new name as typed. A file without an extension takes any new name.
        const std::string oldExtension = RemotePath::extensionOf(displayNameOf(*record));
        if (!oldExtension.empty() && RemotePath::extensionOf(newName) != oldExtension)
            newName += "." + oldExtension;
    }
    std::string parentKey = item.parentKey;
    // For a folder the parent is cut from its own key at the last slash: /FOLDER/a/b gives
    // /FOLDER/a. A file uses the parent key found when it was resolved.
    if (isFolder) {
        const std::string uk = record->uk.value_or(*key);
        parentKey = uk.substr(0, uk.rfind('/'));
    }
    // The request wants the full new path, not only the new name.
    const std::string newPath = parentKey + "/" + newName;
    int result = 0;
    bool done = false;
    StorageServiceLogic::renameFile(newPath, record->uk.value_or(""), isFolder, [&](int code) {
        result = code;
        done = true;
    });
    session_.wait([&] { return done; });
    if (result != ResultCode::Success)
        return CliReport::failure(result);
    CliReport report;
    report.notes.push_back("renamed " + *key + " to " + newName);
    report.data = json{{"source", *key}, {"name", newName}, {"path", item.parentKey + "/" + newName}};
    return report;
}

CliReport CliCommands::search()
{
    const std::string& argument = options_.arguments[0];
    auto key = folderKey(argument);
    if (!key)
        return CliReport::usage(notAFolder(argument));
    int result = 0;
    bool done = false;
    FileInfoListPtr hits;
    // The flag means "by file name", so it is the reverse of the --author option.
    StorageServiceLogic::searchFolder(*key, options_.arguments[1], !options_.byAuthor,
                                      [&](int code, FileInfoListPtr files) {
                                          result = code;
                                          hits = std::move(files);
                                          done = true;
                                      });
    session_.wait([&] { return done; });
    if (result != ResultCode::Success)
        return CliReport::failure(result);
    CliReport report;
    json items = json::array();
    // A successful search may come without a list; it is then reported as no hits and not as a
    // failure.
    if (hits) {
        for (const auto& hit : *hits) {
            // Hits can come from different folders below the one searched, so the full path stands
            // in the name column, and the bare name only if there is no path.
            report.lines.push_back(recordLine(*hit, textOr(hit->fullPath, displayNameOf(*hit))));
            items.push_back(recordJson(*hit));
        }
    }
    report.data = json{{"folder", *key},
                       {"text", options_.arguments[1]},
                       {"by", options_.byAuthor ? "author" : "name"},
                       {"items", items}};
    return report;
}

// Serves lock and unlock; lockIt says which, both in the request and in the report.
CliReport CliCommands::lock(bool lockIt)
{
    const std::string& argument = options_.arguments[0];
    auto key = RemotePath::normalise(argument);
    if (!key || RemotePath::isStorageRoot(*key))
        return CliReport::usage(notAPath(argument));
    ResolvedItem item = session_.resolve(*key);
    if (item.result != ResultCode::Success)
        return CliReport::failure(item.result);
    // Whether the item is a folder is known only from its record, so this usage error comes after
    // the item was resolved.
    if (item.record->isFolder())
        return CliReport::usage("only files can be locked: " + *key);
    int result = 0;
    bool done = false;
    std::shared_ptr<FileLockError> conflict;
    StorageServiceLogic::lockFile(item.record, lockIt, [&](int code, std::shared_ptr<FileLockError> error) {
        result = code;
        conflict = std::move(error);
        done = true;
    });
    session_.wait([&] { return done; });
    if (result != ResultCode::Success) {
        CliReport report = CliReport::failure(result);
        // If the answer says who holds the lock, the document names the user, so that a script can
        // tell a lock by someone else from other failures.
        if (conflict)
            report.data = json{{"conflict",
                                {{"type", conflict->type},
                                 {"lockingUserId", textOrNull(conflict->lockingUserID)},
                                 {"lockingUserName", textOrNull(conflict->lockingUserName)}}}};
        return report;
    }
    CliReport report;
    report.notes.push_back(std::string(lockIt ? "locked " : "unlocked ") + *key);
    report.data = json{{"file", *key}, {"locked", lockIt}};
    return report;
}

CliReport CliCommands::share()
{
    const std::string& argument = options_.arguments[0];
    auto key = RemotePath::normalise(argument);
    if (!key || RemotePath::isStorageRoot(*key))
        return CliReport::usage(notAPath(argument));
    // A value from the command line goes before the configured default. Both pass the same range
    // tests, so a default outside 1 to the maximum is refused too, with the message that names the
    // option.
    const std::int64_t days = options_.days.value_or(static_cast<int>(configuration_.webPublishInitDay()));
    const std::int64_t count = options_.count.value_or(static_cast<int>(configuration_.webPublishInitCount()));
    if (days < 1 || days > configuration_.webPublishMaxDay())
        return CliReport::usage("--days must be from 1 to " + std::to_string(configuration_.webPublishMaxDay()));
    if (count < 1 || count > configuration_.webPublishMaxCount())
        return CliReport::usage("--count must be from 1 to " + std::to_string(configuration_.webPublishMaxCount()));
    ResolvedItem item = session_.resolve(*key);
    if (item.result != ResultCode::Success)
        return CliReport::failure(item.result);
    if (item.record->isFolder())
        return CliReport::usage("only files can be published: " + *key);
    int result = 0;
    bool done = false;
    OptionDictionary values;
    // The tests above have ruled out values below 1, so the casts to unsigned cannot turn a
    // negative number into a huge one.
    StorageServiceLogic::publishFile(item.record->uk.value_or(""), static_cast<std::uint32_t>(days),
                                     static_cast<std::uint32_t>(count), true,
                                     [&](int code, const OptionDictionary& answer) {
                                         result = code;
                                         values = answer;
                                         done = true;
                                     });
    session_.wait([&] { return done; });
    if (result != ResultCode::Success)
        return CliReport::failure(result);
    // Tells an absent field from one with text, so that each use below can choose its own
    // substitute.
    auto value = [&](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end())
            return std::nullopt;
        return it->second.toText();
    };
    // The link is the one field that the command cannot do without, so its absence is a failure
    // even though the request succeeded.
    const auto downloadUrl = value("downloadUrl");
    if (!downloadUrl)
        return CliReport::failure(ResultCode::Failure, L("message_cli_publish_answer_unreadable"));
    // The two parts are joined without a separator, so the slash between them has to come from one
    // of them.
    const std::string link = configuration_.authenticationUrl() + *downloadUrl;
    CliReport report;
    report.lines.push_back("link: " + link);
    report.lines.push_back("password: " + value("downloadPassword").value_or("-"));
    report.lines.push_back("valid until: " + value("validDay").value_or("-"));
    // This is the count that was requested; it is not read from the answer.
    report.lines.push_back("downloads allowed: " + std::to_string(count));
    // A missing password is null here, where the text line shows "-".
    report.data = json{{"file", *key},
                       {"link", link},
                       {"password", textOrNull(value("downloadPassword"))},
                       {"days", days},
                       {"count", count}};
    CliJson::setDate(report.data, "validUntil", value("validDay"));
    return report;
}

CliReport CliCommands::passwd()
{
    // The current password is not asked here; it is already in the member when this command runs.
    const std::string& currentPassword = currentPassword_;
    std::optional<std::string> newPassword;
    // A value in the environment skips both prompts, so it is not confirmed by a second entry. A
    // variable that is set but empty also skips them and is stopped by the test for an empty
    // password below.
    if (const char* fromEnvironment = std::getenv("STOWRA_NEW_PASSWORD"))
        newPassword = fromEnvironment;
    if (!newPassword) {
        auto first = PasswordPrompt::ask("New password: ");
        if (!first)
            return CliReport::usage("no new password: set STOWRA_NEW_PASSWORD or run on a terminal");
        auto second = PasswordPrompt::ask("New password again: ");
        // A second prompt that gives nothing counts as a difference, so an aborted entry changes
        // nothing.
        if (!second || *second != *first)
            return CliReport::usage("the two new passwords differ; nothing was changed");
        newPassword = first;
    }
    if (newPassword->empty())
        return CliReport::usage("the new password is empty; nothing was changed");
    // The request below takes no passwords as arguments, so both have to be in the configuration
    // before it starts.
    configuration_.setPasswordChange(currentPassword, *newPassword);
    int result = 0;
    bool done = false;
    StorageServiceLogic::commonChangePassword([&](int code) {
        result = code;
        done = true;
    });
    session_.wait([&] { return done; });
    // Called before the test of the result, so the configuration learns the outcome after a
    // failure as well as after a success.
    configuration_.finishPasswordChange(result == ResultCode::Success);
    if (result != ResultCode::Success)
        return CliReport::failure(result);
    CliReport report;
    report.notes.push_back("password changed for " + configuration_.userName());
    report.data = json{{"user", configuration_.userName()}, {"changed", true}};
    return report;
}

// Works on the local configuration alone and sends no request; the table runs it without signing
// in.
CliReport CliCommands::deviceId()
{
    CliReport report;
    std::string identifier = configuration_.deviceID();
    if (options_.newDeviceId) {
        // Filled in when the new identifier cannot be stored; its reason becomes part of the
        // message.
        ErrorValue failure;
        auto made = configuration_.makeNewDeviceID(failure);
        if (!made)
            return CliReport::failure(ResultCode::Failure,
                                      "the device identifier could not be stored: " + failure.reason);
        identifier = *made;
    }
    // Having no identifier is not a failure: the text says how to make one, and the document holds
    // null.
    if (identifier.empty()) {
        report.lines.push_back("no device identifier stored; make one with: stowra-cli device-id --new");
    } else {
        report.lines.push_back(identifier);
        if (options_.newDeviceId)
            report.lines.push_back(L("message_cli_device_id_stored"));
    }
    // created simply repeats the option. That is enough, because a failed attempt to store a new
    // identifier has returned above.
    report.data = json{{"deviceId", identifier.empty() ? json(nullptr) : json(identifier)},
                       {"created", options_.newDeviceId}};
    return report;
}

CliReport CliCommands::config()
{
    CliReport report;
    // Kept in a named variable because items() only refers to the object; looping over the items
    // of a temporary would read a destroyed one.
    json described = configuration_.describe();
    // Strings are printed without JSON quotes; other values are shown in their JSON form, such as
    // true or null.
    for (const auto& [name, value] : described.items())
        report.lines.push_back(name + ": " + (value.is_string() ? value.get<std::string>() : value.dump()));
    report.data = json{{"configuration", described}};
    return report;
}

} // namespace stowra
