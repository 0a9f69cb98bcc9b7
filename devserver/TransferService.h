// File contents: ranged downloads streamed from disk, thumbnails, the upload status query, resumable
// uploads appended at their offset, folder creation, and lock / unlock. Called on request threads.
#pragma once

#include "devserver/Account.h"
#include "devserver/AccessRules.h"
#include "devserver/RequestBody.h"
#include "devserver/ServerContext.h"
#include "devserver/StorageKey.h"

#include <httplib.h>

namespace stowra::devserver {

class TransferService {
public:
    explicit TransferService(ServerContext& ctx) : ctx_(ctx) {}

    // Both go on under held when it owns the database lock (taken by the account check), else take it.
    void download(const httplib::Request& req, httplib::Response& res, const Account& account, const StorageKey& key,
                  Database::Held held = {});
    void upload(const httplib::Request& req, httplib::Response& res, RequestBody& body, const Account& account,
                const StorageKey& key, Database::Held held = {});
    void makeFolder(const httplib::Request& req, httplib::Response& res, const Account& account, const StorageKey& key);
    void lock(const httplib::Request& req, httplib::Response& res, const Account& account, const StorageKey& key);
    // Answers the status query of an upload to key on a reader, without the database lock, when the
    // account check needs no write and the file may be read, and sets account; false with nothing
    // answered otherwise, or when no reader is free: the caller then takes the locked way, which
    // answers every other case (a refused or expired session, a suspended account, no access).
    bool statusWithoutLock(const httplib::Request& req, httplib::Response& res, const StorageKey& key,
                           std::optional<Account>& account);

    // The account's storage total, for an answer: read under the database lock, or on a reader.
    static void noteStorage(httplib::Response& res, const Account& account, Database& db);
    // The 409 answers shared with the file operations.
    static void lockConflict(httplib::Response& res, const Item& item, const char* code);
    // Answers 409 when the item takes part in a running copy; true when it did.
    static bool refuseWhileCopying(ServerContext& ctx, httplib::Response& res, std::int64_t company,
                                   const std::string& area, const std::string& path);

    // Completes the uploads whose item was recorded when the server stopped before their content moved in.
    static void finishInterruptedCommits(ServerContext& ctx);

private:
    // Tests only (--crash-point): holds the request at the named step of an upload's last piece.
    void crashPoint(const char* name) const;
    // Under the database lock, or on a reader (db).
    void uploadStatus(const httplib::Request& req, httplib::Response& res, const Account& account, const Location& loc,
                      Database& db);
    void thumbnail(const httplib::Request& req, httplib::Response& res, const Item& item);

    ServerContext& ctx_;
};

} // namespace stowra::devserver
