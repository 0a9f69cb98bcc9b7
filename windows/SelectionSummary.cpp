#include "windows/SelectionSummary.h"

#include "app/AppDataManager.h"
#include "platform/LocalizedStrings.h"
#include "windows/LocalizedFormat.h"

namespace stowra {

std::string SelectionSummary::text(const FileInfoList& shown, const FileInfoList& selected)
{
    std::string text = LocalizedFormat::fill(L("word_items_count"), {std::to_string(shown.size())});
    if (selected.empty())
        return text;
    std::uint64_t total = 0;
    std::size_t files = 0;
    for (const FileInfoPtr& item : selected)
        if (item->isFile()) {
            total += item->fileSize;
            ++files;
        }
    // A folder's size is not listed: a selection of folders alone has no size to tell.
    std::string selection = std::to_string(selected.size());
    if (files != 0)
        selection += " / " + AppDataManager::formatFileSize(static_cast<std::int64_t>(total));
    return text + "  " + LocalizedFormat::fill(L("word_selection_size"), {selection});
}

} // namespace stowra
