/*
 * Runs the server binary as a child process and talks to it over HTTP with libcurl. start() forks
 * and execs it, polls the port file the child writes, then probes /Version, so on success the
 * ports and the admin token are known before the constructor returns. The helpers that add or set
 * things build a JSON object and post it through admin(), while plain, login and admin requests
 * differ in base URL and headers and meet in requestAt(). pid_ follows the child: once it has been
 * reaped the field goes back to -1, and a later stop does nothing.
 */
#include "tests/support/DevServer.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace stowra::test {

namespace {

// A missing file reads as an empty string, which the poll in start() relies on while there is no
// port file yet.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// libcurl may deliver one body in several pieces, so they are appended. Returning less than the
// full count would make it abort the transfer.
std::size_t collectBody(char* data, std::size_t size, std::size_t n, void* user)
{
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// Gets one header line at a time. "Content-Type: text/xml\r\n" is stored as "content-type" with
// "text/xml"; the status line and the closing blank line have no colon and are passed over. A name
// that occurs twice keeps its last value.
std::size_t collectHeader(char* data, std::size_t size, std::size_t n, void* user)
{
    std::string line(data, size * n);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        // The cast is needed because tolower is undefined for negative values, which a char above
        // 0x7f can be.
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.erase(value.begin());
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.pop_back();
        (*static_cast<std::map<std::string, std::string>*>(user))[name] = value;
    }
    return size * n;
}

// Gives the text after the first a up to the next b, and an empty string when either is missing,
// so "not found" and "found but empty" look the same.
std::string between(const std::string& text, const std::string& a, const std::string& b)
{
    auto s = text.find(a);
    if (s == std::string::npos)
        return {};
    s += a.size();
    auto e = text.find(b, s);
    return e == std::string::npos ? std::string() : text.substr(s, e - s);
}

// A text search, not an XML parse: it finds the first start tag without attributes and leaves
// entities such as &amp; as they are.
std::string element(const std::string& xml, const std::string& name)
{
    return between(xml, "<" + name + ">", "</" + name + ">");
}

} // namespace

DevServer::DevServer() : DevServer(Options{}) {}

// A failed start does not throw; it leaves port_ at 0 and the reason in error_.
DevServer::DevServer(Options options) : options_(std::move(options)) { start(); }

// The child has to end before the members go, since its log and, by default, its data lie in the
// folder of data_.
DevServer::~DevServer() { terminate(); }

std::string DevServer::url() const { return scheme() + "://127.0.0.1:" + std::to_string(port_); }

std::string DevServer::loginUrl() const { return scheme() + "://127.0.0.1:" + std::to_string(loginPort_); }

std::string DevServer::adminUrl() const { return scheme() + "://127.0.0.1:" + std::to_string(adminPort_); }

// requestAt() gives this file to libcurl as the CA to verify against, so a self-signed server
// passes the check.
std::string DevServer::caFile() const { return options_.tls ? dataDir_ + "/tls/cert.pem" : std::string(); }

// start() truncates the log, so after crashAndRestart() this holds the new run only.
std::string DevServer::output() const { return readFile(data_.str() + "/server.log"); }

