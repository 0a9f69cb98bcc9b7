/*
 * Turns a command that left an item out into a record of path, result code and reason, and turns
 * such records into text for the user. summary() builds on describe() and limits how many items
 * are spelled out.
 */
#include "operations/MissingItem.h"

#include <system_error>

#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/records/ErrorValue.h"
#include "CloudService/records/ResultCode.h"
#include "platform/LocalizedStrings.h"

namespace stowra {

MissingItem MissingItem::ofCommand(std::string path, const CloudServiceCommand& command)
{
    MissingItem item{std::move(path), command.commandRes, ""};
    if (command.commandErr) {
        item.reason = command.commandErr->reason;
        // The code is read as an errno value, so ENOSPC becomes "No space left on device"; zero
        // leaves the reason empty.
        if (item.reason.empty() && command.commandErr->domain == kFileSystemErrorDomain && command.commandErr->code)
            item.reason = std::generic_category().message(command.commandErr->code);
    }
    return item;
}

std::string MissingItem::describe() const
{
    // The result texts are the ones the command line shows for a failed request.
    const std::string key = "message_cli_result_" + std::to_string(code);
    std::string meaning = L(key);
    // A key that comes back unchanged has no text, so the number is shown instead.
    if (meaning == key)
        meaning = "result " + std::to_string(code);
    std::string text = path + ": " + meaning;
    if (!reason.empty())
        text += " (" + reason + ")";
    return text;
}

std::string MissingItem::summary(const std::vector<MissingItem>& items, std::size_t shown)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < items.size() && i < shown; ++i)
        lines.push_back(items[i].describe());
    // With seven items and shown at 5, five are described and a sixth line counts the other 2.
    if (items.size() > shown)
        lines.push_back(
            LocalizedStrings::fill(L("message_transfer_more_items_missing"), std::to_string(items.size() - shown)));
    return LocalizedStrings::lines(lines);
}

} // namespace stowra
