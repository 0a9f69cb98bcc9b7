// The status bar's text for the folder in view: how many items it holds and, when some are
// selected, their total size (folders count as nothing: their size is not listed).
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
