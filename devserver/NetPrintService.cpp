/*
 * Keeps simulated print registrations as rows of the netprints table. registerFile() works through
 * its refusals in order and then inserts a row; list() first deletes the user's expired rows and
 * writes the rest as XML; remove() deletes one row by its key. All three touch the table under the
 * database lock and limit their statements to the account's user id, so one user's calls do not
 * show or delete another's registrations.
 */
#include "devserver/NetPrintService.h"

#include "devserver/AccessRules.h"
#include "devserver/Crypto.h"
#include "devserver/Responder.h"
#include "devserver/StorageKey.h"
#include "devserver/Text.h"

namespace stowra::devserver {

namespace {

// detail goes in unescaped, so callers pass fixed codes; fault may hold free text.
std::string result(const std::string& detail, const std::string& fault)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NetPrintResult><ResultInfo><detail>" + detail +
           "</detail><faultdetail>" + Text::xmlEscape(fault) + "</faultdetail></ResultInfo></NetPrintResult>";
}

// name becomes the element name as it stands; the value alone is escaped.
void add(std::string& out, const char* name, const std::string& value)
{
    out += std::string("<") + name + ">" + Text::xmlEscape(value) + "</" + name + ">";
}

} // namespace

// Refusals are answered with status 200 and a code in detail: -1 when the service is off or the
// insert fails, -3 for no readable file, -2 for a file too large, -4 for too many registrations. 0
// means registered.
void NetPrintService::registerFile(const httplib::Request& req, httplib::Response& res, const Account& account)
{
    Limits limits = ctx_.settings.limits();
    if (!limits.netPrintAvailable) {
        Responder::xml(res, 200, result("-1", "The print service cannot be reached at the moment"));
        return;
    }
    auto keepDays = Text::parseInt(req.get_header_value("x-qrv-netprint-keepday"));
    // A value that does not parse or is below 1 gives 7 days, and a larger one is cut at 30: 0
    // gives 7, 45 gives 30.
    std::int64_t days = keepDays && *keepDays > 0 ? std::min<std::int64_t>(*keepDays, 30) : 7;
    // Decoded once by the HTTP library, which undoes the client's escaping; never decoded again.
    std::string header = req.get_header_value("x-qrv-netprint-file");
    // Held from the lookup to the insert, so that two requests of one user cannot both count the
    // same last free place and take it.
    auto guard = ctx_.db.lock();
    std::optional<Item> item;
    if (auto key = StorageKey::parse(header); key && key->endpoint == StorageKey::Endpoint::File) {
        Location loc = AccessRules::locate(ctx_.accounts, account, key->shared, key->path);
        if (AccessRules::canRead(loc))
            item = ctx_.items.find(account.companyId, loc.area, loc.path);
    }
    // A bad key, a missing file, a folder and a file the account may not read get one and the same
    // code, so the answer does not tell them apart.
    if (!item || item->isFolder()) {
        Responder::xml(res, 200, result("-3", ""));
        return;
    }
    if (item->size > limits.netPrintMaxBytes) {
        Responder::xml(res, 200, result("-2", ""));
        return;
    }
    auto count = ctx_.db.prepare("SELECT COUNT(*) FROM netprints WHERE user_id=?");
    count.bind(1, account.userId);
    // The new row is not counted yet, hence >=: with a limit of 10, the tenth registration passes
    // and the eleventh is refused.
    if (count.step() && count.integer(0) >= limits.netPrintMaxRegistrations) {
        Responder::xml(res, 200, result("-4", ""));
        return;
    }
    std::int64_t now = ctx_.settings.now();
    auto s = ctx_.db.prepare(
        "INSERT INTO netprints (key, user_id, file_name, print_id, upload_date, end_date, result_code, access_key, "
        "created) VALUES (?,?,?,?,?,?,?,?,?)");
    // The row keeps the file's name and no item id, so list() can show it without looking the file
    // up.
    s.bind(1, Crypto::randomHex(8)).bind(2, account.userId).bind(3, StorageKey::nameOf(item->path));
    s.bind(4, Crypto::randomDigits(8)).bind(5, Text::httpDate(now)).bind(6, Text::httpDate(now + days * 86400));
    // The created column takes the end of the keep period in seconds, not the time of
    // registration; list() compares it with the current time to drop old rows. The readable dates
    // above are for display.
    s.bind(7, "0").bind(8, Crypto::randomHex(6)).bind(9, now + days * 86400);
    if (!s.run()) {
        Responder::xml(res, 200, result("-1", "The print service failed to register the file"));
        return;
    }
    Responder::xml(res, 200, result("0", ""));
}

void NetPrintService::list(const httplib::Request& req, httplib::Response& res, const Account& account)
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NetPrintList xmlns=\"" +
                      Text::xmlEscape(ctx_.xmlNamespace) + "\">";
    // The client still gets a well-formed list document, with faultString in place of the records;
    // the table is not touched.
    if (!ctx_.settings.limits().netPrintAvailable) {
        doc += "<faultString>The print service cannot be reached at the moment</faultString></NetPrintList>";
        Responder::ranged(req, res, std::move(doc), Responder::kXml);
        return;
    }
    auto guard = ctx_.db.lock();
    // Registrations past their keep period are gone at the service.
    auto expire = ctx_.db.prepare("DELETE FROM netprints WHERE user_id=? AND created<?");
    // The comparison is strict, so a row whose period ends in this very second is still listed.
    expire.bind(1, account.userId).bind(2, ctx_.settings.now());
    expire.run();
    auto s = ctx_.db.prepare(
        "SELECT key, result_code, file_name, print_id, upload_date, end_date, access_key FROM netprints "
        "WHERE user_id=? ORDER BY rowid");
    s.bind(1, account.userId);
    while (s.step()) {
        doc += "<FileInfo>";
        add(doc, "Key", s.text(0));
        add(doc, "resultCode", s.text(1));
        add(doc, "fileName", s.text(2));
        add(doc, "printID", s.text(3));
        add(doc, "uploadDate", s.text(4));
        add(doc, "endDate", s.text(5));
        add(doc, "thumbnail", "");
        add(doc, "accessKey", s.text(6));
        add(doc, "printableCount", "1");
        add(doc, "printFinishCount", "0");
        doc += "</FileInfo>";
    }
    // The rows are copied into doc by now, so the answer is made without holding up other
    // requests.
    guard.unlock();
    doc += "</NetPrintList>";
    Responder::ranged(req, res, std::move(doc), Responder::kXml);
}

void NetPrintService::remove(const httplib::Request&, httplib::Response& res, const Account& account,
                             const std::string& key)
{
    auto guard = ctx_.db.lock();
    auto s = ctx_.db.prepare("DELETE FROM netprints WHERE key=? AND user_id=?");
    s.bind(1, key).bind(2, account.userId);
    // Another user's key changes no row and gets the same 404 as an unknown one.
    if (!s.run() || ctx_.db.changes() == 0) {
        Responder::error(res, 404, "NoSuchKey", "No such print registration");
        return;
    }
    Responder::xml(res, 200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DeleteResult/>");
}

void NetPrintService::terms(httplib::Response& res)
{
    Responder::body(res, 200,
                    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Print service terms</title></head>"
                    "<body><h1>Print service terms</h1><p>Files registered for printing are kept by the print "
                    "service for the chosen number of days and deleted afterwards. A print number lets anyone "
                    "who knows it print the file at a terminal; keep it to yourself.</p><p>This is a "
                    "simulated service of the development server.</p></body></html>\n",
                    "text/html; charset=UTF-8");
}

} // namespace stowra::devserver
