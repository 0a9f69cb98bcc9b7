// A search of every storage the side list offers (My Folder and the shared area) with one text:
// each storage is searched at once, and when all have answered the hits come back as one list in
// display order, with the names of the storages searched and of those whose search failed.
//
// Thread: GUI thread; the callback runs there.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CloudService/records/fileInformation.h"
#include "app/AppDataManager.h"

namespace stowra {

class EverywhereSearch {
public:
    struct Root {
        std::string key;  // the storage's root folder key, which the server searches below
        std::string name; // its name in the interface
    };
    struct Outcome {
        FileInfoList files;
        std::vector<std::string> searched; // names of the storages that answered
        std::vector<std::string> failed;   // names of those whose search failed
    };

    // The storages among the side list's roots, in the list's order; roots that are folders of a
    // storage (photos, memos) are searched with it.
    static std::vector<Root> roots(const std::vector<SiderGroup>& sider);
    // Searches every root; done runs once, after the last answer.
    static void run(const std::vector<Root>& roots, const std::string& text, bool byFileName,
                    std::function<void(Outcome)> done);
    // The status text: how many were found where, then which storages failed.
    static std::string summary(const Outcome& outcome);
};

} // namespace stowra
