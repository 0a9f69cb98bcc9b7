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
    for (const FileInfoPtr& item : selected)
        if (item->isFile())
            total += item->fileSize;
    return text + "  " +
           LocalizedFormat::fill(L("word_selection_size"),
                                 {std::to_string(selected.size()) + " / " +
                                  AppDataManager::formatFileSize(static_cast<std::int64_t>(total))});
}

} // namespace stowra
