// stowra-cli: the command-line client.
#include "cli/CliApplication.h"
#include "platform/CoreDumpGuard.h"

int main(int argc, char** argv)
{
    // The run holds the user's password in memory: no core dump may carry it.
    stowra::CoreDumpGuard::disableCoreDumps();
    return stowra::CliApplication::main(argc, argv);
}
