#include "devserver/CrashPoint.h"

#include <fcntl.h>
#include <unistd.h>

namespace stowra::devserver {

void CrashPoint::reach(const std::string& dataDir, const std::string& chosen, const char* step)
{
    if (chosen != step)
        return;
    // The file tells the test the step has been reached.
    int fd = ::open((dataDir + "/held-at-" + step).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    for (;;)
        ::pause();
}

} // namespace stowra::devserver
