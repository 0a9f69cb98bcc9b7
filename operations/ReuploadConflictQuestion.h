// What happens to the saved edit of an opened file when the server refused it because its copy
// changed since the file was opened (result 14). The user chooses: keep both (the edit goes up
// beside the server's copy under the first free name), replace the server's copy (the edit goes
// up against the version the server now holds), open the server's copy (downloaded to a folder of
// its own, so the edit stays untouched), or later (the edit stays watched and the alert says what
// to do). No choice overwrites the local edit.
//
// Thread: the main thread; the question goes through QuestionView and `done` is called there.
#pragma once

#include <functional>
#include <string>

#include "app/WatchEntry.h"

namespace stowra {

class ReuploadConflictQuestion {
public:
    enum Choice { KeepBoth = 0, Replace = 1, OpenServerCopy = 2, Later = 3 };

    // Later is the last button: the answer of Escape and of a run without anyone to ask.
    static Choice ask(const std::string& displayName);
    // Acts on the choice for the edit at changedPath; done gets the result of what was done (14
    // for Later).
    static void settle(const WatchEntry& entry, const std::string& changedPath, Choice choice,
                       std::function<void(int result)> done);
    // The folder key of a watched file's folder ("/FILE/a/b.txt" -> "/FOLDER/a").
    static std::string folderKeyOf(const std::string& serverPath);

    // Opens a downloaded copy of the server's file; the windowed client installs its opener.
    static std::function<void(const std::string& localPath)>& openServerCopy();
};

} // namespace stowra
