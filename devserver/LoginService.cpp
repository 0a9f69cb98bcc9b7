/*
 * Serves sign-in, password change and the notice text, chosen by the first path part after the
 * prefix. Sign-in and password change first check the app key, then the waiting time earned by
 * earlier failures, and then the password. Failures are counted per account and per address in
 * ctx_.failures, which both share. Password hashing is slow by design, so the database lock is
 * released around it and what was read before may have to be read again. A returned account tells
 * the caller whom the request concerned, not that it succeeded.
 */
#include "devserver/LoginService.h"

#include "devserver/Crypto.h"
#include "devserver/Responder.h"
#include "devserver/Text.h"

#include <algorithm>
#include <cctype>

namespace stowra::devserver {

namespace {

std::string element(const std::string& name, const std::string& value)
{
    return "<" + name + ">" + Text::xmlEscape(value) + "</" + name + ">";
}

// Sign-in and password change both build their key here, so their failures add up for the same
// account. The leading word keeps these entries apart from those of addressKey in the shared
// store.
std::string accountKey(const std::string& company, const std::string& user)
{
    return "account\n" + company + "\n" + user;
}

std::string addressKey(const httplib::Request& req) { return "address\n" + req.remote_addr; }

FailureThrottle::Rules accountRules(const Limits& l)
{
    return {l.loginFreeFailures, l.loginFirstWaitSeconds, l.loginLongestWaitSeconds};
}

// Differs from accountRules in the number of free failures alone; the waits grow by the same
// settings.
FailureThrottle::Rules addressRules(const Limits& l)
{
    return {l.addressFreeFailures, l.loginFirstWaitSeconds, l.loginLongestWaitSeconds};
}

} // namespace

// Gives the seconds still to wait, 0 meaning go ahead. The longer of the two waits counts: 5 for
// the account and 30 for the address give 30.
std::int64_t LoginService::waitBeforeTry(const httplib::Request& req, const std::string& account) const
{
    Limits l = ctx_.settings.limits();
    std::int64_t now = ctx_.settings.now();
    return std::max(ctx_.failures.waitFor(account, now, accountRules(l)),
                    ctx_.failures.waitFor(addressKey(req), now, addressRules(l)));
}

// One failure counts twice, for the account and for the address. Trying many names from one place
// thus builds up a wait as well as trying one name from many places.
void LoginService::failedTry(const httplib::Request& req, const std::string& account)
{
    Limits l = ctx_.settings.limits();
    std::int64_t now = ctx_.settings.now();
    ctx_.failures.failed(account, now, accountRules(l));
    ctx_.failures.failed(addressKey(req), now, addressRules(l));
}

bool LoginService::appKeyAccepted(const httplib::Request& req) const
{
    std::string auth = req.get_header_value("Authorization");
    if (auth.compare(0, 4, "QRV ") != 0)
        return false;
    std::string key = auth.substr(4);
    // With a key configured, that very key is required. Without one, any text of the right form
    // passes: 21 digits or letters from a to f, in lower case.
    if (!ctx_.appKey.empty())
        return Crypto::constantTimeEquals(key, ctx_.appKey);
    if (key.size() != 21)
        return false;
    // isxdigit also accepts A to F, so capitals are turned down by a second test. The casts are
    // needed as both functions are undefined for negative values.
    for (char c : key)
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::optional<Account> LoginService::handle(const httplib::Request& req, httplib::Response& res)
{
    // The path has to begin with kPrefix, which is cut by length without being compared. A rest of
    // "account/u1" splits into "account" and "u1"; only the first slash splits, so later ones stay
    // in the argument.
    std::string rest = req.path.substr(std::char_traits<char>::length(kPrefix));
    auto slash = rest.find('/');
    if (req.method != "GET" || slash == std::string::npos) {
        Responder::error(res, 404, "NotFound", "No such login resource");
        return std::nullopt;
    }
    std::string kind = rest.substr(0, slash), arg = rest.substr(slash + 1);
    if (kind == "account")
        return signIn(req, res, arg);
    if (kind == "changepassword")
        return changePassword(req, res, arg);
    if (kind == "information") {
        information(res, arg);
        return std::nullopt;
    }
    Responder::error(res, 404, "NotFound", "No such login resource");
    return std::nullopt;
}

std::optional<Account> LoginService::signIn(const httplib::Request& req, httplib::Response& res,
                                            const std::string& userName)
{
    if (!appKeyAccepted(req) || !req.has_header("KigyoCode") || !req.has_header("UserPassWord") || userName.empty()) {
        Responder::error(res, 400, "PE001", "The sign-in request is incomplete");
        return std::nullopt;
    }
    std::string device = req.get_header_value("X-Device-Id");
    std::string company = req.get_header_value("KigyoCode");
    std::string key = accountKey(company, userName);
    // Asked before the password is looked at, so during a wait even the right password is refused,
    // and no hash is computed.
    if (std::int64_t wait = waitBeforeTry(req, key)) {
        res.set_header("Retry-After", std::to_string(wait));
        Responder::error(res, 403, "PE007", "Too many failed sign-ins; try again in " + std::to_string(wait) + " s");
        return std::nullopt;
    }
    auto lock = ctx_.db.lock();
    auto stored = ctx_.accounts.storedPassword(company, userName);
    lock.unlock();
    // The hash is computed without the database lock; unknown names cost the same as known ones.
    bool passwordOk = Crypto::verifyPassword(req.get_header_value("UserPassWord"),
                                             stored ? stored->hash : ctx_.unknownAccountHash);
    // A missing account and a wrong password share one branch and one message, so the answer does
    // not tell which names exist.
    if (!stored || !passwordOk) {
        failedTry(req, key);
        Responder::error(res, 401, "PE002", "The company code, user name or password is wrong");
        return std::nullopt;
    }
    // Clears the count of the account but not that of the address, so one good sign-in does not
    // wipe out failures on other names from the same place.
    ctx_.failures.clear(key);
    lock.lock();
    // Read afresh, since the account may have been removed or changed while the lock was released
    // for hashing.
    auto account = ctx_.accounts.byUserId(stored->userId);
    if (!account) {
        Responder::error(res, 401, "PE002", "The company code, user name or password is wrong");
        return std::nullopt;
    }
    // Checked after the password, so the suspension is told just to someone who knows it.
    if (account->suspended) {
        Responder::error(res, 403, "PE006", "The account is suspended");
        return std::nullopt;
    }
    // An unknown device is added on the spot if the account permits that and the request names
    // one. An empty device id cannot be registered and ends in the refusal.
    if (account->requireDevice && !ctx_.accounts.hasDevice(account->userId, device)) {
        if (account->autoRegisterDevice && !device.empty()) {
            ctx_.accounts.addDevice(account->userId, device);
        } else {
            Responder::error(res, 401, "PE005", "This device is not registered for the account");
            return std::nullopt;
        }
    }
    NewSession session = ctx_.accounts.openSession(account->userId, device, ctx_.settings.now());
    // Read before the lock is released, as it queries the database; the rest of the document is
    // built from values already at hand.
    std::int64_t used = ctx_.items.usedBytes(account->companyId, account->userId);
    lock.unlock();
    account->deviceId = device;
    auto notice = ctx_.settings.notice();
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AccountInformationResult>";
    doc += element("AccountStatus", "0");
    doc += element("UserKey", session.userKey);
    doc += element("VarID", session.token);
    doc += element("KigyoID", std::to_string(account->companyId));
    doc += element("ZulID", std::to_string(account->userId));
    doc += element("UsedSpaceSize", std::to_string(used));
    doc += element("StowraVersion", ctx_.serviceVersion);
    doc += element("Information", notice ? notice->text : "");
    doc += element("SpaceSize", std::to_string(account->quota));
    doc += element("UserName", account->displayName);
    doc += "</AccountInformationResult>";
    Responder::xml(res, 200, std::move(doc));
    return account;
}

std::optional<Account> LoginService::changePassword(const httplib::Request& req, httplib::Response& res,
                                                    const std::string& key)
{
    if (!appKeyAccepted(req) || !req.has_header("x-tke-password") || !req.has_header("x-tke-newpassword")) {
        Responder::error(res, 400, "PE001", "The password change request is incomplete");
        return std::nullopt;
    }
    auto lock = ctx_.db.lock();
    // The path argument is the user key from an earlier sign-in, not a user name, so the account
    // comes from the session. Until it is known the answers return no account; after that even
    // refusals return it.
    auto account = ctx_.accounts.byUserKey(key, ctx_.sessionRules());
    if (!account) {
        Responder::error(res, 401, "PE002", "Unknown account");
        return std::nullopt;
    }
    if (account->suspended) {
        Responder::error(res, 403, "PE006", "The account is suspended");
        return std::nullopt;
    }
    // Just the value "0" switches changes off. A company without this policy, or with another
    // value, permits them.
    if (auto allowed = ctx_.settings.policy(account->companyId, "x-qrv-use-change-password");
        allowed && *allowed == "0") {
        Responder::error(res, 403, "PasswordChangeDisabled", "Password changes are switched off for this company");
        return account;
    }
    auto stored = ctx_.accounts.storedPassword(account->userId);
    lock.unlock();
    // A refused change answers an error document with a status the client reads as "answered": it shows
    // the message to the user. Wrong current passwords count as failed sign-ins of the account.
    std::string throttleKey = accountKey(account->companyCode, account->userName);
    if (std::int64_t wait = waitBeforeTry(req, throttleKey)) {
        res.set_header("Retry-After", std::to_string(wait));
        Responder::error(res, 409, "TooManyAttempts",
                         "Too many wrong passwords; try again in " + std::to_string(wait) + " s");
        return account;
    }
    if (!stored || !Crypto::verifyPassword(req.get_header_value("x-tke-password"), stored->hash)) {
        failedTry(req, throttleKey);
        Responder::error(res, 409, "PasswordMismatch", "The current password is wrong");
        return account;
    }
    // Cleared before the new password is judged: the current one was right, so a refused new one
    // does not count as a failure.
    ctx_.failures.clear(throttleKey);
    std::string newPassword = req.get_header_value("x-tke-newpassword");
    // Both limits are included: sizes 4 and 128 pass, 3 and 129 do not.
    if (newPassword.size() < 4 || newPassword.size() > 128) {
        Responder::error(res, 409, "PasswordPolicy", "The new password must have 4 to 128 characters");
        return account;
    }
    // Computed before the lock is taken again, so other requests need not wait for it; the lock
    // then covers just the write.
    PasswordHash hash = Crypto::hashPassword(newPassword, ctx_.passwordIterations);
    lock.lock();
    ctx_.accounts.setPassword(account->userId, hash);
    lock.unlock();
    Responder::body(res, 200, std::string(), "text/plain");
    return account;
}

void LoginService::information(httplib::Response& res, const std::string& version)
{
    auto notice = ctx_.settings.notice();
    // The version must match exactly. A client asking for an older notice gets 404, not the
    // current text.
    if (!notice || notice->version != version) {
        Responder::error(res, 404, "NotFound", "No notice of that version");
        return;
    }
    Responder::xml(res, 200,
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AccountInformationResult>" +
                       element("Information", notice->text) + "</AccountInformationResult>");
}

} // namespace stowra::devserver