// Expects no running child, as pid_ is overwritten. Ends either with port_ above 0 or with a
// message in error_.
void DevServer::start()
{
    std::string binary = std::string(STOWRA_BINARY_DIR) + "/devserver/stowra-devserver";
    // The port file and the log go into data_ even when the caller names another data folder.
    dataDir_ = options_.dataDir.empty() ? data_.str() + "/data" : options_.dataDir;
    const std::string& dataDir = dataDir_;
    std::string portFile = data_.str() + "/port";
    // Tests sign in often: a low work factor for password hashes keeps them quick.
    std::vector<std::string> args = {binary,        "--data", dataDir,     "--listen", "127.0.0.1:0",
                                     "--port-file", portFile, "--threads", "48",       "--pbkdf2-iterations",
                                     "1000"};
    if (options_.tls)
        args.push_back("--tls");
    if (options_.demo)
        args.push_back("--demo");
    // Port 0 asks the system for a free port, as in --listen; the number comes back through the
    // port file.
    if (options_.loginPort) {
        args.push_back("--login-port");
        args.push_back("0");
    }
    args.insert(args.end(), options_.extraArgs.begin(), options_.extraArgs.end());
    std::string logFile = data_.str() + "/server.log";
    // A port file left by a killed run would be read at once below and give the old server's
    // ports.
    std::remove(portFile.c_str());

    // Everything the child needs is made before fork: the test process has other threads, and between
    // fork and exec only async-signal-safe calls (prctl, dup2, execv, _exit) are allowed. The server
    // dies with the test process however that ends, so a crashed test leaves no server behind (the
    // signal follows the thread that forks: tests start their servers from the thread running the test).
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not change from here to the exec.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // O_CLOEXEC closes this descriptor at the exec; the copies dup2 makes on 1 and 2 do not carry
    // the flag and stay open.
    int logFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t parent = ::getpid();
    pid_ = fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, its death signal would never come. The
        // child has another parent by then and quits here.
        if (::getppid() != parent)
            _exit(127);
        if (logFd >= 0) {
            dup2(logFd, 1);
            dup2(logFd, 2);
        }
        execv(binary.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process, and the loop below reports the exit.
        _exit(127);
    }
    if (logFd >= 0)
        ::close(logFd);
    if (pid_ < 0) {
        error_ = "cannot fork";
        return;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG makes this a check, not a wait. A server that quits early is reported at once
        // instead of after 20 seconds, and pid_ is reset because a reaped number may be given to
        // another process.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "stowra-devserver exited: " + readFile(logFile);
            return;
        }
        std::string ports = readFile(portFile);
        // The newline at the end shows that the file is complete; a half-written "80" of "8080
        // 8081 8082\n" is left for the next round.
        if (!ports.empty() && ports.back() == '\n') {
            std::istringstream in(ports);
            int p = 0, lp = 0, ap = 0;
            in >> p >> lp >> ap;
            // request() builds its URL from port_, so it is set before the server has answered. A
            // failed probe puts it back to 0 and ok() stays false.
            port_ = p;
            loginPort_ = lp;
            adminPort_ = ap;
            adminToken_ = readFile(dataDir + "/admin-token");
            if (request("GET", "/Version").status == 200)
                return;
            port_ = 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The log is read before terminate(), so the message does not wait for, or include, the
    // shutdown.
    error_ = "stowra-devserver did not answer in time: " + readFile(logFile);
    terminate();
}

bool DevServer::crashAndRestart(std::vector<std::string> extraArgs)
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        // Waiting here makes sure the old process and its file locks are gone before the new one
        // opens the same folder.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Without this a restart that fails early would leave the old port in place and ok() true.
    port_ = loginPort_ = 0;
    error_.clear();
    options_.extraArgs = std::move(extraArgs);
    start();
    return ok();
}

