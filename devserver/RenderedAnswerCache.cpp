/*
 * Keeps the entries in a list ordered by last use, with an index from key to list position. A hit
 * in find moves to the front, and store evicts from the back. bytes_ has to match the summed cost
 * of the listed entries, so removal goes through erase, whose callers already hold the mutex.
 */
#include "devserver/RenderedAnswerCache.h"

namespace stowra::devserver {

std::shared_ptr<const std::string> RenderedAnswerCache::find(const std::string& key, std::uint64_t version)
{
    std::lock_guard<std::mutex> g(mutex_);
    auto it = index_.find(key);
    if (it == index_.end())
        return nullptr;
    if (it->second->version != version) {
        erase(it->second);
        return nullptr;
    }
    // splice relinks the node without copying it, so the iterator in index_ stays valid.
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->text;
}

void RenderedAnswerCache::store(const std::string& key, std::uint64_t version, std::shared_ptr<const std::string> text)
{
    std::size_t size = text->capacity() + key.size();
    std::lock_guard<std::mutex> g(mutex_);
    if (auto it = index_.find(key); it != index_.end()) {
        // Two requests rendered the same answer at once; the newer version wins.
        if (it->second->version > version)
            return;
        erase(it->second);
    }
    if (size > capacity_)
        return;
    while (bytes_ + size > capacity_ && !entries_.empty())
        erase(std::prev(entries_.end()));
    entries_.push_front(Entry{key, version, std::move(text)});
    index_[key] = entries_.begin();
    bytes_ += size;
}

void RenderedAnswerCache::erase(Entries::iterator it)
{
    bytes_ -= it->text->capacity() + it->key.size();
    // The key is read from the list node, so the node goes last.
    index_.erase(it->key);
    entries_.erase(it);
}

} // namespace stowra::devserver
