// The CLI's view of the shared configuration record: the run's overrides (servers, scheme, proxy,
// sign-in values), held for the run so that no save of this process writes them (a sign-in saves
// the record) and another process never sees them; the values that "config" stores for good; and
// the few fields the commands read. The password is held in the record only while the run needs
// it; the CLI never leaves a password of its own in the file.
//
// Thread: main thread only; the operations read the record on their background threads while the
// main thread waits, and the CLI does not change it while an operation runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CloudService/records/ErrorValue.h"
#include "cli/CliOptions.h"

namespace stowra {

class ConfigInfo;

class CliConfiguration {
public:
    CliConfiguration();
    ~CliConfiguration(); // restores the run's overrides
    CliConfiguration(const CliConfiguration&) = delete;
    CliConfiguration& operator=(const CliConfiguration&) = delete;

    // Sets the options of this run on the record (kept in memory; put back by restore()).
    void applyRunOverrides(const CliOptions& options, const std::optional<std::string>& proxyPassword);
    // Writes the options into the record for good and saves it; false with the cause when the
    // save failed.
    bool storePermanently(const CliOptions& options, const std::optional<std::string>& proxyPassword,
                          ErrorValue& failure);
    // Puts back every value the run changed; saves the record when a password change must stick.
    void restore();

    // (Re)builds the engine from the record; insecure switches certificate validation off.
    void initService(bool insecure);

    // An empty text when the record is complete enough to sign in, else what is missing.
    std::optional<std::string> missingForSignIn() const;
    void setPasswordForRun(const std::string& password);
    void setPasswordChange(const std::string& oldPassword, const std::string& newPassword);
    // Drops the passwords of a change from the record and, when the stored password was the old
    // one, stores the new one in its place.
    void finishPasswordChange(bool changed);

    std::string companyCode() const;
    std::string userName() const;
    std::string fullName() const;
    std::string spaceSize() const;
    std::string usedSpaceSize() const;
    std::string deviceID() const;
    // A new identifier from the installation's base UUID, stored and saved; none, with the cause,
    // when the save failed.
    std::optional<std::string> makeNewDeviceID(ErrorValue& failure);
    std::int64_t webPublishInitDay() const;
    std::int64_t webPublishInitCount() const;
    std::int64_t webPublishMaxDay() const;
    std::int64_t webPublishMaxCount() const;
    bool webPublishEnable() const;
    // scheme://host:port of the login server, where published links live.
    std::string authenticationUrl() const;
    // The connection values, without any password.
    nlohmann::json describe() const;

private:
    ConfigInfo& config() const;
    // Sets the options' values on the record; held for the run, or released to be saved.
    void applyOptions(const CliOptions& options, const std::optional<std::string>& proxyPassword, bool forRun);

    std::vector<std::function<void()>> undo_;
    std::optional<std::string> storedPassword_;
    bool passwordChanged_ = false;
    std::optional<std::string> keptDeviceID_;
};

} // namespace stowra
