/*
 * Makes download links and serves them. makeUrl() checks the request against the server's caps and
 * the company's policies, finds the file, and stores a link row with the hashes of the token and
 * the password. page() hashes the token from the address to find that row, shows a form or checks
 * the password, and lowers the row's remaining count as it hands out the file. Both work under the
 * database lock but release it around password hashing, so what was read before may be out of date
 * afterwards.
 */
#include "devserver/PublishService.h"

#include "devserver/AccessRules.h"
#include "devserver/Crypto.h"
#include "devserver/Responder.h"
#include "devserver/StorageKey.h"
#include "devserver/Text.h"

namespace stowra::devserver {

namespace {

// inner is taken as markup, so callers must escape any text they put in it; title is escaped here.
std::string htmlPage(const std::string& title, const std::string& inner)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + Text::htmlEscape(title) +
           "</title></head><body><h1>" + Text::htmlEscape(title) + "</h1>" + inner + "</body></html>\n";
}

// Gives none both for a value that does not parse and for one below 1, which makeUrl() answers
// alike with 400.
std::optional<std::int64_t> positive(const httplib::Request& req, const char* header)
{
    auto v = Text::parseInt(req.get_header_value(header));
    if (!v || *v < 1)
        return std::nullopt;
    return v;
}

// One row of links. token is the stored SHA-256, not the token of the address; expires is a time
// in seconds, and remaining the number of downloads left. An empty password.hash means that no
// password is needed.
struct Link {
    std::string token;
    std::int64_t itemId = 0;
    std::int64_t expires = 0;
    std::int64_t remaining = 0;
    PasswordHash password;
};

// Takes the token as it stands in the address and hashes it for the lookup. Callers hold the
// database lock.
std::optional<Link> findLink(Database& db, const std::string& token)
{
    auto s = db.prepare(
        "SELECT token, item_id, expires, remaining, pw_salt, pw_hash, pw_iterations FROM links WHERE token=?");
    s.bind(1, Crypto::sha256Hex(token));
    if (!s.step())
        return std::nullopt;
    Link l;
    l.token = s.text(0);
    l.itemId = s.integer(1);
    l.expires = s.integer(2);
    l.remaining = s.integer(3);
    l.password = PasswordHash{s.text(4), s.text(5), static_cast<int>(s.integer(6))};
    return l;
}

// The value of one field of an application/x-www-form-urlencoded body.
std::string formField(const std::string& body, const std::string& name)
{
    std::size_t pos = 0;
    // With "a=1&password=x+y" the first pass sees "a=1", the second starts at 4 and gives "x y". A
    // body ending in "&" leads to one last pass over an empty pair, which pos == size still
    // allows.
    while (pos <= body.size()) {
        auto amp = body.find('&', pos);
        std::string pair = body.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        auto eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == name) {
            std::string v = pair.substr(eq + 1);
            // Plus signs are turned into spaces before decoding; the other way round, a real plus
            // sent as %2B would become a space too.
            for (auto& c : v)
                if (c == '+')
                    c = ' ';
            // A malformed escape gives an empty value, the same as a missing field.
            return Text::percentDecode(v).value_or("");
        }
        if (amp == std::string::npos)
            break;
        pos = amp + 1;
    }
    return {};
}

} // namespace

