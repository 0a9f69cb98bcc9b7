/*
 * Runs the public, the optional login and the admin HTTP listener on one connection pool. start
 * opens the data directory and database, builds the services and binds the ports; run then serves
 * until stop is called or a listener ends. A public request passes applyFault, which may answer it
 * or leave a mark in the response, then route, which picks the service by path, drains the body
 * and adds common headers, and lastly shapeAnswer. The database lock travels as a Database::Held
 * that is handed down or released on the way, so who holds it at each step matters.
 */
#include "devserver/StorageServer.h"

#include "devserver/AccessLog.h"
#include "devserver/DemoSeeder.h"
#include "devserver/Crypto.h"
#include "devserver/Responder.h"
#include "devserver/StorageKey.h"
#include "devserver/Text.h"
#include "devserver/TlsCertificate.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <fstream>

namespace stowra::devserver {

namespace fs = std::filesystem;

namespace {

// Carries an armed body fault from the routing to the reshaping of the finished answer.
constexpr const char* kShapeHeader = "X-Devserver-Shape";

// The text goes to a sibling file that is then renamed over path; being in the same directory, the
// rename stays within one file system.
bool writeFileAtomically(const std::string& path, const std::string& text, bool privateFile)
{
    std::string tmp = path + ".tmp";
    // start has set the umask to 077, so a file for others to read needs 022 here to come out as
    // 0644 rather than 0600. The umask belongs to the whole process and is put back on both ways
    // out.
    mode_t old = ::umask(privateFile ? 077 : 022);
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << text;
        if (!out) {
            ::umask(old);
            return false;
        }
    }
    ::umask(old);
    std::error_code ec;
    fs::rename(tmp, path, ec);
    return !ec;
}

} // namespace

StorageServer::StorageServer(ServerOptions options) : options_(std::move(options)) {}

StorageServer::~StorageServer() { stop(); }

std::unique_ptr<PooledHttpServer> StorageServer::makeListener()
{
    // Without TLS, tls_ is null and the listener gets no context. pool_ and tls_ must be set up
    // before this is called.
    return std::make_unique<PooledHttpServer>(*pool_, tls_ ? tls_->get() : nullptr);
}

