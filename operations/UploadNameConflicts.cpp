/*
 * Settles name clashes before an upload starts. Both settle overloads hand settleEntries a
 * callback that classifies each entry; it collects the clashes by kind, asks at most one question
 * per kind, then renames or drops entries. The list overload leaves the outcome in the caller's
 * lists, while the plan overload works on temporary entries that carry their source index and
 * writes renames and omissions back to the plan. With keepBoth set nothing is asked and each
 * clashing entry gets a free name.
 */
#include "operations/UploadNameConflicts.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "platform/LocalizedStrings.h"
#include "platform/QuestionView.h"

namespace stowra {
namespace {

enum class Answer { Replace, KeepBoth, Skip };

std::string localPathOf(const OptionDictionary& entry)
{
    auto it = entry.find("filePath");
    return it == entry.end() ? std::string() : it->second.toText();
}

std::string localNameOf(const OptionDictionary& entry)
{
    std::filesystem::path path(localPathOf(entry));
    // A path that ends in a slash has no filename part: "/a/photos/" yields "photos" through its
    // parent.
    if (!path.has_filename())
        path = path.parent_path();
    return path.filename().string();
}

// The answer is read from the key of the chosen button, since the position differs between
// questions: the first button is replace in one and keep both in the others. buttonKeys must not
// be empty, as the last index is its size less one.
Answer ask(const std::string& messageKey, std::vector<std::string> buttonKeys, const std::vector<std::string>& names)
{
    QuestionContent question;
    question.messageText = L(messageKey);
    question.informativeText = LocalizedStrings::lines(names);
    for (const std::string& key : buttonKeys)
        question.buttonTitles.push_back(L(key));
    // The command line's --no leaves the items out, as the last button does.
    question.noButton = buttonKeys.size() - 1;
    // An index past the end counts as the last button, which is skip in each question asked here.
    const std::size_t chosen = std::min(QuestionView::ask(question), buttonKeys.size() - 1);
    if (buttonKeys[chosen] == "alert_replace")
        return Answer::Replace;
    return buttonKeys[chosen] == "alert_keep_both" ? Answer::KeepBoth : Answer::Skip;
}

} // namespace

// Counts up from 2 until a name is not in taken: "a.txt" becomes "a (2).txt", or "a (3).txt" when
// that is in use too. The caller must add the result to taken before asking for another.
std::string UploadNameConflicts::freeName(const std::string& name, bool isFolder, const std::set<std::string>& taken)
{
    std::string stem = name;
    std::string extension;
    const auto dot = name.rfind('.');
    // Only a file's last extension is kept apart, so "a.tar.gz" gives "a.tar (2).gz". A folder
    // "v1.2" gives "v1.2 (2)", and a leading dot starts no extension: ".profile" gives ".profile
    // (2)".
    if (!isFolder && dot != std::string::npos && dot > 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    for (unsigned number = 2;; ++number) {
        std::string candidate = stem + " (" + std::to_string(number) + ")" + extension;
        if (!taken.count(candidate))
            return candidate;
    }
}

namespace {

// What an entry meets: an item of that name in the destination, which it may replace or not, or
// another item of the same upload.
struct Meeting {
    // The values index the arrays of conflicts, names and answers in settleEntries, so a new kind
    // needs those arrays enlarged.
    enum Kind { Replaceable, RenameOnly, SameUpload };
    std::string name;
    Kind kind;
};
using MeetingOf = std::function<std::optional<Meeting>(const OptionDictionary& entry, bool isFolder)>;

// Asks about the entries that meet something (one question for those that may replace, one for
// the others in the destination, one for those named like another item of the upload), then names the kept-both entries ("name") and removes the skipped ones, whose
// local paths it returns. taken holds every name in use already.
std::vector<std::string> settleEntries(std::vector<OptionDictionary>& files, std::vector<OptionDictionary>& folders,
                                       std::set<std::string> taken, const MeetingOf& meetingOf, bool keepBoth)
{
    // The entries' own names are reserved first, so a new name cannot collide with another entry:
    // with "a.txt" in the destination, uploading "a.txt" and "a (2).txt" turns the first into "a
    // (3).txt".
    for (const auto* entries : {&files, &folders})
        for (const OptionDictionary& entry : *entries)
            taken.insert(localNameOf(entry));

    // Each conflicting entry, split by the answers it may get.
    struct Conflict {
        std::vector<OptionDictionary>* list;
        std::size_t index;
        bool isFolder;
    };
    std::vector<Conflict> conflicts[3];
    std::vector<std::string> names[3];
    for (auto* entries : {&files, &folders})
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const bool isFolder = entries == &folders;
            const std::optional<Meeting> met = meetingOf((*entries)[i], isFolder);
            if (!met)
                continue;
            conflicts[met->kind].push_back({entries, i, isFolder});
            names[met->kind].push_back(met->name);
        }

    // Keep both stands unless a question is asked; for a kind without conflicts it has nothing to
    // act on.
    Answer answers[3] = {Answer::KeepBoth, Answer::KeepBoth, Answer::KeepBoth};
    if (!keepBoth && !conflicts[Meeting::Replaceable].empty())
        answers[Meeting::Replaceable] = ask("message_question_file_exist_replace_or_keep",
                                            {"alert_replace", "alert_keep_both", "alert_skip"},
                                            names[Meeting::Replaceable]);
    if (!keepBoth && !conflicts[Meeting::RenameOnly].empty())
        answers[Meeting::RenameOnly] = ask("message_question_folder_exist_keep_both", {"alert_keep_both", "alert_skip"},
                                           names[Meeting::RenameOnly]);
    if (!keepBoth && !conflicts[Meeting::SameUpload].empty())
        answers[Meeting::SameUpload] = ask("message_question_same_name_keep_both", {"alert_keep_both", "alert_skip"},
                                           names[Meeting::SameUpload]);

    // Skipped entries are known by their address, which holds because neither list changes size
    // until the kept entries are gathered below.
    std::set<const OptionDictionary*> skipped;
    // A replace answer changes nothing here: the entry stays in its list without a new name.
    auto apply = [&](const std::vector<Conflict>& conflicts, Answer answer) {
        for (const Conflict& conflict : conflicts) {
            OptionDictionary& entry = (*conflict.list)[conflict.index];
            if (answer == Answer::Skip) {
                skipped.insert(&entry);
            } else if (answer == Answer::KeepBoth) {
                const std::string name = UploadNameConflicts::freeName(localNameOf(entry), conflict.isFolder, taken);
                // Without this, two entries called "a.txt" would both become "a (2).txt".
                taken.insert(name);
                entry["name"] = name;
            }
        }
    };
    for (int kind : {Meeting::Replaceable, Meeting::RenameOnly, Meeting::SameUpload})
        apply(conflicts[kind], answers[kind]);

    std::vector<std::string> skippedPaths;
    for (auto* entries : {&files, &folders}) {
        std::vector<OptionDictionary> kept;
        for (const OptionDictionary& entry : *entries) {
            if (skipped.count(&entry))
                skippedPaths.push_back(localPathOf(entry));
            else
                kept.push_back(entry);
        }
        *entries = std::move(kept);
    }
    return skippedPaths;
}

// Names in the destination folder -> whether the item there is a folder.
std::map<std::string, bool> presentIn(const FileInfoList& existing)
{
    // Records that are null or have no display name are passed over; if a name occurs twice, the
    // later record decides whether it counts as a folder.
    std::map<std::string, bool> present;
    for (const FileInfoPtr& record : existing)
        if (record && record->displayName)
            present[*record->displayName] = record->isFolder();
    return present;
}

std::set<std::string> namesOf(const std::map<std::string, bool>& present)
{
    std::set<std::string> names;
    for (const auto& [name, folder] : present)
        names.insert(name);
    return names;
}

} // namespace

std::vector<std::string> UploadNameConflicts::settle(std::vector<OptionDictionary>& files,
                                                     std::vector<OptionDictionary>& folders,
                                                     const FileInfoList& existing, bool keepBoth)
{
    const std::map<std::string, bool> present = presentIn(existing);
    return settleEntries(
        files, folders, namesOf(present),
        [&](const OptionDictionary& entry, bool isFolder) -> std::optional<Meeting> {
            // The match is on the exact name, so names that differ only in case do not meet.
            auto found = present.find(localNameOf(entry));
            if (found == present.end())
                return std::nullopt;
            // A folder cannot be replaced, nor can a file replace a folder.
            return Meeting{found->first, !isFolder && !found->second ? Meeting::Replaceable : Meeting::RenameOnly};
        },
        keepBoth);
}

void UploadNameConflicts::settle(UploadPlan& plan, const FileInfoList& existing, bool keepBoth)
{
    std::vector<OptionDictionary> files;
    std::vector<OptionDictionary> folders;
    // The position in this list identifies a source throughout: it travels in the entry as
    // "source" and comes back as the argument of rename and leaveOut.
    const std::vector<UploadSource>& sources = plan.sources();
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (!sources[i].leftOut)
            (sources[i].isFolder ? folders : files)
                .push_back({{"filePath", sources[i].localPath}, {"source", static_cast<std::int64_t>(i)}});
    std::set<std::size_t> clashing;
    for (const UploadNameClash& clash : plan.clashes)
        clashing.insert(clash.source);

    const std::map<std::string, bool> present = presentIn(existing);
    // The returned paths are not needed, because skipped sources are found below by their absence
    // from the lists.
    settleEntries(
        files, folders, namesOf(present),
        [&](const OptionDictionary& entry, bool isFolder) -> std::optional<Meeting> {
            const std::string name = localNameOf(entry);
            // Two items of one upload cannot take one name: the later is kept both or skipped.
            if (clashing.count(static_cast<std::size_t>(entry.at("source").toInteger())))
                return Meeting{name, Meeting::SameUpload};
            auto found = present.find(name);
            if (found == present.end())
                return std::nullopt;
            return Meeting{found->first, !isFolder && !found->second ? Meeting::Replaceable : Meeting::RenameOnly};
        },
        keepBoth);

    std::set<std::size_t> kept;
    for (const auto* entries : {&files, &folders})
        for (const OptionDictionary& entry : *entries) {
            const auto source = static_cast<std::size_t>(entry.at("source").toInteger());
            kept.insert(source);
            // The entries were built without "name", so its presence means that settleEntries
            // chose a new one.
            if (auto name = entry.find("name"); name != entry.end())
                plan.rename(source, name->second.toText());
        }
    // Sources that were left out beforehand never became entries, so leaveOut is called for them
    // as well as for the skipped ones.
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (!kept.count(i))
            plan.leaveOut(i);
}

} // namespace stowra