int DevServer::terminate()
{
    // Covers a second call and a failed start. The test matters: kill with pid -1 would signal
    // every process the user may signal.
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    // The server ends within a second; the limit only keeps a hung one from hanging the test run.
    int status = 0;
    // A pidfd becomes readable when its process ends, so poll can wait for the exit with a time
    // limit, which waitpid cannot.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    pollfd exited{pidfd, POLLIN, 0};
    // Only a return of 1 means the child has ended; 0 is the 60-second limit and -1 an error, and
    // both lead to SIGKILL.
    bool killed = pidfd < 0 || poll(&exited, 1, 60000) != 1;
    if (pidfd >= 0)
        ::close(pidfd);
    if (killed)
        kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child that died from a signal of its own, such as a segmentation fault, also gives -1, as
    // WIFEXITED is then false.
    return !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

DevServer::Reply DevServer::request(const std::string& method, const std::string& path,
                                    const std::vector<std::pair<std::string, std::string>>& headers,
                                    const std::string& body) const
{
    return requestAt(url(), method, path, headers, body);
}

DevServer::Reply DevServer::loginRequest(const std::string& method, const std::string& path,
                                         const std::vector<std::pair<std::string, std::string>>& headers) const
{
    return requestAt(loginUrl(), method, path, headers, {});
}

// Uses a new handle for each call, so no cookie or connection carries over. A refused connection,
// a timeout or a failed certificate check gives status 0.
DevServer::Reply DevServer::requestAt(const std::string& base, const std::string& method, const std::string& path,
                                      const std::vector<std::pair<std::string, std::string>>& headers,
                                      const std::string& body) const
{
    Reply reply;
    CURL* curl = curl_easy_init();
    if (!curl)
        return reply;
    std::string target = base + path;
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    // Otherwise libcurl would shorten "/a/../b" to "/b" and the server would not see the path the
    // test wrote.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // Keeps libcurl from using signals for its timeouts, which does not suit a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (options_.tls) {
        std::string ca = caFile();
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    }
    // POSTFIELDS attaches the body and CUSTOMREQUEST keeps the verb, so a PUT goes out as PUT.
    // With other methods the body is not sent. libcurl does not copy it, so it must live until the
    // transfer ends; the explicit size lets it hold zero bytes.
    if (method == "PUT" || method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (method == "HEAD") {
        // Without this libcurl would wait for the body that a HEAD answer announces but does not
        // send.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    }
    curl_slist* list = nullptr;
    for (const auto& [k, v] : headers)
        list = curl_slist_append(list, (k + ": " + v).c_str());
    // A name with nothing after the colon removes that header, so libcurl does not hold back a
    // large body waiting for "100 Continue". The same rule drops a header passed in with an empty
    // value.
    list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    // An HTTP error still counts as CURLE_OK and redirects are not followed, so a 404 or 302
    // arrives as its own status.
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    else
        reply.status = 0;
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
}

// The token comes from the caller, so a test can also send a wrong one.
DevServer::Reply DevServer::adminRequest(const std::string& method, const std::string& what, const std::string& token,
                                         const std::string& json) const
{
    return requestAt(adminUrl(), method, "/admin/" + what,
                     {{"X-Admin-Token", token}, {"Content-Type", "application/json"}}, json);
}

// answer receives the body whatever the status, so a refusal can be examined too.
bool DevServer::admin(const std::string& what, const std::string& json, std::string* answer) const
{
    Reply r = adminRequest("POST", what, adminToken_, json);
    if (answer)
        *answer = r.body;
    return r.status == 200;
}

std::string DevServer::jsonString(const std::string& text)
{
    std::string out = "\"";
    // With a signed char the bytes of UTF-8 letters would be negative and fall into the branch
    // below 0x20.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

bool DevServer::addCompany(const std::string& code, bool requireDevice, bool autoRegisterDevice) const
{
    return admin("company", "{\"company\":" + jsonString(code) +
                                ",\"requireDevice\":" + (requireDevice ? "true" : "false") +
                                ",\"autoRegisterDevice\":" + (autoRegisterDevice ? "true" : "false") + "}");
}

// An empty display name falls back to the user name. A negative quota leaves the field out, while
// 0 is sent as 0.
bool DevServer::addUser(const std::string& company, const std::string& name, const std::string& password,
                        const std::string& displayName, long long quota) const
{
    std::string json = "{\"company\":" + jsonString(company) + ",\"name\":" + jsonString(name) +
                       ",\"password\":" + jsonString(password) +
                       ",\"displayName\":" + jsonString(displayName.empty() ? name : displayName);
    if (quota >= 0)
        json += ",\"quota\":" + std::to_string(quota);
    return admin("user", json + "}");
}

bool DevServer::seed(const std::string& company, const std::string& user, const std::string& folder, long long files,
                     long long size) const
{
    return admin("seed", "{\"company\":" + jsonString(company) + ",\"user\":" + jsonString(user) +
                             ",\"folder\":" + jsonString(folder) + ",\"files\":" + std::to_string(files) +
                             ",\"size\":" + std::to_string(size) + "}");
}

bool DevServer::setSuspended(const std::string& company, const std::string& name, bool suspended) const
{
    return admin("user", "{\"company\":" + jsonString(company) + ",\"name\":" + jsonString(name) +
                             ",\"suspended\":" + (suspended ? "true" : "false") + "}");
}

bool DevServer::addDevice(const std::string& company, const std::string& user, const std::string& deviceId) const
{
    return admin("device", "{\"company\":" + jsonString(company) + ",\"user\":" + jsonString(user) +
                               ",\"deviceId\":" + jsonString(deviceId) + "}");
}

bool DevServer::addShare(const std::string& company, const std::string& name,
                         const std::vector<std::pair<std::string, bool>>& members) const
{
    std::string list;
    // Members ("u1", true) and ("u2", false) give
    // {"user":"u1","manager":true},{"user":"u2","manager":false}; no members give an empty array.
    for (const auto& [user, manager] : members) {
        if (!list.empty())
            list += ",";
        list += "{\"user\":" + jsonString(user) + ",\"manager\":" + (manager ? "true" : "false") + "}";
    }
    return admin("share", "{\"company\":" + jsonString(company) + ",\"name\":" + jsonString(name) + ",\"members\":[" +
                              list + "]}");
}

bool DevServer::setPolicies(const std::string& company, const std::map<std::string, std::string>& headers) const
{
    std::string list;
    for (const auto& [k, v] : headers) {
        if (!list.empty())
            list += ",";
        list += jsonString(k) + ":" + jsonString(v);
    }
    return admin("policies", "{\"company\":" + jsonString(company) + ",\"headers\":{" + list + "}}");
}

bool DevServer::setNotice(const std::string& version, const std::string& text) const
{
    return admin("notice", "{\"version\":" + jsonString(version) + ",\"text\":" + jsonString(text) + "}");
}

// Needs DELETE, so it cannot go through admin(), which posts.
bool DevServer::clearFaults() const { return adminRequest("DELETE", "faults", adminToken_).status == 200; }

bool DevServer::setClockOffset(long long seconds) const
{
    return admin("clock", "{\"offsetSeconds\":" + std::to_string(seconds) + "}");
}

// On a status other than 200 the key and the authorization stay empty, and status and body tell
// what happened.
DevServer::SignIn DevServer::signIn(const std::string& company, const std::string& user, const std::string& password,
                                    const std::string& deviceId) const
{
    SignIn s;
    // The user name goes into the path; escape what a path cannot hold.
    std::string escaped;
    static const char hex[] = "0123456789ABCDEF";
    // Works byte by byte: a space becomes %20 and "é", two bytes in UTF-8, becomes %C3%A9. A slash
    // becomes %2F and so cannot split the path.
    for (unsigned char c : user) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '@') {
            escaped.push_back(static_cast<char>(c));
        } else {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 15];
        }
    }
    Reply r = loginRequest("GET", "/Storage9/ZULPrivateStorage/account/" + escaped,
                           {{"Authorization", appKeyHeader()},
                            {"KigyoCode", company},
                            {"UserPassWord", password},
                            {"X-Device-Id", deviceId}});
    s.status = r.status;
    s.body = r.body;
    if (r.status == 200) {
        s.userKey = element(r.body, "UserKey");
        // An element missing from the answer leaves its place between the colons empty.
        s.authorization = element(r.body, "ZulID") + ":" + element(r.body, "VarID") + ":" + element(r.body, "KigyoID") +
                          ":" + s.userKey;
    }
    return s;
}

} // namespace stowra::test