// Must succeed before run, which uses the listeners made here. The order follows from use:
// directory, context, database, leftovers of earlier runs, services, demo data, TLS, pool, ports.
// A failure returns false at once and leaves what was built so far to the destructor.
bool StorageServer::start(std::string& error)
{
    // Everything the server writes (database, contents, partial uploads, keys) is its user's alone.
    ::umask(077);
    std::error_code ec;
    fs::create_directories(options_.dataDir, ec);
    // An existing directory gets the owner-only mode too; the umask acts just on new ones.
    if (!ec)
        fs::permissions(options_.dataDir, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) {
        error = "cannot create " + options_.dataDir + ": " + ec.message();
        return false;
    }
    // Absolute from here on, so the paths built from it below do not depend on the working
    // directory.
    options_.dataDir = fs::absolute(options_.dataDir).string();
    ctx_ = std::make_unique<ServerContext>(options_.dataDir);
    ctx_->dataDir = options_.dataDir;
    ctx_->xmlNamespace = options_.xmlNamespace;
    ctx_->appKey = options_.appKey;
    ctx_->passwordIterations = options_.passwordIterations;
    ctx_->unknownAccountHash = Crypto::hashPassword(Crypto::randomHex(16), options_.passwordIterations);
    ctx_->crashPoint = options_.crashPoint;
    // Read, changed and stored as a whole so that the other limits keep their values.
    Limits limits = ctx_->settings.limits();
    limits.sessionIdleSeconds = options_.sessionIdleSeconds;
    limits.sessionMaxSeconds = options_.sessionMaxSeconds;
    ctx_->settings.setLimits(limits);
    if (!ctx_->content.prepare(error))
        return false;
    if (!ctx_->db.open(options_.dataDir + "/devserver.sqlite", error))
        return false;
    ctx_->readers.open(options_.dataDir + "/devserver.sqlite");
    // Needs the database and the content store, and runs before a port is bound, so no request is
    // served while it works.
    TransferService::finishInterruptedCommits(*ctx_);
    {
        // Partial uploads nobody resumed for a week are given up.
        auto lock = ctx_->db.lock();
        // 7 * 86400 is 604800 seconds. Both statements share this one cutoff: worked out twice,
        // the second could delete a row whose partial content was not removed.
        std::int64_t cutoff = ctx_->settings.now() - 7 * 86400;
        auto old = ctx_->db.prepare("SELECT id FROM uploads WHERE started<?");
        old.bind(1, cutoff);
        std::vector<std::int64_t> stale;
        while (old.step())
            stale.push_back(old.integer(0));
        // Contents go before rows: if the server dies in between, the rows are still there and the
        // next start repeats the removal.
        for (auto id : stale)
            ctx_->content.removePartial(id);
        auto del = ctx_->db.prepare("DELETE FROM uploads WHERE started<?");
        del.bind(1, cutoff);
        del.run();
    }
    adminToken_ = std::make_unique<AdminToken>(options_.dataDir + "/admin-token");
    if (!adminToken_->load(error))
        return false;
    login_ = std::make_unique<LoginService>(*ctx_);
    listing_ = std::make_unique<ListingService>(*ctx_);
    transfer_ = std::make_unique<TransferService>(*ctx_);
    fileOps_ = std::make_unique<FileOpsService>(*ctx_);
    publish_ = std::make_unique<PublishService>(*ctx_);
    netPrint_ = std::make_unique<NetPrintService>(*ctx_);
    admin_ = std::make_unique<AdminService>(*ctx_, *adminToken_);
    // Seeding comes before the ports are bound, so no client sees a partly filled demo.
    if (options_.demo) {
        std::string summary;
        if (!DemoSeeder::seed(*ctx_, options_.demoPassword, summary, error))
            return false;
        std::printf("%s", summary.c_str());
        std::fflush(stdout);
    }

    if (options_.tls) {
        // Without a certificate file a configured key file is ignored too, and both paths point
        // into the data directory, so that certificate and key stay a pair.
        std::string cert = options_.certFile, key = options_.keyFile;
        if (cert.empty()) {
            cert = options_.dataDir + "/tls/cert.pem";
            key = options_.dataDir + "/tls/key.pem";
            if (!TlsCertificate::ensure(cert, key, error))
                return false;
        }
        tls_ = TlsContext::load(cert, key, error);
        if (!tls_)
            return false;
    }
    ConnectionPool::Settings pool;
    pool.workers = options_.threads;
    pool_ = std::make_unique<ConnectionPool>(pool);

    // Handlers are set before the port is bound. port_ takes the number bind reports rather than
    // the one asked for, and that number goes into the log line and the port file.
    server_ = makeListener();
    configure(*server_);
    port_ = server_->bind(options_.host, options_.port);
    if (port_ <= 0) {
        error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
        return false;
    }
    // Without a login port of its own, the main port is reported for it. With one, the second
    // listener gets the same handlers, so both ports answer the same paths.
    loginPort_ = port_;
    if (options_.loginPort) {
        loginServer_ = makeListener();
        configure(*loginServer_);
        loginPort_ = loginServer_->bind(options_.host, *options_.loginPort);
        if (loginPort_ <= 0) {
            error = "cannot listen on the login port";
            return false;
        }
    }
    adminServer_ = makeListener();
    configureAdmin(*adminServer_);
    adminPort_ = adminServer_->bind(options_.adminHost, options_.adminPort);
    if (adminPort_ <= 0) {
        error = "cannot listen for the admin interface on " + options_.adminHost + ":" +
                std::to_string(options_.adminPort);
        return false;
    }
    std::printf("stowra-devserver listening on %s://%s:%d (login port %d), admin interface on %s:%d, data in %s\n",
                scheme().c_str(), options_.host.c_str(), port_, loginPort_, options_.adminHost.c_str(), adminPort_,
                options_.dataDir.c_str());
    std::fflush(stdout);
    // Written after the last bind, so a process waiting for this file finds the ports already
    // bound. Ports 8080, 8081 and 8082 give three lines in the order main, login, admin.
    if (!options_.portFile.empty() && !writeFileAtomically(options_.portFile,
                                                           std::to_string(port_) + "\n" + std::to_string(loginPort_) +
                                                               "\n" + std::to_string(adminPort_) + "\n",
                                                           false)) {
        error = "cannot write " + options_.portFile;
        return false;
    }
    if (!options_.adminPortFile.empty() &&
        !writeFileAtomically(options_.adminPortFile, std::to_string(adminPort_) + "\n", false)) {
        error = "cannot write " + options_.adminPortFile;
        return false;
    }
    return true;
}

