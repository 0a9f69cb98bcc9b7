#include "operations/UploadNameConflicts.h"

#include <algorithm>
#include <filesystem>
#include <map>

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
    if (!path.has_filename())
        path = path.parent_path();
    return path.filename().string();
}

Answer ask(const std::string& messageKey, std::vector<std::string> buttonKeys, const std::vector<std::string>& names)
{
    QuestionContent question;
    question.messageText = L(messageKey);
    question.informativeText = LocalizedStrings::lines(names);
    for (const std::string& key : buttonKeys)
        question.buttonTitles.push_back(L(key));
    // The command line's --no leaves the items out, as the last button does.
    question.noButton = buttonKeys.size() - 1;
    const std::size_t chosen = std::min(QuestionView::ask(question), buttonKeys.size() - 1);
    if (buttonKeys[chosen] == "alert_replace")
        return Answer::Replace;
    return buttonKeys[chosen] == "alert_keep_both" ? Answer::KeepBoth : Answer::Skip;
}

} // namespace

std::string UploadNameConflicts::freeName(const std::string& name, bool isFolder, const std::set<std::string>& taken)
{
    std::string stem = name;
    std::string extension;
    const auto dot = name.rfind('.');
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

std::vector<std::string> UploadNameConflicts::settle(std::vector<OptionDictionary>& files,
                                                     std::vector<OptionDictionary>& folders,
                                                     const FileInfoList& existing, bool keepBoth)
{
    std::map<std::string, bool> present; // name -> is a folder
    for (const FileInfoPtr& record : existing)
        if (record && record->displayName)
            present[*record->displayName] = record->isFolder();
    std::set<std::string> taken;
    for (const auto& [name, folder] : present)
        taken.insert(name);
    for (const auto* entries : {&files, &folders})
        for (const OptionDictionary& entry : *entries)
            taken.insert(localNameOf(entry));

    // Each conflicting entry, split by the answers it may get.
    struct Conflict {
        std::vector<OptionDictionary>* list;
        std::size_t index;
        bool isFolder;
    };
    std::vector<Conflict> replaceable;
    std::vector<Conflict> renameOnly;
    std::vector<std::string> replaceableNames;
    std::vector<std::string> renameOnlyNames;
    for (auto* entries : {&files, &folders})
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const bool isFolder = entries == &folders;
            auto found = present.find(localNameOf((*entries)[i]));
            if (found == present.end())
                continue;
            const bool canReplace = !isFolder && !found->second;
            (canReplace ? replaceable : renameOnly).push_back({entries, i, isFolder});
            (canReplace ? replaceableNames : renameOnlyNames).push_back(found->first);
        }

    Answer forFiles = Answer::KeepBoth;
    Answer forOthers = Answer::KeepBoth;
    if (!keepBoth && !replaceable.empty())
        forFiles = ask("message_question_file_exist_replace_or_keep",
                       {"alert_replace", "alert_keep_both", "alert_skip"}, replaceableNames);
    if (!keepBoth && !renameOnly.empty())
        forOthers = ask("message_question_folder_exist_keep_both", {"alert_keep_both", "alert_skip"}, renameOnlyNames);

    std::set<const OptionDictionary*> skipped;
    auto apply = [&](const std::vector<Conflict>& conflicts, Answer answer) {
        for (const Conflict& conflict : conflicts) {
            OptionDictionary& entry = (*conflict.list)[conflict.index];
            if (answer == Answer::Skip) {
                skipped.insert(&entry);
            } else if (answer == Answer::KeepBoth) {
                const std::string name = freeName(localNameOf(entry), conflict.isFolder, taken);
                taken.insert(name);
                entry["name"] = name;
            }
        }
    };
    apply(replaceable, forFiles);
    apply(renameOnly, forOthers);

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

} // namespace stowra
