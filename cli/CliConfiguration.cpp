/*
 * Lays the command line's settings over the application's shared ConfigInfo for one run and takes
 * them off again. The constructor keeps the stored password and holds the password fields;
 * applyRunOverrides then changes fields and records an undo step for each, which restore plays
 * back, at the latest from the destructor. storePermanently and makeNewDeviceID release their
 * fields instead and save them. A password change runs from setPasswordChange to
 * finishPasswordChange, which decides whether restore has a new password to save.
 */
#include "cli/CliConfiguration.h"

#include "app/AppDataManager.h"
#include "app/ConfigInfo.h"
#include "app/ConfigSaveAlert.h"
#include "app/DeviceIdentifier.h"

namespace stowra {

namespace {

// The fields that only ever hold this run's passwords.
const char* const kPasswordFields[] = {"userPass", "oldPass", "theNewPass"};

// Makes an unset field and an empty one the same, which the checks for missing settings rely on.
std::string textOf(const std::optional<std::string>& text) { return text.value_or(""); }

// The host as it stands in a URL: an IPv6 literal in brackets.
std::optional<std::string> urlHost(const std::string& host)
{
    // A colon marks the literal, since the port is kept apart: "::1" becomes "[::1]", while a host
    // name stays as it is. The host must come without brackets.
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

} // namespace

// Has to run before setPasswordForRun: storedPassword_ is what restore puts back, so it must be
// read while userPass still holds the application's own value.
CliConfiguration::CliConfiguration()
{
    ConfigInfo& c = config();
    auto lock = c.lock();
    storedPassword_ = c.userPass;
    for (const char* field : kPasswordFields)
        c.holdForRun(field);
}

// Covers every way out of the run. If restore was called already and nothing changed since, the
// second pass finds no undo steps and nothing to save.
CliConfiguration::~CliConfiguration() { restore(); }

// The object is shared with the rest of the application, so a change made through it is visible
// there until restore undoes it.
ConfigInfo& CliConfiguration::config() const { return *AppDataManager::shardAppDataManager().configDefine(); }

// Touches only the fields whose option was given; the others keep their configured value. The lock
// is held throughout, so the fields change as one step for others that take it.
void CliConfiguration::applyOptions(const CliOptions& options, const std::optional<std::string>& proxyPassword,
                                    bool forRun)
{
    ConfigInfo& c = config();
    auto lock = c.lock();
    // Sets the field and either holds it for the run (keeping the undo step) or lets it be saved.
    auto set = [&](const char* name, auto& field, auto value) {
        if (forRun) {
            // Copied before the assignment below, since the undo step needs the old value. The
            // field itself is captured by reference, so the ConfigInfo must outlive undo_.
            auto before = field;
            undo_.push_back([&field, before] { field = before; });
            c.holdForRun(name);
        } else {
            // An earlier override in the same run may have held the field, and a held field is not
            // saved with its current value.
            c.releaseForRun(name);
        }
        field = std::move(value);
    };
    // With --server at port 8443 and no login server given or configured, both endpoints get that
    // host and port 8443. A configured login server is left alone.
    if (options.server) {
        set("serverIP", c.serverIP, urlHost(options.server->host));
        set("serverPort", c.serverPort, static_cast<std::int64_t>(options.server->port));
        // One server for both endpoints unless the login server is given or configured.
        if (!options.loginServer && textOf(c.loginServerIP).empty()) {
            set("loginServerIP", c.loginServerIP, urlHost(options.server->host));
            set("loginServerPort", c.loginServerPort, static_cast<std::int64_t>(options.server->port));
        }
    }
    if (options.loginServer) {
        set("loginServerIP", c.loginServerIP, urlHost(options.loginServer->host));
        set("loginServerPort", c.loginServerPort, static_cast<std::int64_t>(options.loginServer->port));
    }
    // An option that is present but false still sets the field; only an absent one leaves it.
    if (options.useHttps)
        set("useHttps", c.useHttps, *options.useHttps);
    if (options.caFile)
        set("caFile", c.caFile, options.caFile);
    // The five fields change together. User and password are assigned even when not given, so
    // those of a configured proxy are not carried over to another one.
    if (options.proxy) {
        set("useProxy", c.useProxy, true);
        set("proxyIP", c.proxyIP, urlHost(options.proxy->host));
        set("proxyPort", c.proxyPort, static_cast<std::int64_t>(options.proxy->port));
        set("proxyUser", c.proxyUser, options.proxyUser);
        set("proxyPass", c.proxyPass, proxyPassword);
    }
    if (options.company)
        set("companyCode", c.companyCode, options.company);
    if (options.user)
        set("userName", c.userName, options.user);
    if (options.deviceId)
        set("deviceID", c.deviceID, options.deviceId);
}

void CliConfiguration::applyRunOverrides(const CliOptions& options, const std::optional<std::string>& proxyPassword)
{
    applyOptions(options, proxyPassword, true);
}

bool CliConfiguration::storePermanently(const CliOptions& options, const std::optional<std::string>& proxyPassword,
                                        ErrorValue& failure)
{
    // No undo steps are recorded, so the values outlast this call. When the save fails, the fields
    // in memory already hold them.
    applyOptions(options, proxyPassword, false);
    return config().save(&failure);
}

void CliConfiguration::restore()
{
    ConfigInfo& c = config();
    auto lock = c.lock();
    // Newest first, because a field can be set twice by two calls. With a port going from 80 to
    // 8080 to 9090 the steps hold 80 and 8080; backwards they end at 80, forwards they would end
    // at 8080.
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it)
        (*it)();
    undo_.clear();
    // Has to follow the undo loop, where a deviceID step would put back an older value.
    if (keptDeviceID_)
        c.deviceID = keptDeviceID_;
    // The password found at the start, or the new one if finishPasswordChange replaced it.
    c.userPass = storedPassword_;
    c.oldPass.reset();
    c.theNewPass.reset();
    // The overrides and this run's passwords were never saved; only a changed stored password is.
    if (passwordChanged_) {
        // The field is released just for this save, as a held userPass would not be written. By
        // now the overrides are undone and userPass holds the new stored password.
        c.releaseForRun("userPass");
        ConfigSaveAlert::save(c);
        c.holdForRun("userPass");
    }
    passwordChanged_ = false;
}

void CliConfiguration::initService(bool insecure)
{
    auto& manager = AppDataManager::shardAppDataManager();
    // Must come before storageConfig is asked for. If there is still no configuration, neither
    // flag below is set.
    manager.initCloudService();
    auto config = manager.storageConfig();
    if (!config)
        return;
    // This local config hides the method of the same name: the flags go to the service's
    // configuration, not to ConfigInfo.
    if (insecure)
        config->sslValidate = false;
    // Without a configured proxy the command line follows https_proxy, http_proxy and no_proxy,
    // as command-line tools do, whatever the window's "no proxy" says.
    if (!config->useProxy)
        config->followSystemProxy = true;
}

// Names the first missing setting only, in the order server, login server, company, user; no value
// means all are there. A port of 0 or less counts as missing. Overrides must be applied before, or
// their values are not seen. The password is not checked.
std::optional<std::string> CliConfiguration::missingForSignIn() const
{
    const ConfigInfo& c = config();
    if (textOf(c.serverIP).empty() || c.serverPort <= 0)
        return std::string(
            "no storage server configured: give --server HOST:PORT or store one with the config command");
    if (textOf(c.loginServerIP).empty() || c.loginServerPort <= 0)
        return std::string("no login server configured: give --login-server HOST:PORT or store one with the config "
                           "command");
    if (textOf(c.companyCode).empty())
        return std::string("no company code: give --company or store one with the config command");
    if (textOf(c.userName).empty())
        return std::string("no user name: give --user or store one with the config command");
    return std::nullopt;
}

void CliConfiguration::setPasswordForRun(const std::string& password)
{
    // Held for the run: a save during it writes the password stored before it.
    ConfigInfo& c = config();
    auto lock = c.lock();
    c.userPass = password;
}

// Must come before finishPasswordChange, which compares oldPass with the stored password and takes
// the new one from theNewPass.
void CliConfiguration::setPasswordChange(const std::string& oldPassword, const std::string& newPassword)
{
    ConfigInfo& c = config();
    auto lock = c.lock();
    c.oldPass = oldPassword;
    c.theNewPass = newPassword;
}

void CliConfiguration::finishPasswordChange(bool changed)
{
    ConfigInfo& c = config();
    auto lock = c.lock();
    // A password that the application stored keeps working: it follows the change.
    if (changed && storedPassword_ && !storedPassword_->empty() && storedPassword_ == c.oldPass) {
        // If "a" is stored and the change goes from "a" to "b", "b" becomes the stored password
        // and restore saves it. If none or a different one was stored, nothing is saved. This has
        // to happen before theNewPass is cleared below.
        storedPassword_ = c.theNewPass;
        passwordChanged_ = true;
    }
    // Cleared after a failed change too, so neither password stays in the shared configuration.
    c.oldPass.reset();
    c.theNewPass.reset();
}

std::string CliConfiguration::companyCode() const { return textOf(config().companyCode); }

std::string CliConfiguration::userName() const { return textOf(config().userName); }

std::string CliConfiguration::fullName() const { return textOf(config().fullName); }

std::string CliConfiguration::spaceSize() const { return textOf(config().spaceSize); }

std::string CliConfiguration::usedSpaceSize() const { return textOf(config().usedSpaceSize); }

std::string CliConfiguration::deviceID() const { return textOf(config().deviceID); }

std::optional<std::string> CliConfiguration::makeNewDeviceID(ErrorValue& failure)
{
    ConfigInfo& c = config();
    if (textOf(c.baseUUID).empty())
        AppDataManager::shardAppDataManager().initCloudService(); // creates and stores the base UUID
    auto lock = c.lock();
    // Built from the base UUID, which the initialisation above may only just have created.
    const std::string identifier = DeviceIdentifier::make("dc09", textOf(c.baseUUID));
    c.deviceID = identifier;
    c.releaseForRun("deviceID"); // a --device-id of this run gives way to the stored one
    keptDeviceID_ = identifier;  // restore() must not put a --device-id of this run back over it
    if (!c.save(&failure))
        return std::nullopt;
    return identifier;
}

std::int64_t CliConfiguration::webPublishInitDay() const { return config().webPublishInitDay; }

std::int64_t CliConfiguration::webPublishInitCount() const { return config().webPublishInitCount; }

std::int64_t CliConfiguration::webPublishMaxDay() const { return config().webPublishMaxDay; }

std::int64_t CliConfiguration::webPublishMaxCount() const { return config().webPublishMaxCount; }

bool CliConfiguration::webPublishEnable() const { return config().webPublishEnable; }

std::string CliConfiguration::authenticationUrl() const
{
    const ConfigInfo& c = config();
    return std::string(c.useHttps ? "https" : "http") + "://" + textOf(c.loginServerIP) + ":" +
           std::to_string(c.loginServerPort);
}

// The settings in effect, overrides of this run included. The user's and the proxy's passwords are
// left out.
nlohmann::json CliConfiguration::describe() const
{
    const ConfigInfo& c = config();
    // A missing host gives null whatever the port is, so a leftover port is never shown alone.
    auto endpoint = [](const std::optional<std::string>& host, std::int64_t port) -> nlohmann::json {
        if (!host || host->empty())
            return nullptr;
        return *host + ":" + std::to_string(port);
    };
    return nlohmann::json{
        {"server", endpoint(c.serverIP, c.serverPort)},
        {"loginServer", endpoint(c.loginServerIP, c.loginServerPort)},
        {"scheme", c.useHttps ? "https" : "http"},
        {"proxy",
         c.useProxy && !textOf(c.proxyIP).empty() ? endpoint(c.proxyIP, c.proxyPort) : nlohmann::json("system")},
        {"proxyUser", c.useProxy && c.proxyUser ? nlohmann::json(*c.proxyUser) : nlohmann::json(nullptr)},
        {"company", textOf(c.companyCode)},
        {"user", textOf(c.userName)},
        {"deviceId", textOf(c.deviceID)},
        {"caFile", c.caFile ? nlohmann::json(*c.caFile) : nlohmann::json(nullptr)},
    };
}

} // namespace stowra