void StorageServer::configure(httplib::Server& server)
{
    // Keep-alive, timeouts and workers are the connection pool's.
    server.set_logger(AccessLog::write);
    server.set_socket_options([](int sock) {
        // Not the library's SO_REUSEPORT: a second server must not share a fixed port unnoticed.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Accepted connections inherit a send buffer that takes a whole 1 MiB piece at once.
        int size = 4 * 1024 * 1024;
        setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    });
    server.set_payload_max_length(static_cast<std::size_t>(options_.maxRequestBytes));
    // Runs before a handler is chosen; a result of Handled makes the library skip routing and send
    // res as it stands.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // This server answers ranges itself. Ranges left for the library would make it slice an error
        // document (or any other short answer) by the asked range without clipping it to the answer's
        // size, and read past the answer's end.
        Responder::dropLibraryRanges(req);
        return applyFault(req, res);
    });
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) { shapeAnswer(res); });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Responder::error(res, 500, "InternalError", "The server failed on this request");
    });
    // The library calls this for a finished answer of status 400 or more, including those the
    // handlers wrote.
    server.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
        // A "range" the library cannot read (the probe sends "0-1048576", no unit) is refused by it with
        // 416 before any handler runs. HTTP says such a header is ignored, so the request is answered here.
        if (res.status == 416 && !res.has_header("Content-Type") && req.method == "GET") {
            // Set first, or the refusal's 416 would stay on an answer whose handler sets no status
            // itself.
            res.status = 200;
            route(req, res, nullptr);
            return;
        }
        // Only the library's own refusals (no content type yet) get an error document; an answer that is
        // empty on purpose (the 416 past the end) stays empty.
        if (!res.has_header("Content-Type")) {
            std::string code = res.status == 413 ? "EntityTooLarge" : res.status == 404 ? "NotFound" : "BadRequest";
            Responder::error(res, res.status, code, "The request was refused");
        }
    });
    // Put and Post handlers get a content reader, which leaves the body unread until a service
    // asks for it; GET and DELETE go in with none.
    auto plain = [this](const httplib::Request& req, httplib::Response& res) { route(req, res, nullptr); };
    auto withBody = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        route(req, res, &reader);
    };
    // "[\\s\\S]" and not ".": a decoded path may hold a line break, which must reach our checks.
    const char* any = R"([\s\S]*)";
    server.Get(any, plain);
    server.Delete(any, plain);
    server.Put(any, withBody);
    server.Post(any, withBody);
}

// No pre-routing handler is set here, so injected faults do not reach this listener.
void StorageServer::configureAdmin(httplib::Server& server)
{
    server.set_logger(AccessLog::write);
    server.set_payload_max_length(1 << 20);
    auto handle = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
        // 1 << 20 is 1048576 bytes, the same cap as the payload limit above; the two should change
        // together.
        RequestBody body(RequestBody::hasBody(req) ? reader : nullptr, 1 << 20, &res);
        // compare sets the first 7 characters of the path against the whole of kPrefix, so the 7
        // must stay equal to its length.
        if (req.path.compare(0, 7, AdminService::kPrefix) == 0)
            admin_->handle(req, res, body);
        else
            res.status = 404;
        body.drain();
    };
    auto plain = [handle](const httplib::Request& req, httplib::Response& res) { handle(req, res, nullptr); };
    auto withBody = [handle](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) { handle(req, res, &reader); };
    const char* any = R"([\s\S]*)";
    server.Get(any, plain);
    server.Delete(any, plain);
    server.Put(any, withBody);
    server.Post(any, withBody);
}

