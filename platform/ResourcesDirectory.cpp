/*
 * Finds the resource folder from an environment variable or, when that is unset or empty, from the
 * location of the running executable.
 */
#include "platform/ResourcesDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace stowra {

namespace {

std::string runningProgram()
{
    std::error_code error;
    // On Linux this link names the executable itself, whatever the working directory or argv[0]; a
    // failed read gives "".
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.string();
}

} // namespace

std::string ResourcesDirectory::path()
{
    if (const char* dir = std::getenv("STOWRA_RESOURCES"); dir && *dir)
        return dir;
    return besideProgram(runningProgram());
}

std::string ResourcesDirectory::besideProgram(const std::string& programPath)
{
    const std::filesystem::path folder = std::filesystem::path(programPath).parent_path();
    // Resolves ".." in the text alone, without touching the disk: /usr/bin joined with
    // ../share/stowra gives /usr/share/stowra.
    return (folder / STOWRA_RESOURCES_RELATIVE_DIR).lexically_normal().string();
}

} // namespace stowra
