// The policy headers: the input is one header's value, which every policy of the table receives
// the way the adaptor posts it; the settings convert it and write the configuration file.
#include "CloudService/protocol/PolicyHeaderTable.h"
#include "app/Settings.h"
#include "platform/NotificationCenter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

std::string folder;

void removeFolder() { std::filesystem::remove_all(folder); }

// The record's file lives in a folder of its own, never in the user's configuration, and goes with
// the run.
std::string configPath()
{
    if (folder.empty()) {
        std::string name = (std::filesystem::temp_directory_path() / "stowra-fuzz-XXXXXX").string();
        if (!mkdtemp(name.data()))
            std::abort();
        folder = name;
        std::atexit(removeFolder);
    }
    return folder + "/ConfigInfo.xml";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string value(reinterpret_cast<const char*>(data), size);
    auto config = std::make_shared<stowra::ConfigInfo>();
    config->setFilePath(configPath());
    stowra::NotificationCenter center;
    stowra::Settings settings(config, center, stowra::Settings::Hooks{[] {}, [] {}});
    for (const stowra::PolicyHeaderRow& row : stowra::PolicyHeaderTable::rows()) {
        stowra::OptionDictionary info;
        info[std::string(row.valueKey)] = value;
        center.post(std::string(row.notification), {}, info);
    }
    return 0;
}
