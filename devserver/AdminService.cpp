/*
 * Answers the admin requests that set up and steer the server while it runs. The token check comes
 * first, then the part of the path after the prefix picks a branch, which replies and returns. The
 * order of the branches matters: those that need no database come before the lock, the rest run
 * under it, and all of these but the creation of a company need one that exists. Folders made here
 * are rows of the item store, built by makeShare and makeStandardFolders.
 */
#include "devserver/AdminService.h"

#include "devserver/FolderSeeder.h"
#include "devserver/StorageKey.h"
#include "devserver/Text.h"

#include <nlohmann/json.hpp>

namespace stowra::devserver {

namespace {

using nlohmann::json;

void reply(httplib::Response& res, int status, const json& j)
{
    res.status = status;
    res.set_content(j.dump(), "application/json");
}

void fail(httplib::Response& res, int status, const std::string& message)
{
    reply(res, status, json{{"ok", false}, {"error", message}});
}

// A value of the wrong type counts as missing, here and in num and flag: "5" or 1.5 is no integer
// and 1 is no boolean. On a value that is not an object find gives end(), so the fallback applies
// there too.
std::string str(const json& j, const char* key, const std::string& fallback = {})
{
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::optional<std::int64_t> num(const json& j, const char* key)
{
    auto it = j.find(key);
    if (it != j.end() && it->is_number_integer())
        return it->get<std::int64_t>();
    return std::nullopt;
}

std::optional<bool> flag(const json& j, const char* key)
{
    auto it = j.find(key);
    if (it != j.end() && it->is_boolean())
        return it->get<bool>();
    return std::nullopt;
}

} // namespace

bool AdminService::makeShare(ServerContext& ctx, std::int64_t company, const std::string& name, std::string& error)
{
    if (!StorageKey::isValidName(name)) {
        error = "invalid shared folder name";
        return false;
    }
    // The share row and the folder item are separate records, and each is created only when
    // missing, so a repeated call adds what is lacking and changes nothing else.
    ctx.accounts.ensureShare(company, name);
    if (ctx.items.find(company, "s", name))
        return true;
    Item f;
    f.companyId = company;
    // The area AccessRules::locate gives for shared keys; with a different one the folder could
    // not be found through them.
    f.area = "s";
    f.path = name;
    f.parent = "";
    f.type = 1;
    f.owner = f.author = "admin";
    f.ownername = f.authorname = "Administrator";
    f.modified = ctx.settings.now();
    f.creationdate = Text::httpDate(f.modified);
    f.version = ItemStore::nextVersion(0);
    if (!ctx.items.insert(f)) {
        error = "cannot create the shared folder";
        return false;
    }
    return true;
}

void AdminService::makeStandardFolders(ServerContext& ctx, std::int64_t company, std::int64_t userId)
{
    auto account = ctx.accounts.byUserId(userId);
    if (!account)
        return;
    // Existing folders are skipped, and handle calls this for each user request that gets as far
    // as an id, so a repeated one brings back a folder that is gone and leaves the others as they
    // are.
    for (const char* name : {"Photos", "Memo", "Recorder", ".Favorite."}) {
        if (ctx.items.find(company, account->area(), name))
            continue;
        Item f;
        f.companyId = company;
        f.area = account->area();
        f.path = name;
        f.type = 1;
        f.ownerId = userId;
        f.owner = f.author = account->userName;
        f.ownername = f.authorname = account->displayName;
        f.modified = ctx.settings.now();
        f.creationdate = Text::httpDate(f.modified);
        f.version = ItemStore::nextVersion(0);
        ctx.items.insert(f);
    }
}

void AdminService::handle(const httplib::Request& req, httplib::Response& res, RequestBody& body)
{
    if (!token_.matches(req.get_header_value("X-Admin-Token"))) {
        fail(res, 401, "missing or wrong X-Admin-Token");
        return;
    }
    // The path must start with kPrefix; one shorter than it would make substr throw.
    std::string what = req.path.substr(std::char_traits<char>::length(kPrefix));
    if (what == "ping") {
        reply(res, 200, json{{"ok", true}});
        return;
    }
    if (what == "token" && req.method == "POST") {
        std::string fresh = token_.rotate();
        if (fresh.empty())
            fail(res, 500, "cannot store a new token");
        else
            reply(res, 200, json{{"ok", true}, {"token", fresh}});
        return;
    }
    std::string text;
    // The limit is 1 << 20, that is 1,048,576 bytes. ping and token are answered above without
    // reading the body.
    if (!body.readAll(text, 1 << 20)) {
        fail(res, 413, "admin request too large");
        return;
    }
    // Parsing without exceptions turns malformed text into a discarded value, which is no object
    // and gets the 400 below. An empty body counts as {}, so requests that need no fields can
    // leave it out.
    json j = text.empty() ? json::object() : json::parse(text, nullptr, false);
    if (!j.is_object()) {
        fail(res, 400, "the body must be a JSON object");
        return;
    }

    if (what == "faults") {
        if (req.method == "DELETE") {
            ctx_.faults.clear();
            reply(res, 200, json{{"ok", true}});
            return;
        }
        // The fields are checked before add is called, so a request refused for its kind or
        // fraction plants nothing. An empty object gives a status fault with status 500, pattern
        // .* and count 1.
        Fault f;
        const auto kind = Fault::kindNamed(str(j, "kind", "status"));
        if (!kind) {
            fail(res, 400, "kind is status, delay, stall, cut, shortPiece, ignoreRange or cutBody");
            return;
        }
        f.kind = *kind;
        if (auto fr = j.find("fraction"); fr != j.end() && fr->is_number()) {
            f.fraction = fr->get<double>();
            if (!(f.fraction >= 0.0 && f.fraction < 1.0)) {
                fail(res, 400, "fraction lies in [0, 1)");
                return;
            }
        }
        f.status = static_cast<int>(num(j, "status").value_or(500));
        f.body = str(j, "body");
        f.contentType = str(j, "contentType", f.contentType);
        // A stall without delayMs gets 120000 ms, two minutes; the other kinds get no delay.
        f.delayMs = num(j, "delayMs").value_or(f.kind == Fault::Kind::Stall ? 120000 : 0);
        f.cutAfter = num(j, "cutAfter").value_or(0);
        if (auto h = j.find("headers"); h != j.end() && h->is_object())
            for (auto& [k, v] : h->items())
                if (v.is_string())
                    f.headers.emplace_back(k, v.get<std::string>());
        std::string error;
        if (!ctx_.faults.add(str(j, "pattern", ".*"), str(j, "method"), static_cast<int>(num(j, "count").value_or(1)),
                             f, error)) {
            fail(res, 400, "bad pattern: " + error);
            return;
        }
        reply(res, 200, json{{"ok", true}});
        return;
    }
    if (what == "notice") {
        std::string version = str(j, "version");
        if (version.empty())
            ctx_.settings.setNotice(std::nullopt);
        else
            ctx_.settings.setNotice(Notice{version, str(j, "text")});
        reply(res, 200, json{{"ok", true}});
        return;
    }
    if (what == "limits") {
        // Starts from the limits in force, so a field that is missing or of the wrong type keeps
        // its value and a request can change a single one.
        Limits l = ctx_.settings.limits();
        l.maxFileBytes = num(j, "maxFileBytes").value_or(l.maxFileBytes);
        l.netPrintMaxBytes = num(j, "netPrintMaxBytes").value_or(l.netPrintMaxBytes);
        l.netPrintMaxRegistrations = static_cast<int>(
            num(j, "netPrintMaxRegistrations").value_or(l.netPrintMaxRegistrations));
        l.netPrintAvailable = flag(j, "netPrintAvailable").value_or(l.netPrintAvailable);
        l.copyDelayMs = num(j, "copyDelayMs").value_or(l.copyDelayMs);
        l.sessionIdleSeconds = num(j, "sessionIdleSeconds").value_or(l.sessionIdleSeconds);
        l.sessionMaxSeconds = num(j, "sessionMaxSeconds").value_or(l.sessionMaxSeconds);
        auto count = [&](const char* key, int& into) { into = static_cast<int>(num(j, key).value_or(into)); };
        count("loginFreeFailures", l.loginFreeFailures);
        count("addressFreeFailures", l.addressFreeFailures);
        l.loginFirstWaitSeconds = num(j, "loginFirstWaitSeconds").value_or(l.loginFirstWaitSeconds);
        l.loginLongestWaitSeconds = num(j, "loginLongestWaitSeconds").value_or(l.loginLongestWaitSeconds);
        count("linkPasswordFailures", l.linkPasswordFailures);
        l.linkCooldownSeconds = num(j, "linkCooldownSeconds").value_or(l.linkCooldownSeconds);
        l.linkMaxDays = num(j, "linkMaxDays").value_or(l.linkMaxDays);
        l.linkMaxDownloads = num(j, "linkMaxDownloads").value_or(l.linkMaxDownloads);
        count("maxOpenUploads", l.maxOpenUploads);
        ctx_.settings.setLimits(l);
        reply(res, 200, json{{"ok", true}});
        return;
    }
    if (what == "clock") {
        ctx_.settings.setClockOffset(num(j, "offsetSeconds").value_or(0));
        reply(res, 200, json{{"ok", true}});
        return;
    }

    // A new password is hashed before the database lock is taken: hashing is slow on purpose.
    std::optional<PasswordHash> passwordHash;
    // A user request without a usable password leaves passwordHash empty, and the user branch
    // below refuses it where one is needed.
    if (what == "user" && !str(j, "password").empty())
        passwordHash = Crypto::hashPassword(str(j, "password"), ctx_.passwordIterations);
    // Held until handle returns, as AccountStore expects of its caller for every call below.
    auto lock = ctx_.db.lock();
    std::string code = str(j, "company");
    // Comes before the company lookup because the company may not exist yet.
    if (what == "company") {
        if (code.empty()) {
            fail(res, 400, "company needs a code");
            return;
        }
        std::int64_t id = ctx_.accounts.ensureCompany(code, str(j, "name", code));
        // The policy is written anew each time: a repeated request that leaves out requireDevice
        // turns it off, while the name of an existing company stays.
        ctx_.accounts.setCompanyDevicePolicy(id, flag(j, "requireDevice").value_or(false),
                                             flag(j, "autoRegisterDevice").value_or(false));
        reply(res, 200, json{{"ok", true}, {"id", id}});
        return;
    }
    auto company = ctx_.accounts.companyId(code);
    if (!company) {
        fail(res, 404, "no company " + code);
        return;
    }
    if (what == "policies") {
        std::vector<std::pair<std::string, std::string>> headers;
        if (auto h = j.find("headers"); h != j.end() && h->is_object())
            for (auto& [k, v] : h->items())
                if (v.is_string())
                    headers.emplace_back(k, v.get<std::string>());
        ctx_.settings.setPolicies(*company, std::move(headers));
        reply(res, 200, json{{"ok", true}});
        return;
    }
    if (what == "share") {
        std::string name = str(j, "name"), error;
        if (!makeShare(ctx_, *company, name, error)) {
            fail(res, 400, error);
            return;
        }
        std::int64_t share = ctx_.accounts.ensureShare(*company, name);
        if (auto m = j.find("members"); m != j.end() && m->is_array()) {
            for (const auto& member : *m) {
                auto user = ctx_.accounts.userId(*company, str(member, "user"));
                if (!user) {
                    fail(res, 404, "no user " + str(member, "user"));
                    return;
                }
                // remove wins over manager. Without a manager flag a present manager becomes an
                // ordinary member, since setMember replaces the row.
                if (flag(member, "remove").value_or(false))
                    ctx_.accounts.removeMember(share, *user);
                else
                    ctx_.accounts.setMember(share, *user, flag(member, "manager").value_or(false));
            }
        }
        reply(res, 200, json{{"ok", true}});
        return;
    }
    std::string userName = str(j, "user", str(j, "name"));
    if (what == "user") {
        auto existing = ctx_.accounts.userId(*company, userName);
        std::optional<std::int64_t> id = existing;
        // An existing user without a password field skips putUser, so of the fields only quota and
        // suspended take effect and displayName is not read.
        if (j.contains("password") || !existing) {
            if (userName.empty() || !passwordHash) {
                fail(res, 400, "a new user needs a name and a password");
                return;
            }
            // putUser writes the quota of existing users too: a new password sent without one sets
            // 10LL << 30, which is 10,737,418,240. The LL is needed, as the result does not fit a
            // 32-bit int.
            id = ctx_.accounts.putUser(*company, userName, *passwordHash, str(j, "displayName", userName),
                                       num(j, "quota").value_or(10LL << 30));
        }
        if (!id) {
            fail(res, 500, "cannot store the user");
            return;
        }
        makeStandardFolders(ctx_, *company, *id);
        if (auto q = num(j, "quota"))
            ctx_.accounts.setQuota(*id, *q);
        if (auto s = flag(j, "suspended"))
            ctx_.accounts.setSuspended(*id, *s);
        reply(res, 200, json{{"ok", true}, {"id", *id}});
        return;
    }
    // May stay empty: an item in a shared folder needs no user, so each branch below checks for
    // itself.
    auto user = ctx_.accounts.userId(*company, userName);
    if (what == "device") {
        if (!user) {
            fail(res, 404, "no user " + userName);
            return;
        }
        std::string device = str(j, "deviceId");
        if (flag(j, "remove").value_or(false))
            ctx_.accounts.removeDevice(*user, device);
        else
            ctx_.accounts.addDevice(*user, device);
        reply(res, 200, json{{"ok", true}});
        return;
    }
    if (what == "seed") {
        // An unknown user leaves owner empty and ends in the same 400 as a bad key. Missing files
        // or size count as 0.
        auto owner = user ? ctx_.accounts.byUserId(*user) : std::nullopt;
        auto key = StorageKey::parse(str(j, "folder"));
        if (!owner || !key || key->shared || key->endpoint != StorageKey::Endpoint::Folder) {
            fail(res, 400, "seed needs a user and a folder key of that user's own folder (/FOLDER/...)");
            return;
        }
        std::string error;
        if (!FolderSeeder::seed(ctx_, *owner, key->path, num(j, "files").value_or(0), num(j, "size").value_or(0),
                                error)) {
            fail(res, 400, error);
            return;
        }
        reply(res, 200, json{{"ok", true}});
        return;
    }
    if (what == "item") {
        auto key = StorageKey::parse(str(j, "key"));
        if (!key || (!key->shared && !user)) {
            fail(res, 400, "item needs a valid key (and a user for own folders)");
            return;
        }
        // Has to give the same string as Account::area(): user 12 has the area u12, while shared
        // items lie in s.
        std::string area = key->shared ? "s" : "u" + std::to_string(*user);
        auto item = ctx_.items.find(*company, area, key->path);
        if (!item) {
            fail(res, 404, "no such item");
            return;
        }
        if (auto v = flag(j, "readonly"))
            item->readonly = *v ? 1 : 0;
        if (auto v = num(j, "editpermission"))
            item->editpermission = static_cast<int>(*v);
        // An empty lockUserId unlocks, which is how AccessRules::lockedByOther reads it; lockStart
        // is then cleared as well. When the field is absent the lock stays as it was, and a
        // missing lockUserName falls back to the id.
        if (j.contains("lockUserId")) {
            item->lockUserId = str(j, "lockUserId");
            item->lockUserName = str(j, "lockUserName", item->lockUserId);
            item->lockStart = item->lockUserId.empty() ? "" : Text::httpDate(ctx_.settings.now());
        }
        ctx_.items.update(*item);
        reply(res, 200, json{{"ok", true}, {"timestamp", std::to_string(item->version)}});
        return;
    }
    // Reached by an unknown name only when the company exists; otherwise the company lookup has
    // already answered.
    fail(res, 404, "no admin resource " + what);
}

} // namespace stowra::devserver
