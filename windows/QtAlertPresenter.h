// Shows an alert as an application-modal information box with its one button. AlertView queues
// the alerts, so only one box is up at a time.
//
// Thread: present() on the GUI thread (the main queue).
#pragma once

#include "platform/AlertView.h"

namespace stowra {

class QtAlertPresenter : public AlertPresenter {
public:
    void present(const AlertContent& alert) override;
};

} // namespace stowra
