#include "cli/CliConfiguration.h"

#include "app/AppDataManager.h"
#include "app/ConfigInfo.h"
#include "app/Utilities.h"

namespace stowra {

namespace {

// Sets field to value and returns the undo step that puts the old value back.
template <typename Field, typename Value>
std::function<void()> assign(Field& field, Value value)
{
    Field before = field;
    field = std::move(value);
    return [&field, before] { field = before; };
}

std::string textOf(const std::optional<std::string>& text)
{
    return text.value_or("");
}

// The host as it stands in a URL: an IPv6 literal in brackets.
std::optional<std::string> urlHost(const std::string& host)
{
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

} // namespace

CliConfiguration::CliConfiguration()
{
    storedPassword_ = config().userPass;
}

CliConfiguration::~CliConfiguration()
{
    restore();
}

ConfigInfo& CliConfiguration::config() const
{
    return *AppDataManager::shardAppDataManager().configDefine();
}

void CliConfiguration::remember(std::function<void()> undo)
{
    undo_.push_back(std::move(undo));
}

void CliConfiguration::applyRunOverrides(const CliOptions& options, const std::optional<std::string>& proxyPassword)
{
    ConfigInfo& c = config();
    auto lock = c.lock();
    if (options.server) {
        remember(assign(c.serverIP, urlHost(options.server->host)));
        remember(assign(c.serverPort, static_cast<std::int64_t>(options.server->port)));
        // One server for both endpoints unless the login server is given or configured.
        if (!options.loginServer && textOf(c.loginServerIP).empty()) {
            remember(assign(c.loginServerIP, urlHost(options.server->host)));
            remember(assign(c.loginServerPort, static_cast<std::int64_t>(options.server->port)));
        }
    }
    if (options.loginServer) {
        remember(assign(c.loginServerIP, urlHost(options.loginServer->host)));
        remember(assign(c.loginServerPort, static_cast<std::int64_t>(options.loginServer->port)));
    }
    if (options.useHttps)
        remember(assign(c.useHttps, *options.useHttps));
    if (options.caFile)
        remember(assign(c.caFile, options.caFile));
    if (options.proxy) {
        remember(assign(c.useProxy, true));
        remember(assign(c.proxyIP, urlHost(options.proxy->host)));
        remember(assign(c.proxyPort, static_cast<std::int64_t>(options.proxy->port)));
        remember(assign(c.proxyUser, options.proxyUser));
        remember(assign(c.proxyPass, proxyPassword));
    }
    if (options.company)
        remember(assign(c.companyCode, options.company));
    if (options.user)
        remember(assign(c.userName, options.user));
    if (options.deviceId)
        remember(assign(c.deviceID, options.deviceId));
}

void CliConfiguration::storePermanently(const CliOptions& options, const std::optional<std::string>& proxyPassword)
{
    applyRunOverrides(options, proxyPassword);
    undo_.clear();  // these values stay
    config().save();
}

void CliConfiguration::restore()
{
    ConfigInfo& c = config();
    auto lock = c.lock();
    const bool changed = !undo_.empty() || passwordChanged_ || c.userPass != storedPassword_;
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it)
        (*it)();
    undo_.clear();
    if (keptDeviceID_)
        c.deviceID = keptDeviceID_;
    c.userPass = storedPassword_;
    c.oldPass.reset();
    c.theNewPass.reset();
    if (changed)
        c.save();
    passwordChanged_ = false;
}

void CliConfiguration::initService(bool insecure)
{
    auto& manager = AppDataManager::shardAppDataManager();
    manager.initCloudService();
    if (insecure)
        if (auto config = manager.storageConfig())
            config->sslValidate = false;
}

std::optional<std::string> CliConfiguration::missingForSignIn() const
{
    const ConfigInfo& c = config();
    if (textOf(c.serverIP).empty() || c.serverPort <= 0)
        return std::string("no storage server configured: give --server HOST:PORT or store one with the config command");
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
    ConfigInfo& c = config();
    auto lock = c.lock();
    c.userPass = password;
}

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
        storedPassword_ = c.theNewPass;
        passwordChanged_ = true;
    }
    c.oldPass.reset();
    c.theNewPass.reset();
}

std::string CliConfiguration::companyCode() const
{
    return textOf(config().companyCode);
}

std::string CliConfiguration::userName() const
{
    return textOf(config().userName);
}

std::string CliConfiguration::fullName() const
{
    return textOf(config().fullName);
}

std::string CliConfiguration::spaceSize() const
{
    return textOf(config().spaceSize);
}

std::string CliConfiguration::usedSpaceSize() const
{
    return textOf(config().usedSpaceSize);
}

std::string CliConfiguration::deviceID() const
{
    return textOf(config().deviceID);
}

std::string CliConfiguration::makeNewDeviceID()
{
    ConfigInfo& c = config();
    if (textOf(c.baseUUID).empty())
        AppDataManager::shardAppDataManager().initCloudService();  // creates and stores the base UUID
    auto lock = c.lock();
    const std::string identifier = Utilities::deviceIdentifier("dc09", textOf(c.baseUUID));
    c.deviceID = identifier;
    keptDeviceID_ = identifier;  // restore() must not put a --device-id of this run back over it
    c.save();
    return identifier;
}

std::int64_t CliConfiguration::webPublishInitDay() const
{
    return config().webPublishInitDay;
}

std::int64_t CliConfiguration::webPublishInitCount() const
{
    return config().webPublishInitCount;
}

std::int64_t CliConfiguration::webPublishMaxDay() const
{
    return config().webPublishMaxDay;
}

std::int64_t CliConfiguration::webPublishMaxCount() const
{
    return config().webPublishMaxCount;
}

bool CliConfiguration::webPublishEnable() const
{
    return config().webPublishEnable;
}

std::string CliConfiguration::authenticationUrl() const
{
    const ConfigInfo& c = config();
    return std::string(c.useHttps ? "https" : "http") + "://" + textOf(c.loginServerIP) + ":" +
           std::to_string(c.loginServerPort);
}

nlohmann::json CliConfiguration::describe() const
{
    const ConfigInfo& c = config();
    auto endpoint = [](const std::optional<std::string>& host, std::int64_t port) -> nlohmann::json {
        if (!host || host->empty())
            return nullptr;
        return *host + ":" + std::to_string(port);
    };
    return nlohmann::json{
        {"server", endpoint(c.serverIP, c.serverPort)},
        {"loginServer", endpoint(c.loginServerIP, c.loginServerPort)},
        {"scheme", c.useHttps ? "https" : "http"},
        {"proxy", c.useProxy ? endpoint(c.proxyIP, c.proxyPort) : nlohmann::json(nullptr)},
        {"proxyUser", c.useProxy && c.proxyUser ? nlohmann::json(*c.proxyUser) : nlohmann::json(nullptr)},
        {"company", textOf(c.companyCode)},
        {"user", textOf(c.userName)},
        {"deviceId", textOf(c.deviceID)},
        {"caFile", c.caFile ? nlohmann::json(*c.caFile) : nlohmann::json(nullptr)},
    };
}

} // namespace stowra
