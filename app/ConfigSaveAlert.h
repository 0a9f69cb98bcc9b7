// Saving the configuration where a failure must reach the user: the save's cause ("No space left
// on device") is shown in an alert, since a setting that silently does not stick is worse than none.
//
// Thread: any; the alert appears on the main thread.
#pragma once

#include "app/ConfigInfo.h"

namespace stowra {

class ConfigSaveAlert {
public:
    // Saves the record; on failure posts the alert and returns false.
    static bool save(ConfigInfo& config);
};

} // namespace stowra