void PublishService::makeUrl(const httplib::Request& req, httplib::Response& res, const Account& account)
{
    auto days = positive(req, "x-qrv-makeurl-valid-day");
    auto limit = positive(req, "x-qrv-makeurl-download-limit");
    std::string needPass = req.get_header_value("x-qrv-makeurl-needpass");
    if (!days || !limit || (needPass != "0" && needPass != "1")) {
        Responder::error(res, 400, "InvalidArgument",
                         "The link needs a validity, a download limit and needpass 0 or 1");
        return;
    }
    // The server's own caps hold whatever the company's policy says; they also keep the expiry date in range.
    Limits limits = ctx_.settings.limits();
    if (*days > limits.linkMaxDays || *limit > limits.linkMaxDownloads) {
        Responder::error(res, 400, "InvalidArgument",
                         "A link lasts at most " + std::to_string(limits.linkMaxDays) + " days and " +
                             std::to_string(limits.linkMaxDownloads) + " downloads");
        return;
    }
    // Policies can narrow the server's caps but not widen them, as those were checked first. A
    // numeric policy that is absent or does not parse sets no limit.
    auto policy = [&](const char* name) { return ctx_.settings.policy(account.companyId, name); };
    if (auto off = policy("x-qrv-disablewebdownload"); off && *off == "1") {
        Responder::error(res, 403, "WebDownloadDisabled", "Publishing links is switched off for this company");
        return;
    }
    // The company's limit itself is allowed: with 7, a link of 7 days passes and one of 8 is
    // refused.
    if (auto maxDay = policy("x-qrv-file-web-publish-max-day");
        maxDay && Text::parseInt(*maxDay) && *days > *Text::parseInt(*maxDay)) {
        Responder::error(res, 400, "InvalidArgument", "The validity is longer than the company allows");
        return;
    }
    if (auto maxCount = policy("x-qrv-file-web-publish-max-count");
        maxCount && Text::parseInt(*maxCount) && *limit > *Text::parseInt(*maxCount)) {
        Responder::error(res, 400, "InvalidArgument", "The download limit is higher than the company allows");
        return;
    }
    // Decoded once by the HTTP library, which undoes the client's escaping; never decoded again.
    std::string header = req.get_header_value("x-qrv-makeurl-file");
    auto guard = ctx_.db.lock();
    std::optional<StorageKey> key = StorageKey::parse(header);
    std::optional<Item> item;
    if (key && key->endpoint == StorageKey::Endpoint::File) {
        Location loc = AccessRules::locate(ctx_.accounts, account, key->shared, key->path);
        if (AccessRules::canRead(loc))
            item = ctx_.items.find(account.companyId, loc.area, loc.path);
    }
    // A bad key, a missing file, a folder and a file the account may not read share this answer,
    // so it does not reveal which one it was.
    if (!item || item->isFolder()) {
        Responder::error(res, 404, "NoSuchKey", "No file to publish at that key");
        return;
    }
    // The policy counts megabytes of 1048576 bytes: at 10, a file of 10485760 bytes passes and one
    // byte more is refused.
    if (auto maxMb = policy("x-qrv-file-web-publish-max-file-size");
        maxMb && Text::parseInt(*maxMb) && item->size > *Text::parseInt(*maxMb) * 1048576) {
        Responder::error(res, 400, "InvalidArgument", "The file is larger than the company publishes");
        return;
    }
    std::string token = Crypto::randomHex(16);
    std::string password = needPass == "1" ? Crypto::randomDigits(8) : std::string();
    // Hashing runs through many iterations, so other requests get the database meanwhile.
    // Afterwards the insert uses the id already copied into item.
    guard.unlock();
    // Without a password the hash stays empty, which is how page() knows not to ask for one.
    PasswordHash hash = password.empty() ? PasswordHash{} : Crypto::hashPassword(password, ctx_.passwordIterations);
    guard.lock();
    // Whole days from this moment, in seconds: 3 days add 259200.
    std::int64_t expires = ctx_.settings.now() + *days * 86400;
    auto s = ctx_.db.prepare(
        "INSERT INTO links (token, item_id, user_id, expires, remaining, pw_salt, pw_hash, pw_iterations) "
        "VALUES (?,?,?,?,?,?,?,?)");
    s.bind(1, Crypto::sha256Hex(token)).bind(2, item->id).bind(3, account.userId).bind(4, expires).bind(5, *limit);
    s.bind(6, hash.salt).bind(7, hash.hash).bind(8, hash.iterations);
    if (!s.run()) {
        Responder::error(res, 500, "InternalError", "Cannot record the link");
        return;
    }
    guard.unlock();
    // valid-day carries the date of expiry, not the number of days asked for.
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MakeUrlResult><valid-day>" +
                      Text::httpDate(expires) + "</valid-day><download-key>" + kPagePrefix + token + "</download-key>";
    // The table has the hash alone, so this answer is where the client learns the password.
    if (!password.empty())
        doc += "<download-password>" + password + "</download-password>";
    doc += "</MakeUrlResult>";
    Responder::xml(res, 200, std::move(doc));
}

