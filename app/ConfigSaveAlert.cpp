/*
 * Passes the cause of a failed save to an alert and still returns the result to the caller.
 */
#include "app/ConfigSaveAlert.h"

#include "platform/AlertView.h"
#include "platform/LocalizedStrings.h"

namespace stowra {

bool ConfigSaveAlert::save(ConfigInfo& config)
{
    ErrorValue failure;
    if (config.save(&failure))
        return true;
    AlertView::alertWithTitle(L("alert_config_not_saved"), failure.reason);
    return false;
}

} // namespace stowra
