/*
 * Picks the searchable storages out of the side list, sends one request per storage and joins the
 * answers into a single Outcome. The callbacks share one state object: each answer fills its own
 * slot and lowers a counter, and the one that brings it to zero builds the outcome and calls done.
 * The counter is a plain integer, so this relies on the answers arriving on a single thread.
 */
#include "windows/EverywhereSearch.h"

#include <algorithm>
#include <memory>

#include "CloudService/records/Path.h"
#include "CloudService/records/ResultCode.h"
#include "operations/StorageServiceLogic.h"
#include "platform/LocalizedStrings.h"
#include "windows/LocalizedFormat.h"

namespace stowra {

std::vector<EverywhereSearch::Root> EverywhereSearch::roots(const std::vector<SiderGroup>& sider)
{
    std::vector<Root> found;
    for (const SiderGroup& group : sider)
        for (const auto& entry : group.entries) {
            const char* nameKey = entry.second == RootNodeType::MyFolder      ? "folder_name_myfolder2"
                                  : entry.second == RootNodeType::ShareFolder ? "folder_name_sharefolder2"
                                                                              : nullptr;
            // Entries of other types keep a null key and are left out here.
            if (nameKey)
                found.push_back({AppDataManager::createRootNodeByType(entry.second)->uk.value_or(""), L(nameKey)});
        }
    return found;
}

void EverywhereSearch::run(const std::vector<Root>& roots, const std::string& text, bool byFileName,
                           std::function<void(Outcome)> done)
{
    // Without roots no answer would ever come to call done, so the empty outcome is handed over
    // before run returns.
    if (roots.empty()) {
        done({});
        return;
    }
    // Each root's answer keeps its place, so the merge does not depend on which came first.
    struct Run {
        std::vector<Root> roots;
        std::vector<int> results;
        std::vector<FileInfoListPtr> hits;
        std::size_t waiting;
        std::function<void(Outcome)> done;
    };
    // The counter holds the full number of roots before the first request goes out, so an early
    // answer cannot bring it to zero while others are still to be started.
    auto state = std::make_shared<Run>(Run{roots, std::vector<int>(roots.size(), 0),
                                           std::vector<FileInfoListPtr>(roots.size()), roots.size(), std::move(done)});
    for (std::size_t i = 0; i < roots.size(); ++i)
        StorageServiceLogic::searchFolder(
            roots[i].key, text, byFileName, [state, i](int result, FileInfoListPtr files) {
                state->results[i] = result;
                state->hits[i] = std::move(files);
                // With two roots the first answer lowers the counter to 1 and stops here; the
                // second lowers it to 0 and goes on to merge.
                if (--state->waiting > 0)
                    return;
                Outcome outcome;
                for (std::size_t r = 0; r < state->roots.size(); ++r) {
                    // A successful result with a null list counts as failed, which keeps the merge
                    // below from dereferencing null.
                    if (state->results[r] != ResultCode::Success || !state->hits[r]) {
                        outcome.failed.push_back(state->roots[r].name);
                        continue;
                    }
                    outcome.searched.push_back(state->roots[r].name);
                    outcome.files.insert(outcome.files.end(), state->hits[r]->begin(), state->hits[r]->end());
                }
                // The sort is stable, so hits that compare equal stay in the order of the roots.
                std::stable_sort(outcome.files.begin(), outcome.files.end(), StorageServiceLogic::sortsBefore);
                state->done(std::move(outcome));
            });
}

std::string EverywhereSearch::summary(const Outcome& outcome)
{
    std::string text;
    const std::string count = std::to_string(outcome.files.size());
    const bool none = outcome.files.empty();
    if (outcome.searched.size() == 1)
        text = LocalizedFormat::fill(L(none ? "custom_search_no_results" : "custom_search_results"),
                                     {count, outcome.searched[0]});
    else if (outcome.searched.size() >= 2)
        text = LocalizedFormat::fill(L(none ? "custom_search_no_results_both" : "custom_search_results_both"),
                                     {count, outcome.searched[0], outcome.searched[1]});
    for (const std::string& name : outcome.failed)
        text += (text.empty() ? "" : " ") + LocalizedFormat::fill(L("custom_search_root_failed"), {name});
    return text;
}

} // namespace stowra