void PublishService::page(const httplib::Request& req, httplib::Response& res, RequestBody& body)
{
    const char* html = "text/html; charset=UTF-8";
    // The path must begin with kPagePrefix: its length is cut off without a check, and the rest is
    // the token.
    std::string token = req.path.substr(std::char_traits<char>::length(kPagePrefix));
    std::string form;
    // The form is read before the lock is taken, so a slow client does not keep others from the
    // database.
    if (req.method == "POST" && !body.readAll(form, 4096)) {
        Responder::body(res, 413, htmlPage("Request too large", ""), html);
        return;
    }
    auto guard = ctx_.db.lock();
    auto link = findLink(ctx_.db, token);
    // A link whose item is gone is answered like a link that never existed.
    std::optional<Item> item = link ? ctx_.items.findById(link->itemId) : std::nullopt;
    if (!link || !item) {
        Responder::body(res, 404, htmlPage("No such link", "<p>This download link does not exist.</p>"), html);
        return;
    }
    // A link still works in the very second of its expiry; a count of 0 ends it earlier.
    if (link->expires < ctx_.settings.now() || link->remaining <= 0) {
        Responder::body(res, 410, htmlPage("Link expired", "<p>This download link is no longer valid.</p>"), html);
        return;
    }
    std::string name = StorageKey::nameOf(item->path);
    bool needsPassword = !link->password.hash.empty();
    bool deliver = req.method == "POST" || (req.method == "GET" && req.get_param_value("download") == "1");
    // The password is taken from a posted form alone, so a GET with download=1 on a protected link
    // gets the form instead of the file. A HEAD request gets the page as well and uses up no
    // download.
    if (!deliver || (needsPassword && req.method != "POST")) {
        // The form names no action, so the browser posts it to this same address and the request
        // comes back here as a POST.
        std::string inner = "<p>" + Text::htmlEscape(name) + " (" + std::to_string(item->size) +
                            " bytes), valid until " + Text::httpDate(link->expires) + ", " +
                            std::to_string(link->remaining) + " download(s) left.</p><form method=\"post\">";
        if (needsPassword)
            inner += "<label>Password <input type=\"password\" name=\"password\" autocomplete=\"off\"></label> ";
        inner += "<button type=\"submit\">Download</button></form>";
        Responder::body(res, 200, htmlPage("Download " + name, inner), html);
        return;
    }
    if (needsPassword) {
        // Wrong passwords make one address wait, not end the link for its owner's recipients.
        guard.unlock();
        Limits l = ctx_.settings.limits();
        FailureThrottle::Rules rules{l.linkPasswordFailures, l.linkCooldownSeconds, l.linkCooldownSeconds};
        // Tries are counted for the pair of link and client address; link->token is the stored
        // hash, so the plain token does not enter the key.
        std::string tries = "link\n" + link->token + "\n" + req.remote_addr;
        // Asked before the password is checked: during the wait no hashing is done, and even the
        // right password is turned away. 0 means no wait.
        if (std::int64_t wait = ctx_.failures.waitFor(tries, ctx_.settings.now(), rules)) {
            res.set_header("Retry-After", std::to_string(wait));
            Responder::body(res, 429,
                            htmlPage("Too many tries", "<p>Try again in " + std::to_string(wait) + " seconds.</p>"),
                            html);
            return;
        }
        if (!Crypto::verifyPassword(formField(form, "password"), link->password)) {
            ctx_.failures.failed(tries, ctx_.settings.now(), rules);
            Responder::body(res, 403, htmlPage("Wrong password", "<p>The password is not right.</p>"), html);
            return;
        }
        guard.lock();
        // While the lock was released, another request may have taken the last download, so the
        // row is read again before this one is counted.
        link = findLink(ctx_.db, token);
        if (!link || link->remaining <= 0) {
            Responder::body(res, 410, htmlPage("Link expired", "<p>This download link is no longer valid.</p>"), html);
            return;
        }
    }
    // An empty file has no content to map, so a null file is an error only when the size is above
    // 0.
    auto file = item->size > 0 ? ctx_.content.mapContent(item->id) : nullptr;
    if (item->size > 0 && !file) {
        Responder::body(res, 500, htmlPage("Not available", ""), html);
        return;
    }
    // A download counts once, with the answer that reaches the file's end: a delivery in ranges is one.
    auto range = req.has_header("Range") ? Responder::parseRange(req.get_header_value("Range"), item->size)
                                         : std::nullopt;
    // Of 1000 bytes, a range starting at 500 with length 500 ends at 1000 and counts; one starting
    // at 0 with length 500 does not. Without a usable range the whole file counts, and a negative
    // length does not.
    bool completes = !range || (range->length >= 0 && range->start + range->length == item->size);
    if (completes) {
        // The count drops under the same hold of the lock as the last check of remaining, so two
        // requests cannot both take the final download. It is spent before the bytes are sent.
        auto s = ctx_.db.prepare("UPDATE links SET remaining = remaining - 1 WHERE token=?");
        s.bind(1, link->token);
        s.run();
    }
    // A long transfer then runs without the database lock; file keeps the content alive until it
    // is passed on.
    guard.unlock();
    // The filename* form carries percent-encoded UTF-8, so names outside ASCII or with quotes fit
    // in the header.
    res.set_header("Content-Disposition", "attachment; filename*=UTF-8''" + Text::percentEncode(name));
    Responder::rangedFile(req, res, std::move(file), item->size, "application/octet-stream");
}

} // namespace stowra::devserver
