/*
 * Picks the alert for an operation's result code and shows it. A table searches its rows in order
 * and falls back to one alert for codes that no row names. Posting adds the reason kept by
 * FailureCause to the caller's suffix and passes the whole to the chosen alert, which localizes
 * its keys at that moment and calls AlertView.
 */
#include "operations/AlertTable.h"

#include <algorithm>

#include "CloudService/records/ResultCode.h"
#include "operations/FailureCause.h"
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

AlertTable AlertTable::with(std::initializer_list<Row> more) const
{
    AlertTable table = *this;
    // Lookup stops at the first match, so an added row for Conflict has no effect on a copy of
    // folderAlerts().
    table.rows_.insert(table.rows_.end(), more.begin(), more.end());
    return table;
}

const AlertTable& AlertTable::folderAlerts()
{
    static const AlertTable table(
        {
            {{ResultCode::Success, ResultCode::Cancelled}, OperationAlert::none()},
            {{ResultCode::NetworkUnreachable}, OperationAlert::network()},
            {{ResultCode::Conflict}, OperationAlert::title("message_folder_exist")},
            {{ResultCode::ResourceChanged}, OperationAlert::title("message_upload_failed_name_may_be_changed")},
            {{ResultCode::BadRequest}, OperationAlert::title("message_error_bad_requst_400")},
            {{ResultCode::UnrecognisedError}, OperationAlert::refusal()},
        },
        OperationAlert::titleMessage("warning", "download_file_failed"));
    return table;
}

void AlertTable::post(int result, const std::string& suffix) const
{
    // The reason is stored per thread, so this must run on the thread that ran the command, or the
    // reason is missing.
    forResult(result).post(suffix + FailureCause::alertSuffix(result));
}

const OperationAlert& AlertTable::forResult(int result) const
{
    // The returned reference points into this table and is valid as long as the table lives.
    for (const Row& row : rows_)
        if (std::find(row.codes.begin(), row.codes.end(), result) != row.codes.end())
            return row.alert;
    return otherwise_;
}

} // namespace stowra
