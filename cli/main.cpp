// stowra-cli: the command-line client.
#include "cli/CliApplication.h"

int main(int argc, char** argv)
{
    return stowra::CliApplication::main(argc, argv);
}
