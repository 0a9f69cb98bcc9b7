/*
 * Decides whether a menu command is enabled and hidden for a node. validate first settles the
 * cases that need no rule, such as a missing node or a favourites entry, then asks rule for the
 * tag and turns its answer into a State. The switches and permission checks come in through the
 * Context, so the rules themselves read no application data.
 */
#include "windows/FileMenuRules.h"

#include "CloudService/records/Path.h"
#include "CloudService/records/fileInformation.h"
#include "app/AppDataManager.h"
#include "app/ItemRules.h"
#include "windows/BuildSwitches.h"

namespace stowra {
namespace {

bool endsWith(const std::string& text, const std::string& tail)
{
    // The length is compared first, because the subtraction would wrap round for a tail longer
    // than the text.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Locks and edit permission: a locked file only for its lock holder, and never a read-only node.
bool lockRule(const fileInformation& node, const FileMenuRules::Context& context)
{
    const std::string holder = node.lockUserId.value_or("");
    // A lock held by someone else fails here even if the node is otherwise writable; without a
    // holder the read-only flag alone decides.
    if (!holder.empty())
        return holder == context.userName && !node.isReadOnly;
    return !node.isReadOnly;
}

bool rule(int tag, const fileInformation& node, const FileMenuRules::Context& c)
{
    const bool file = node.isFile();
    const bool folder = node.isFolder();
    // False means the empty area of a column was clicked, and the node is then that column's
    // folder.
    const bool clicked = c.rowClicked;
    const std::string uk = node.uk.value_or("");
    const bool readOnly = c.isFileReadOnly(node);
    const bool shared = c.isShareFile(node);
    const bool backup = Path::isBackupFolder(node);
    const bool lockFree = node.lockUserId.value_or("").empty();
    switch (tag) {
    case FileMenuRules::Open:
        return file && clicked;
    case FileMenuRules::Download:
        return clicked && c.enabledLocalDownload;
    case FileMenuRules::Rename:
        // A file needs its owner, while a folder passes without one; the backup and favourites
        // folders keep their names.
        return !readOnly && (c.isOwnerFile(node) || folder) && clicked && !backup && !Path::isFavoriteFolder(uk);
    case FileMenuRules::Delete: {
        const bool mayDelete = !readOnly && (c.isOwnerFile(node) || folder) && clicked && !backup;
        const bool topSharedFolder = shared && folder && ItemRules::pathComponentCount(node.fullPath.value_or("")) == 2;
        // The manager flag grants deletion even where the first test refused it, except for a
        // shared folder whose path has exactly two components.
        return mayDelete || (node.isManager && !topSharedFolder);
    }
    case FileMenuRules::WebShare:
        return file && clicked && c.webPublishEnable;
    case FileMenuRules::NetPrint:
        return file && clicked && c.netPrintVisible == 1;
    case FileMenuRules::Upload:
        // A clicked file stands for its folder, which the window checks before it asks for files.
        return file ||
               (folder && !node.isReadOnly && uk != Path::kShareFolderRoot && uk != Path::kFavoriteFolder && !backup);
    case FileMenuRules::MakeFolder:
        return folder && !clicked && !node.isReadOnly && uk != Path::kShareFolderRoot && !backup;
    case FileMenuRules::Lock:
        // Lock and UnLock differ only in lockFree, so a file that meets the other conditions is
        // offered exactly one of them.
        return file && !readOnly && shared && clicked && lockFree;
    case FileMenuRules::UnLock:
        return file && !readOnly && shared && clicked && !lockFree;
    case FileMenuRules::CopyPath:
        return clicked;
    case FileMenuRules::CopyFileName:
        return file && clicked;
    case FileMenuRules::EditPermissionOn:
        // An access type of 3 leads to this command and other values to EditPermissionOff, so the
        // two never appear together.
        return file && clicked && shared && c.isOwnerFile(node) && node.accessType() == 3 && lockRule(node, c);
    case FileMenuRules::EditPermissionOff:
        return file && clicked && shared && c.isOwnerFile(node) && node.accessType() != 3 && lockRule(node, c);
    default:
        return false;
    }
}

} // namespace

// The switches are copied while the configuration is locked, and the lock is released at the end
// of the inner block. The permission functions keep a reference to data, so it must outlive the
// Context.
FileMenuRules::Context FileMenuRules::Context::fromApp(AppDataManager& data, bool rowClicked)
{
    Context context;
    context.rowClicked = rowClicked;
    context.netPrintVisible = BuildSwitches::netPrintVisible();
    {
        ConfigInfo& config = *data.configDefine();
        auto lock = config.lock();
        context.enabledLocalDownload = config.enabledLoaclDownload;
        context.webPublishEnable = config.webPublishEnable;
        context.userName = config.userName.value_or("");
    }
    context.isFileReadOnly = [&data](const fileInformation& node) { return data.isFileReadOnly(node); };
    context.isOwnerFile = [&data](const fileInformation& node) { return data.isOwnerFile(node); };
    context.isShareFile = [](const fileInformation& node) { return AppDataManager::isShareFile(node); };
    return context;
}

FileMenuRules::State FileMenuRules::validate(int tag, const fileInformation* node, const Context& context)
{
    if (!node && tag != 0)
        return {false, true};
    // Favourites entries and the favourites folder itself hide every command, whatever the tag.
    if (node && (endsWith(node->displayName.value_or(""), ".fvrt") || node->uk == Path::kFavoriteFolder))
        return {false, true};
    if (tag == 0 || tag > 13 || !node)
        return {true, std::nullopt};
    // A command the rule refuses is hidden as well as disabled, and one it grants is shown again.
    const bool offered = rule(tag, *node, context);
    return {offered, !offered};
}

} // namespace stowra
