/*
 * Serves sessions from memory while the caller's account version matches the stored one; in either
 * call a different version empties the map and becomes the new one.
 */
#include "devserver/SessionCache.h"

#include "devserver/AccountStore.h"

namespace stowra::devserver {

const SessionCache::Session* SessionCache::find(const std::string& tokenDigest, std::uint64_t version,
                                                const SessionRules& rules)
{
    if (version != version_) {
        entries_.clear();
        version_ = version;
        return nullptr;
    }
    auto it = entries_.find(tokenDigest);
    if (it == entries_.end())
        return nullptr;
    const Session& s = it->second;
    const std::int64_t idle = rules.now - s.lastUsed;
    // With lastUsed 1000, now 1059 can still be served and 1060 is refused, however large
    // idleSeconds is; a clock set back gives a negative idle.
    if (idle > rules.idleSeconds || rules.now - s.created > rules.maxSeconds || idle >= kLastUseWriteSeconds ||
        idle < 0)
        return nullptr;
    // The pointer holds until the entry is overwritten or the map emptied.
    return &s;
}

void SessionCache::keep(const std::string& tokenDigest, Session session, std::uint64_t version)
{
    if (version != version_) {
        entries_.clear();
        version_ = version;
    }
    if (entries_.size() >= kMaxEntries)
        entries_.clear();
    session.account.userKey.clear();
    entries_.insert_or_assign(tokenDigest, std::move(session));
}

} // namespace stowra::devserver
