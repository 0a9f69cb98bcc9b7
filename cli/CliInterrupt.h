// Ctrl-C during a request: the first SIGINT (or SIGTERM) sets the process-wide request cancel flag,
// so the waiting request ends as cancelled (result 4) and the run winds down cleanly, keeping what
// the server already holds; a transfer's wait (CliSession) then cancels every command of the
// transfer, so none of its slots runs on or starts another item. A second one ends the process at
// once.
//
// Thread: install() on the main thread; the handler runs wherever the signal lands.
#pragma once

namespace stowra {

class CliInterrupt {
public:
    static void install();
    static bool interrupted();
};

} // namespace stowra
