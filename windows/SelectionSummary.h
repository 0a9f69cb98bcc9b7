// The status bar's text for the folder in view: how many items it holds and, when some are
// selected, their number and the total size of the files among them (a folder's size is not
// listed, so a selection of folders alone shows no size).
//
// Thread: any; pure.
#pragma once

#include <string>

#include "CloudService/records/fileInformation.h"

namespace stowra {

class SelectionSummary {
public:
    static std::string text(const FileInfoList& shown, const FileInfoList& selected);
};

} // namespace stowra
