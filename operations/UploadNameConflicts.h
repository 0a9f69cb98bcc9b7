// Items of an upload whose names exist in the destination folder, and what the user wants done
// with them: replace the file there, keep both (the new copy takes the first free name, such as
// "report (2).docx"), or leave the item out. The window's drops and the command line's put ask
// the same questions.
//
// Thread: the main thread (questions go through QuestionView).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "CloudService/records/fileInformation.h"
#include "operations/UploadPlan.h"
#include "platform/OptionValue.h"

namespace stowra {

class UploadNameConflicts {
public:
    // The name with " (n)" before its extension for the first n from 2 that is not taken; a folder
    // keeps its whole name as the stem ("Photos (2)"), as does a name whose only dot leads it.
    static std::string freeName(const std::string& name, bool isFolder, const std::set<std::string>& taken);

    // Settles the upload entries (dictionaries with "filePath", as uploadFiles and uploadFolders
    // take them) against the records of the destination folder. Files that meet a file are asked
    // about in one question (replace, keep both, skip); items that meet a folder, and folders that
    // meet anything, in another (keep both, skip): a folder cannot be replaced. With keepBoth no
    // question is asked and every such item is kept both. An entry kept both gains "name"; a
    // skipped entry is removed and its local path returned.
    static std::vector<std::string> settle(std::vector<OptionDictionary>& files, std::vector<OptionDictionary>& folders,
                                           const FileInfoList& existing, bool keepBoth);
    // The same for the sources of a plan. A source named like an earlier source of the plan can
    // only be kept both or skipped. A source kept both is renamed in the plan, a skipped one left out.
    static void settle(UploadPlan& plan, const FileInfoList& existing, bool keepBoth);
};

} // namespace stowra
