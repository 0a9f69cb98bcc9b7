// CliCommands: registering files with the print service, listing, showing and deleting the
// registrations.
#include "cli/CliCommands.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "CloudService/records/NetPrintInfo.h"
#include "CloudService/records/Path.h"
#include "CloudService/records/ResultCode.h"
#include "CloudService/records/fileInformation.h"
#include "cli/CliJson.h"
#include "cli/CliMessages.h"
#include "cli/CliSession.h"
#include "cli/RemotePath.h"
#include "operations/NetPrintRules.h"
#include "operations/StorageServiceLogic.h"

namespace stowra {

using json = nlohmann::json;

namespace {

// Without --days print asks for the longest period, which its own range check also accepts.
constexpr int kDefaultKeepDays = NetPrintRules::kMaxKeepDays;

json textOrNull(const std::optional<std::string>& text) { return CliJson::text(text); }

// A result code below 1 means the service holds the file for printing.
bool registered(const NetPrintInfo& info) { return std::atoi(info.resultCode.value_or("").c_str()) < 1; }

// Shared by print, printList and printInfo, so a registration has the same fields in each
// command's JSON; print adds source, days and pin on top.
json registrationJson(const NetPrintInfo& info)
{
    json item{{"key", textOrNull(info.key)},
              {"file", textOrNull(info.fileName)},
              {"registered", registered(info)},
              {"resultCode", CliJson::number(info.resultCode)},
              {"printNumber", textOrNull(info.printID)},
              {"thumbnail", textOrNull(info.thumbnail)},
              {"printableCount", CliJson::number(info.printableCount)},
              {"printFinishCount", CliJson::number(info.printFinishCount)}};
    CliJson::setDate(item, "uploadDate", info.uploadDate);
    CliJson::setDate(item, "endDate", info.endDate);
    return item;
}

// Used for both outcomes, so callers needn't test first. A result code of "3" is not below 1 and
// gives "refused by the print service (code 3)"; a missing or non-numeric code reads as 0 and
// gives the print number, or "-" without one.
std::string statusText(const NetPrintInfo& info)
{
    if (registered(info))
        return "print number " + info.printID.value_or("-");
    return "refused by the print service (code " + info.resultCode.value_or("-") + ")";
}

// Fills text with spaces up to width and adds one more as separator. Longer text is never cut: it
// pushes the later columns right but stays separated from them.
std::string padded(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.resize(width, ' ');
    return text + " ";
}

// Returns the first entry whose key equals the text exactly, so "12" doesn't find "012". Null
// entries are skipped, and an entry without a key matches nothing.
NetPrintInfoPtr findKey(const StorageServiceLogic::NetPrintList& list, const std::string& key)
{
    for (const NetPrintInfoPtr& info : list)
        if (info && info->key == key)
            return info;
    return nullptr;
}

CliReport noSuchRegistration(const std::string& key)
{
    return CliReport::failure(ResultCode::NotFound, "no print registration has the key \"" + key + "\"");
}

// Fetches the registrations; the result code of the listing.
int fetchRegistrations(CliSession& session, StorageServiceLogic::NetPrintList& out)
{
    // The callback writes to these locals and to out by reference, so the function must not return
    // before done is set.
    int result = 0;
    bool done = false;
    StorageServiceLogic::getNetPrintInfo([&](int code, std::shared_ptr<StorageServiceLogic::NetPrintList> list) {
        result = code;
        // On any other code, or when no list comes with the success, out stays as the caller
        // passed it.
        if (code == ResultCode::Success && list)
            out = *list;
        done = true;
    });
    session.wait([&] { return done; });
    return result;
}

} // namespace

CliReport CliCommands::print()
{
    // Read without a check: a first argument must be present when this method is called.
    const std::string& argument = options_.arguments[0];
    auto key = RemotePath::normalise(argument);
    if (!key || RemotePath::isStorageRoot(*key))
        return CliReport::usage("\"" + argument +
                                "\" is not a file (it begins with /FOLDER, /SHAREFOLDER, /FILE or /SHAREFILE)");
    // Checked before the first request, so 0 or kMaxKeepDays + 1 ends as a usage error with
    // nothing sent.
    const int days = options_.days.value_or(kDefaultKeepDays);
    if (days < 1 || days > NetPrintRules::kMaxKeepDays)
        return CliReport::usage("--days must be from 1 to " + std::to_string(NetPrintRules::kMaxKeepDays));
    // item.record is used only once the result is known to be Success.
    ResolvedItem item = session_.resolve(*key);
    if (item.result != ResultCode::Success)
        return CliReport::failure(item.result);
    if (item.record->isFolder())
        return CliReport::usage("only files can be registered for printing: " + *key);

    // The service answers a refusal inside a successful request: the registration that is new
    // in the list afterwards tells whether the file was taken.
    StorageServiceLogic::NetPrintList before;
    // This snapshot has to be taken before netPrint. Taken later, it would already hold the new
    // registration, which would then count as known.
    if (const int listed = fetchRegistrations(session_, before); listed != ResultCode::Success)
        return CliReport::failure(listed);
    int result = 0;
    bool done = false;
    // A missing PIN goes out as an empty string, and the days as decimal text: 7 becomes "7".
    StorageServiceLogic::netPrint(item.record->uk.value_or(""), options_.pin.value_or(""), std::to_string(days),
                                  [&](int code) {
                                      result = code;
                                      done = true;
                                  });
    session_.wait([&] { return done; });
    if (result != ResultCode::Success)
        return CliReport::failure(result);
    StorageServiceLogic::NetPrintList after;
    if (const int listed = fetchRegistrations(session_, after); listed != ResultCode::Success)
        return CliReport::failure(listed);
    // The keys listed beforehand; entries without one can't be compared and are left out here and
    // in the search below.
    std::set<std::string> known;
    for (const NetPrintInfoPtr& info : before)
        if (info && info->key)
            known.insert(*info->key);
    // With A and B listed before and A, B and C after, C is the added one. If several keys are
    // new, the last in list order is taken.
    NetPrintInfoPtr added;
    for (const NetPrintInfoPtr& info : after)
        if (info && info->key && !known.count(*info->key))
            added = info;
    if (!added)
        return CliReport::failure(
            ResultCode::Failure,
            CliMessages::textOr("message_cli_print_not_registered", "The print service did not register the file."));
    // A new entry alone isn't success: the service can list the file with a refusing result code,
    // whose text then becomes the failure message.
    if (!registered(*added))
        return CliReport::failure(ResultCode::Failure, statusText(*added));
    CliReport report;
    report.lines.push_back("registered " + *key + " for printing: " + statusText(*added));
    // The report says whether a PIN was given, not what it is.
    report.lines.push_back("PIN: " + std::string(options_.pin ? "required" : "none"));
    report.lines.push_back("kept until: " + added->endDate.value_or("-"));
    report.lines.push_back("registration key: " + added->key.value_or("-"));
    report.data = registrationJson(*added);
    // The normalised storage path that was asked for, beside the file name the service reports.
    report.data["source"] = *key;
    report.data["days"] = days;
    report.data["pin"] = options_.pin.has_value();
    return report;
}

CliReport CliCommands::printList()
{
    StorageServiceLogic::NetPrintList list;
    if (const int listed = fetchRegistrations(session_, list); listed != ResultCode::Success)
        return CliReport::failure(listed);
    // With no registrations the report has no lines and its data holds an empty array.
    CliReport report;
    json items = json::array();
    for (const NetPrintInfoPtr& info : list) {
        if (!info)
            continue;
        // A refused entry shows its code in the number column: "refused(3)" takes 10 of the 12
        // characters.
        const std::string number = registered(*info) ? info->printID.value_or("-")
                                                     : "refused(" + info->resultCode.value_or("-") + ")";
        // Each width gains one space, so the columns start at 0, 17, 30 and 60. The file name
        // comes last because it is not padded and may have any length.
        report.lines.push_back(padded(info->key.value_or("-"), 16) + padded(number, 12) +
                               padded(info->endDate.value_or("-"), 29) + info->fileName.value_or(""));
        items.push_back(registrationJson(*info));
    }
    report.data = json{{"registrations", items}};
    return report;
}

CliReport CliCommands::printInfo()
{
    const std::string& key = options_.arguments[0];
    StorageServiceLogic::NetPrintList list;
    if (const int listed = fetchRegistrations(session_, list); listed != ResultCode::Success)
        return CliReport::failure(listed);
    // The whole listing is fetched and searched for this one key, so an unknown key is told apart
    // from a failed listing.
    const NetPrintInfoPtr info = findKey(list, key);
    if (!info)
        return noSuchRegistration(key);
    CliReport report;
    report.lines.push_back("file: " + info->fileName.value_or("-"));
    report.lines.push_back(statusText(*info));
    report.lines.push_back("registered: " + info->uploadDate.value_or("-"));
    report.lines.push_back("kept until: " + info->endDate.value_or("-"));
    if (info->thumbnail && !info->thumbnail->empty())
        report.lines.push_back("thumbnail: " + *info->thumbnail);
    report.data = registrationJson(*info);
    return report;
}

CliReport CliCommands::printRemove()
{
    const std::string& key = options_.arguments[0];
    // Only a key the service listed names a removal: the key becomes part of a request path.
    StorageServiceLogic::NetPrintList list;
    if (const int listed = fetchRegistrations(session_, list); listed != ResultCode::Success)
        return CliReport::failure(listed);
    if (!findKey(list, key))
        return noSuchRegistration(key);
    int result = 0;
    bool done = false;
    // The removal escapes the path itself: escaped here as well, a key holding "%" or "?" would
    // name another registration.
    StorageServiceLogic::deleteFile("/NETPRINT/" + key, [&](int code) {
        result = code;
        done = true;
    });
    session_.wait([&] { return done; });
    if (result != ResultCode::Success)
        return CliReport::failure(result);
    CliReport report;
    // The confirmation is a note, not a line; the deleted key is also in data.
    report.notes.push_back("deleted print registration " + key);
    report.data = json{{"deleted", key}};
    return report;
}

} // namespace stowra
