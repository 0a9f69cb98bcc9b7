// Connections that only read, for the requests that read and answer: a status query of an upload
// reads the session, the stored part and the storage total, and with several transfers at once it
// was a turn of the database lock between every two pieces of the others. A reader reads the last
// committed state while the main connection writes; a request holds its reader for its reads alone.
//
// Thread-safe. Readers open on first need, up to kMaxReaders; when all are in use, lease() gives
// none and the request takes the locked way instead.
#pragma once

#include "devserver/AccountStore.h"
#include "devserver/Database.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace stowra::devserver {

class ReaderPool {
public:
    static constexpr std::size_t kMaxReaders = 8;

    struct Reader {
        Database db;
        AccountStore accounts{db};
    };

    // A reader in use, handed back when it ends.
    class Lease {
    public:
        Lease() = default;
        Lease(ReaderPool* pool, std::unique_ptr<Reader> reader) : pool_(pool), reader_(std::move(reader)) {}
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        explicit operator bool() const { return reader_ != nullptr; }
        Reader* operator->() const { return reader_.get(); }

    private:
        ReaderPool* pool_ = nullptr;
        std::unique_ptr<Reader> reader_;
    };

    // Readers of the database file that main has open (and has made the tables of).
    void open(std::string file);
    // A free reader, a new one, or none (all in use, not opened, or the file could not be opened: then
    // none from there on).
    Lease lease();

private:
    void giveBack(std::unique_ptr<Reader> reader);

    std::mutex mutex_;
    std::string file_;
    std::vector<std::unique_ptr<Reader>> free_;
    std::size_t opened_ = 0;
};

} // namespace stowra::devserver
