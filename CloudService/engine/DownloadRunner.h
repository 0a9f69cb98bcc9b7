// The download runner: asks the server for a remote file in ranged pieces and keeps each one only
// when the tally accepts it (the range asked for, the announced total). A download to disk goes
// through the partial file beside the target, which takes the real name once the whole file has
// arrived and lets a later run resume; a download to memory appends to the command's output.
//
// A file of more than two pieces has two of them on their way at once, fetched ahead on helper
// threads (PieceFetchAhead) and taken in order: a piece is counted and stored only after every
// piece before it.
//
// Thread: each download runs on the caller's thread, its pieces fetched ahead on helpers; several
// may run at once (the runner keeps no state of its own between calls).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/protocol/StorageServiceAdaptor.h"

namespace stowra {

class ConnectionState;
class DownloadTally;

class DownloadRunner {
public:
    // The adaptor and the state are the engine's and outlive the runner.
    DownloadRunner(std::shared_ptr<StorageServiceAdaptor> storage, ConnectionState& state);

    // The download into the command's input localFileName.
    void getToFile(CloudServiceCommand& command);
    // The download into the command's output memoryData.
    void getToMemory(CloudServiceCommand& command);

private:
    // Asks the adaptor for the pieces of the command's remote file from tally.received() on until
    // the tally is complete, handing each to store in order (false: stop, a local failure).
    // Returns the result of the first piece that failed; a piece the tally refuses is a failure
    // with its reason in storageDetailErr.
    int fetchPieces(CloudServiceCommand& command, DownloadTally& tally,
                    const std::function<bool(const BytesPtr&)>& store);
    std::uint64_t downloadChunkSize() const;

    std::shared_ptr<StorageServiceAdaptor> storage_;
    ConnectionState& state_;
};

} // namespace stowra
