#include "operations/AlertTable.h"

#include <algorithm>

#include "platform/AlertView.h"
#include "platform/LocalizedStrings.h"

namespace stowra {

OperationAlert OperationAlert::network() { return titleMessage("Network Error", "Can't connect to network."); }

OperationAlert OperationAlert::refusal() { return title("message_network_error_ex_css"); }

void OperationAlert::post(const std::string& suffix) const
{
    switch (kind) {
    case Kind::None:
        return;
    case Kind::Title:
        AlertView::alertWithTitle(L(titleKey) + suffix);
        return;
    case Kind::TitleMessage:
        AlertView::alertWithTitle(L(titleKey), L(messageKey) + suffix);
        return;
    case Kind::Message:
        AlertView::alertWithMessage(L(messageKey) + suffix);
        return;
    }
}

AlertTable::AlertTable(std::initializer_list<Row> rows, OperationAlert otherwise)
    : rows_(rows), otherwise_(std::move(otherwise))
{
}

const OperationAlert& AlertTable::forResult(int result) const
{
    for (const Row& row : rows_)
        if (std::find(row.codes.begin(), row.codes.end(), result) != row.codes.end())
            return row.alert;
    return otherwise_;
}

} // namespace stowra
