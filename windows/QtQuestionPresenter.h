// Asks a question in an application-modal box with one button per answer, the first being the
// default; closing the box (Escape) counts as the last button, the choice that changes nothing.
//
// Thread: present() on the GUI thread (the main queue).
#pragma once

#include "platform/QuestionView.h"

namespace stowra {

class QtQuestionPresenter : public QuestionPresenter {
public:
    std::size_t present(const QuestionContent& question) override;
};

} // namespace stowra
