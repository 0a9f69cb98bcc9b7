// A download through the download cache: a remembered copy's date goes with the request, so the
// server may answer "not modified" and the copy is handed out instead; a fresh download renews
// the entry (its archive and, for a download to disk, the copy moved into the cache folder).
//
// Thread: each download runs on the caller's thread; the index is taken under its own lock.
#pragma once

#include "CloudService/commands/CloudServiceCommand.h"

namespace stowra {

class ConnectionState;
class DownloadRunner;
class HistoryBuffer;

class CachedDownload {
public:
    // All three are the engine's and outlive this.
    CachedDownload(HistoryBuffer& index, DownloadRunner& downloads, const ConnectionState& state);

    void get(CloudServiceCommand& command, bool toFile);

private:
    // Date of a cache entry: the input option "timestamp" (milliseconds since 1970), else now.
    static TimePoint accessTime(const CloudServiceCommand& command);

    HistoryBuffer& index_;
    DownloadRunner& downloads_;
    const ConnectionState& state_;
};

} // namespace stowra
