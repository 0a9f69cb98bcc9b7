// Rendered listing and search answers, kept so the ranges a client reads a large answer in are cut from
// one rendering instead of each rendering it again. An entry holds the version of what it was made
// from and is good only while that version stands. The least recently used entries go when the total
// passes the capacity; an answer larger than the capacity is not kept. Thread-safe; the texts handed out
// stay valid while their holders keep them, whatever the cache does meanwhile.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace stowra::devserver {

class RenderedAnswerCache {
public:
    explicit RenderedAnswerCache(std::size_t capacityBytes) : capacity_(capacityBytes) {}

    // The text stored under key at this version, or null (an older version is dropped).
    std::shared_ptr<const std::string> find(const std::string& key, std::uint64_t version);
    void store(const std::string& key, std::uint64_t version, std::shared_ptr<const std::string> text);

private:
    struct Entry {
        std::string key;
        std::uint64_t version;
        std::shared_ptr<const std::string> text;
    };
    using Entries = std::list<Entry>;

    void erase(Entries::iterator it);

    mutable std::mutex mutex_;
    Entries entries_; // most recently used first
    std::unordered_map<std::string, Entries::iterator> index_;
    std::size_t bytes_ = 0;
    const std::size_t capacity_;
};

} // namespace stowra::devserver
