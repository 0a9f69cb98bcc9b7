// Settings that the admin interface changes while the server runs: policy headers per company, the
// notice, limits and the simulated clock. Thread-safe; every request thread reads it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stowra::devserver {

struct Notice {
    std::string version;
    std::string text;
};

struct Limits {
    std::int64_t maxFileBytes = 16LL << 30;      // larger uploads get 413
    std::int64_t netPrintMaxBytes = 10LL << 20;  // the print service refuses larger files (-2)
    int netPrintMaxRegistrations = 10;           // and more registrations than this (-4)
    bool netPrintAvailable = true;               // false: the print service answers -1 / a fault
    std::int64_t copyDelayMs = 0;                // a copy stays "in progress" this long (tests of 409)
    std::int64_t sessionIdleSeconds = 12 * 3600; // a session unused this long ends
    std::int64_t sessionMaxSeconds = 7 * 86400;  // and every session ends this long after its sign-in
    int loginFreeFailures = 5;                   // failed sign-ins of one account before a wait
    int addressFreeFailures = 20;                // failed sign-ins from one client address before a wait
    std::int64_t loginFirstWaitSeconds = 1;      // doubled with every further failure
    std::int64_t loginLongestWaitSeconds = 900;
    int linkPasswordFailures = 10; // wrong link passwords from one address before a cool-down
    std::int64_t linkCooldownSeconds = 900;
    std::int64_t linkMaxDays = 90; // caps on a link's validity and download count
    std::int64_t linkMaxDownloads = 100;
    int maxOpenUploads = 32; // unfinished uploads one user may hold
};

class ServerSettings {
public:
    void setPolicies(std::int64_t company, std::vector<std::pair<std::string, std::string>> headers);
    std::vector<std::pair<std::string, std::string>> policies(std::int64_t company) const;
    std::optional<std::string> policy(std::int64_t company, const std::string& lowerName) const;

    void setNotice(std::optional<Notice> notice);
    std::optional<Notice> notice() const;

    void setLimits(const Limits& limits);
    Limits limits() const;

    // Seconds added to the real clock, so tests can let links expire without waiting.
    void setClockOffset(std::int64_t seconds);
    std::int64_t now() const;

private:
    mutable std::mutex mutex_;
    std::map<std::int64_t, std::vector<std::pair<std::string, std::string>>> policies_;
    std::optional<Notice> notice_;
    Limits limits_;
    std::int64_t clockOffset_ = 0;
};

} // namespace stowra::devserver