// Unhandled lets the request go on to route, perhaps late or with a mark in res; Handled ends it
// with what res holds.
httplib::Server::HandlerResponse StorageServer::applyFault(const httplib::Request& req, httplib::Response& res)
{
    if (req.path.compare(0, 7, AdminService::kPrefix) == 0)
        return httplib::Server::HandlerResponse::Unhandled;
    auto fault = ctx_->faults.take(req.method, req.path, req.target);
    if (!fault)
        return httplib::Server::HandlerResponse::Unhandled;
    switch (fault->kind) {
    case Fault::Kind::Status:
        for (const auto& [k, v] : fault->headers)
            res.set_header(k, v);
        // Answered before the body was read: what is left of it would be taken for the next request
        // on this connection, so the client is told to open a new one.
        if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding"))
            res.set_header("Connection", "close");
        Responder::body(res, fault->status, fault->body, fault->contentType);
        return httplib::Server::HandlerResponse::Handled;
    case Fault::Kind::Delay:
        ctx_->faults.sleepFor(fault->delayMs);
        return httplib::Server::HandlerResponse::Unhandled;
    case Fault::Kind::Stall:
        // Unlike a delay, the request is not routed after the wait; the answer is cut instead.
        ctx_->faults.sleepFor(fault->delayMs);
        Responder::cutNow(res);
        return httplib::Server::HandlerResponse::Handled;
    case Fault::Kind::Cut:
        // The mark travels as a response header because res is what this handler shares with the
        // later ones; decorate takes it out again.
        res.set_header(Responder::kCutHeader, std::to_string(fault->cutAfter));
        return httplib::Server::HandlerResponse::Unhandled;
    case Fault::Kind::IgnoreRange:
        // Handlers that run later then see a request without a range and answer with the whole
        // content.
        const_cast<httplib::Request&>(req).headers.erase("Range");
        return httplib::Server::HandlerResponse::Unhandled;
    case Fault::Kind::ShortPiece:
    case Fault::Kind::CutBody:
        // A fraction of one half held as a double gives "short 0.500000" or "cut 0.500000", which
        // shapeAnswer takes apart at the space.
        res.set_header(kShapeHeader,
                       (fault->kind == Fault::Kind::ShortPiece ? "short " : "cut ") + std::to_string(fault->fraction));
        return httplib::Server::HandlerResponse::Unhandled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

// Runs when the library has already set the headers for the body, so a new length has to go into
// both Content-Length and content_length_. An answer without a mark passes unchanged.
void StorageServer::shapeAnswer(httplib::Response& res)
{
    const auto mark = res.headers.find(kShapeHeader);
    if (mark == res.headers.end())
        return;
    const std::string spec = mark->second;
    // Taken out ahead of the early return below, so the mark is not sent even when there is no
    // body to shorten.
    res.headers.erase(kShapeHeader);
    const bool shortPiece = spec.compare(0, 6, "short ") == 0;
    // For "cut 0.25" the space is at index 3 and the number is read from index 4.
    const double fraction = std::strtod(spec.c_str() + spec.find(' ') + 1, nullptr);
    if (!res.body.empty()) {
        // A body held as text is served through a provider like the others, so one path shapes both.
        auto data = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        res.content_length_ = data->size();
        // The provider runs after this method has returned; its copy of the shared pointer keeps
        // the text alive until then.
        res.content_provider_ = [data](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            sink.write(data->data() + offset, std::min(length, data->size() - offset));
            return true;
        };
    }
    const std::size_t length = res.content_length_;
    if (!res.content_provider_ || length == 0)
        return;
    // At least one byte is held back: 1000 bytes at 0.25 keep 250, at 1.0 they keep 999, and a
    // single byte keeps 0.
    const auto kept = std::min(length - 1, static_cast<std::size_t>(static_cast<double>(length) * fraction));
    res.headers.erase("Content-Length");
    if (shortPiece) {
        // Status and Content-Range stay those of the whole piece; only the length tells.
        res.set_header("Content-Length", std::to_string(kept));
        // With the old value the library would still ask the provider for the full length and send
        // more than the header announces.
        res.content_length_ = kept;
        if (kept == 0)
            res.content_provider_ = nullptr;
        return;
    }
    // No length: the body ends where the connection closes, which the provider's refusal makes happen.
    res.headers.erase("Connection");
    res.headers.erase("Keep-Alive");
    res.set_header("Connection", "close");
    auto inner = std::move(res.content_provider_);
    // A provider with length 0 and no chunked flag is sent without a declared length, so the
    // client cannot tell the total from the headers.
    res.content_length_ = 0;
    res.is_chunked_content_provider_ = false;
    // With kept at 250, the first call at offset 0 asks inner for 250 bytes; if it writes 100, the
    // next call asks for 150 from offset 100, and the one at 250 is refused. The length passed in
    // is left aside because the library has no total to derive it from.
    res.content_provider_ = [inner, kept](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset >= kept)
            return false;
        return inner(offset, kept - offset, sink);
    };
}

// On return held is locked if the header could be parsed, even when no account was found, and
// untouched otherwise; callers must allow for both.
std::optional<Account> StorageServer::identify(const httplib::Request& req, Database::Held& held)
{
    if (!req.has_header("Authorization"))
        return std::nullopt;
    // The digests and the time are worked out before the lock is taken.
    auto key = AccountStore::parseAuthorization(req.get_header_value("Authorization"));
    if (!key)
        return std::nullopt;
    const SessionRules rules = ctx_->sessionRules();
    held = ctx_->db.lock();
    auto account = ctx_->accounts.resolveAuthorization(*key, rules);
    // The device is the one this request names, whatever the session lookup returned.
    if (account)
        account->deviceId = req.get_header_value("X-Device-Id");
    return account;
}

// On success the lock is still held for the caller; on a refusal it is released before the error
// is written. Suspension is checked ahead of the device, so a suspended account on an unregistered
// device gets 403, not 401.
std::optional<Account> StorageServer::authenticate(const httplib::Request& req, httplib::Response& res,
                                                   Database::Held& held)
{
    // One turn of the lock for the session and the device; the caller may hand it on to the handler.
    auto account = identify(req, held);
    if (!account) {
        // A missing or malformed header leaves the lock untaken, while a well-formed one without a
        // session leaves it held, hence the test.
        if (held.owns_lock())
            held.unlock();
        Responder::error(res, 401, "InvalidAuthorization", "Sign in first");
        return std::nullopt;
    }
    if (account->suspended) {
        held.unlock();
        Responder::error(res, 403, "SuspendAccount", "The account is suspended");
        return std::nullopt;
    }
    if (account->requireDevice && !ctx_->accounts.hasDevice(account->userId, account->deviceId)) {
        held.unlock();
        Responder::error(res, 401, "Device not authorized", "This device is not registered for the account");
        return std::nullopt;
    }
    return account;
}

// Takes the database lock itself when the storage header is missing, so route lets go of it first.
void StorageServer::decorate(httplib::Response& res, const std::optional<Account>& account)
{
    res.headers.erase(Responder::kCutHeader);
    if (auto notice = ctx_->settings.notice())
        res.set_header("X-Qrv-Informationseq", notice->version);
    if (!account)
        return;
    if (!res.has_header(Responder::kStorageHeader)) {
        auto lock = ctx_->db.lock();
        TransferService::noteStorage(res, *account, ctx_->db);
    }
    for (const auto& [name, value] : ctx_->settings.policies(account->companyId))
        res.set_header(name, value);
}

// The first matching branch answers. Draining the body, the size refusal and the common headers
// follow for whichever branch it was, so a new branch needs none of them.
void StorageServer::route(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader)
{
    RequestBody body(RequestBody::hasBody(req) ? reader : nullptr, options_.maxRequestBytes, &res);
    const std::string& path = req.path;
    std::optional<Account> account;
    // A decoded "%00" sits in the string as a real NUL; it is refused before the path reaches a
    // service.
    if (path.find('\0') != std::string::npos) {
        Responder::error(res, 400, "InvalidArgument", "The path holds a NUL character");
    } else if (path.compare(0, std::char_traits<char>::length(LoginService::kPrefix), LoginService::kPrefix) == 0) {
        // The account is kept so that decorate can add its headers to this answer too.
        account = login_->handle(req, res);
    } else if (path.compare(0, std::char_traits<char>::length(PublishService::kPagePrefix),
                            PublishService::kPagePrefix) == 0) {
        publish_->page(req, res, body);
    } else if (path == NetPrintService::kTermsPath) {
        NetPrintService::terms(res);
    } else if (path == "/Version") {
        {
            // Signing in is optional here: without a session the version is still sent, just
            // without the account's headers. The block ends the lock before decorate may take it.
            Database::Held held;
            account = identify(req, held);
        }
        Responder::ranged(req, res,
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<version><Version>" + ctx_->serviceVersion +
                              "</Version></version>",
                          Responder::kXml);
    } else if (auto key = statusQueryKey(req); key && transfer_->statusWithoutLock(req, res, *key, account)) {
        // Answered on a reader: with uploads in flight, the query does not wait for their turns of the lock.
    } else {
        // Also reached when statusWithoutLock returns false; authenticate then sets account afresh
        // under the lock. held moves into storage and is gone when that returns, ahead of
        // decorate.
        Database::Held held;
        account = authenticate(req, res, held);
        if (account)
            storage(req, res, body, *account, std::move(held));
    }
    // What a service left unread would be taken for the next request on a kept-alive connection.
    // This comes before the size check because the excess may show up while draining.
    body.drain();
    if (body.tooLarge()) {
        // Whatever the handler made of the first part, the request is refused; the rest of it is never read.
        res = httplib::Response();
        Responder::error(res, 413, "EntityTooLarge", "The request body is larger than this server accepts");
        res.set_header("Connection", "close");
    }
    // Comes last because the 413 above replaces the whole response, headers included.
    decorate(res, account);
}

// A path that fails to parse gives no key, so the request takes the ordinary way and storage
// answers 400 after the account check.
std::optional<StorageKey> StorageServer::statusQueryKey(const httplib::Request& req)
{
    if (req.method != "GET" || !req.has_param("md5") || !StorageKey::hasStoragePrefix(req.path))
        return std::nullopt;
    auto key = StorageKey::parse(req.path);
    if (!key || key->endpoint != StorageKey::Endpoint::File)
        return std::nullopt;
    return key;
}

// Must agree with the branches of storage: it is true where download or upload will be reached, as
// these two take over the lock. A new branch ahead of upload needs its condition here as well, or
// its handler would start with the lock held.
bool StorageServer::isTransfer(const httplib::Request& req, const StorageKey& key)
{
    if (req.method == "GET")
        return key.endpoint == StorageKey::Endpoint::File;
    return (req.method == "PUT" || req.method == "POST") && key.endpoint != StorageKey::Endpoint::Lock &&
           key.endpoint != StorageKey::Endpoint::Search && !req.has_header("x-qrv-copy-src") &&
           !req.has_header("x-qrv-move-src") && !req.has_header("x-qrv-folder-rename-src") && req.has_param("md5");
}

void StorageServer::storage(const httplib::Request& req, httplib::Response& res, RequestBody& body,
                            const Account& account, Database::Held held)
{
    const std::string& path = req.path;
    const std::string& method = req.method;
    // A download or an upload (and its status query) goes on under the lock the account check took, so a
    // small one takes the lock once for its checks; every other request starts without it.
    auto key = StorageKey::hasStoragePrefix(path) ? StorageKey::parse(path) : std::nullopt;
    if (!key || !isTransfer(req, *key))
        held.unlock();
    if (path == "/MAKEURL" && method == "POST") {
        publish_->makeUrl(req, res, account);
        return;
    }
    if (path == "/NETPRINT") {
        if (method == "POST")
            netPrint_->registerFile(req, res, account);
        else if (method == "GET")
            netPrint_->list(req, res, account);
        else
            Responder::error(res, 400, "InvalidArgument", "This request is not understood");
        return;
    }
    // "/NETPRINT/" is 10 characters long, so "/NETPRINT/42" passes on "42".
    if (path.compare(0, 10, "/NETPRINT/") == 0 && method == "DELETE") {
        netPrint_->remove(req, res, account, path.substr(10));
        return;
    }
    // Tested apart from key: a path outside the prefixes gets 404, while "/FILE/../a" has a prefix
    // but no key and gets 400.
    if (!StorageKey::hasStoragePrefix(path)) {
        Responder::error(res, 404, "NotFound", "No such resource");
        return;
    }
    if (!key) {
        Responder::error(res, 400, "InvalidArgument", "The path is not a valid storage key");
        return;
    }
    if (method == "GET") {
        switch (key->endpoint) {
        case StorageKey::Endpoint::Folder:
            listing_->list(req, res, account, *key);
            return;
        case StorageKey::Endpoint::File:
            transfer_->download(req, res, account, *key, std::move(held));
            return;
        case StorageKey::Endpoint::Search:
            listing_->search(req, res, account, *key);
            return;
        case StorageKey::Endpoint::Lock:
            break;
        }
        Responder::error(res, 400, "InvalidArgument", "Nothing to read at a lock key");
        return;
    }
    if (method == "PUT" || method == "POST") {
        if (key->endpoint == StorageKey::Endpoint::Lock) {
            transfer_->lock(req, res, account, *key);
            return;
        }
        if (key->endpoint == StorageKey::Endpoint::Search) {
            Responder::error(res, 400, "InvalidArgument", "Nothing to write at a search key");
            return;
        }
        // The order decides when a request carries several of these marks: copy wins over move,
        // and both win over md5. isTransfer relies on this.
        if (req.has_header("x-qrv-copy-src")) {
            fileOps_->copy(req, res, account, *key);
            return;
        }
        if (req.has_header("x-qrv-move-src") || req.has_header("x-qrv-folder-rename-src")) {
            fileOps_->move(req, res, account, *key);
            return;
        }
        if (req.has_param("md5")) {
            transfer_->upload(req, res, body, account, *key, std::move(held));
            return;
        }
        // Without md5 a POST makes a folder, whereas a PUT needs the permission header or falls
        // through to the 400 at the end.
        if (method == "POST") {
            transfer_->makeFolder(req, res, account, *key);
            return;
        }
        if (req.has_header("x-qrv-editpermission")) {
            fileOps_->changePermission(req, res, account, *key);
            return;
        }
    }
    // A DELETE on a lock or search key falls through to the 400 below.
    if (method == "DELETE" &&
        (key->endpoint == StorageKey::Endpoint::File || key->endpoint == StorageKey::Endpoint::Folder)) {
        fileOps_->remove(req, res, account, *key);
        return;
    }
    Responder::error(res, 400, "InvalidArgument", "This request is not understood");
}

// Blocks until the listeners have ended. start must have returned true, since the listeners made
// there are used here.
bool StorageServer::run()
{
    std::vector<PooledHttpServer*> listeners = {server_.get(), adminServer_.get()};
    if (loginServer_)
        listeners.push_back(loginServer_.get());
    std::vector<std::thread> threads;
    for (auto* listener : listeners)
        threads.emplace_back([this, listener] {
            // Returns when this listener is stopped or fails. The count is raised under stopMutex_
            // so that the waiting thread cannot miss the change.
            listener->listen_after_bind();
            std::lock_guard lock(stopMutex_);
            ++listenersEnded_;
            stopChanged_.notify_all();
        });
    {
        // One listener failing ends the others too.
        std::unique_lock lock(stopMutex_);
        // With three listeners, one that fails raises the count to 1 and ends this wait; the loop
        // below then stops the other two and finishes at 3.
        stopChanged_.wait(lock, [&] { return stopRequested_ || listenersEnded_ > 0; });
        stopRequested_ = true;
        // A listener's stop() does nothing before it runs and must be called once: each is stopped once
        // it is seen running, until all have ended.
        std::vector<bool> stopped(listeners.size(), false);
        while (listenersEnded_ < static_cast<int>(listeners.size())) {
            for (std::size_t i = 0; i < listeners.size(); ++i) {
                if (!stopped[i] && listeners[i]->is_running()) {
                    listeners[i]->stop();
                    stopped[i] = true;
                }
            }
            // Waiting gives up stopMutex_, which the listener threads need to count themselves.
            // The 1 ms limit is there because a listener that starts running sends no
            // notification.
            stopChanged_.wait_for(lock, std::chrono::milliseconds(1));
        }
    }
    // Joined before the pool is shut down, so no listener is left to hand it a new connection.
    for (auto& t : threads)
        t.join();
    // Shut down within a second whatever clients hold open.
    return pool_->shutdown(std::chrono::milliseconds(600));
}

void StorageServer::stop()
{
    // ctx_ is null if start was not called or gave up early, and the destructor calls stop even
    // then.
    if (ctx_)
        ctx_->faults.wakeAll();
    std::lock_guard lock(stopMutex_);
    // The listeners are stopped by run, not here. A stop that comes before run is not lost: the
    // flag makes its wait return at once.
    stopRequested_ = true;
    stopChanged_.notify_all();
}

} // namespace stowra::devserver
