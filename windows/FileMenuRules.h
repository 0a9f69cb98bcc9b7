// Which commands of the browser's context menu (and toolbar) are offered for a node, by the tag
// of the menu item: 1 open, 2 download, 3 rename, 4 delete, 5 web link, 6 print, 7 new folder,
// 8 lock, 9 unlock, 10 copy path, 11 copy name, 12 edit permission on, 13 edit permission off,
// 14 upload (into the clicked folder, or the folder of the clicked file).
//
// Thread: any; pure rules over the record and the context given.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace stowra {

class AppDataManager;
class fileInformation;

class FileMenuRules {
public:
    enum Tag {
        Open = 1,
        Download,
        Rename,
        Delete,
        WebShare,
        NetPrint,
        MakeFolder,
        Lock,
        UnLock,
        CopyPath,
        CopyFileName,
        EditPermissionOn,
        EditPermissionOff,
        Upload
    };

    struct Context {
        bool rowClicked = false; // an entry was clicked rather than the empty area of a column
        bool enabledLocalDownload = true;
        bool webPublishEnable = true;
        int netPrintVisible = 0;
        std::string userName;
        std::function<bool(const fileInformation&)> isFileReadOnly;
        std::function<bool(const fileInformation&)> isShareFile;
        std::function<bool(const fileInformation&)> isOwnerFile;

        // The configuration's switches and the application's permission rules.
        static Context fromApp(AppDataManager& data, bool rowClicked);
    };

    struct State {
        bool enabled = false;
        std::optional<bool> hidden; // none: leave the item's visibility as it is
    };

    static State validate(int tag, const fileInformation* node, const Context& context);
};

} // namespace stowra
