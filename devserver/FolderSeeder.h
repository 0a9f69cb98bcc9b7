// Fills a user's folder with many files at once for benchmarks and tests (the admin "seed" request):
// the folder and its missing parents, then files of one size under distinct names, all in one
// transaction. Files of a size above zero share one content on disk (hard links). Called with the
// database lock held.
#pragma once

#include "devserver/Account.h"
#include "devserver/ServerContext.h"

#include <cstdint>
#include <string>

namespace stowra::devserver {

class FolderSeeder {
public:
    // The largest content size a seed makes (it is written once, from memory), and the most files of one
    // request (their ids are held until the contents are in place).
    static constexpr std::int64_t kMaxSize = 64LL << 20;
    static constexpr std::int64_t kMaxFiles = 10000000;

    // Creates files named "file-<n>.bin" (n from 1, zero-padded) in folder (a path of the user's own
    // area). False with a message when the folder is not a folder or a name is taken: nothing is made.
    static bool seed(ServerContext& ctx, const Account& owner, const std::string& folder, std::int64_t files,
                     std::int64_t size, std::string& error);

private:
    static Item base(ServerContext& ctx, const Account& owner, const std::string& path);
    static bool makeItems(ServerContext& ctx, const Account& owner, const std::string& folder, std::int64_t files,
                          std::int64_t size, std::vector<std::int64_t>& ids, std::string& error);
};

} // namespace stowra::devserver
