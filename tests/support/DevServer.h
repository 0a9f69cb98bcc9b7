// Runs the built stowra-devserver for a test: a fresh data folder, a free loopback port, the server's
// admin interface (on its own port) at hand. The constructor returns once the server answers (check ok());
// the destructor stops it and waits for its exit. Owned by the test's thread; calls block that thread.
#pragma once

#include "tests/support/TempDir.h"

#include <sys/types.h>

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace stowra::test {

class DevServer {
public:
    struct Options {
        bool tls = false;
        bool demo = false;
        bool loginPort = false; // serve the login paths on a second port
        std::string dataDir{};  // the data folder to use; "" gives a fresh one
        std::vector<std::string> extraArgs;
    };

    struct Reply {
        long status = 0; // 0: no answer
        std::string body;
        std::map<std::string, std::string> headers; // names in lower case
    };

    struct SignIn {
        long status = 0;
        std::string authorization; // "ZulID:VarID:KigyoID:UserKey" on success
        std::string userKey;
        std::string body;
    };

    DevServer();
    explicit DevServer(Options options);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    bool ok() const { return port_ > 0; }
    // Kills the server at once (SIGKILL), as a crash would, and starts it again on the same data folder
    // with extraArgs in place of the options' extra arguments.
    bool crashAndRestart(std::vector<std::string> extraArgs = {});
    const std::string& startError() const { return error_; }
    int port() const { return port_; }
    int loginPort() const { return loginPort_; }
    int adminPort() const { return adminPort_; }
    std::string scheme() const { return options_.tls ? "https" : "http"; }
    std::string host() const { return "127.0.0.1"; }
    std::string url() const;      // scheme://127.0.0.1:port
    std::string loginUrl() const; // the login server's base URL
    std::string adminUrl() const; // the admin interface's base URL
    const std::string& adminToken() const { return adminToken_; }
    std::string dataDir() const { return data_.str(); }
    std::string caFile() const; // the self-signed certificate of a TLS run ("" otherwise)
    static std::string namespaceUri() { return "http://stowra.invalid/xml/2010-07-07"; }
    static std::string appKeyHeader() { return "QRV 5f0c2a7d91e4b3c86a0f2"; }

    // What the server wrote to its standard output and error so far.
    std::string output() const;
    // Sends SIGTERM and waits for the exit; the exit status, or -1 when it had to be killed.
    int terminate();

    // One exchange with the admin interface: method /admin/<what> with the given token.
    Reply adminRequest(const std::string& method, const std::string& what, const std::string& token,
                       const std::string& json = {}) const;
    // The admin interface: POST /admin/<what> with a JSON object; true on a 200 answer.
    bool admin(const std::string& what, const std::string& json, std::string* answer = nullptr) const;
    bool addCompany(const std::string& code, bool requireDevice = false, bool autoRegisterDevice = false) const;
    bool addUser(const std::string& company, const std::string& name, const std::string& password,
                 const std::string& displayName = {}, long long quota = -1) const;
    bool setSuspended(const std::string& company, const std::string& name, bool suspended) const;
    bool addDevice(const std::string& company, const std::string& user, const std::string& deviceId) const;
    // members: (user name, manager)
    bool addShare(const std::string& company, const std::string& name,
                  const std::vector<std::pair<std::string, bool>>& members) const;
    bool setPolicies(const std::string& company, const std::map<std::string, std::string>& headers) const;
    bool setNotice(const std::string& version, const std::string& text) const;
    bool addFault(const std::string& json) const { return admin("faults", json); }
    bool clearFaults() const;
    bool setLimits(const std::string& json) const { return admin("limits", json); }
    bool setClockOffset(long long seconds) const;
    // Fills folder (a key of the user's own folder, "/FOLDER/...") with files of size bytes named
    // file-000001.bin and on, creating the folder.
    bool seed(const std::string& company, const std::string& user, const std::string& folder, long long files,
              long long size = 0) const;

    // Plain HTTP(S) exchanges with the server (libcurl, one connection per call).
    Reply request(const std::string& method, const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& headers = {},
                  const std::string& body = {}) const;
    // The same against the login server's port.
    Reply loginRequest(const std::string& method, const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& headers = {}) const;
    // Signs in through the login path and reads the account identifiers from the answer.
    SignIn signIn(const std::string& company, const std::string& user, const std::string& password,
                  const std::string& deviceId = "dev-test") const;

    static std::string jsonString(const std::string& text);

private:
    void start();
    Reply requestAt(const std::string& base, const std::string& method, const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body) const;

    Options options_;
    TempDir data_{"stowra-devserver"};
    pid_t pid_ = -1;
    // Read by the threads that send requests while the owner restarts the server.
    std::atomic<int> port_ = 0;
    std::atomic<int> loginPort_ = 0;
    int adminPort_ = 0;
    std::string dataDir_;
    std::string adminToken_;
    std::string error_;
};

} // namespace stowra::test
