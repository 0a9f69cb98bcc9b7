// Input or output of a command. Copying shares the list, dictionary and bytes.
//
// Thread: owned by its command; read and written by whichever thread runs the command.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "CloudService/records/fileInformation.h"
#include "platform/HttpTypes.h"
#include "platform/OptionValue.h"

namespace stowra {

class CommandParameter {
public:
    using Text = std::optional<std::string>;

    Text authString;     // credentials of login and password change
    Text pathName;       // remote folder of ls, search, mkdir, cd and netPrint
    Text localFileName;  // local source of an upload, target of a download; remote source of cp/mv
    Text remoteFileName; // remote resource the request addresses
    BytesPtr memoryData; // upload data (input); downloaded bytes (output)
    FileInfoListPtr fileInfo;
    Text displayName;
    OptionsPtr cmdOption;

    nlohmann::json toArchive() const;
    static std::shared_ptr<CommandParameter> fromArchive(const nlohmann::json& archive);
};

using CommandParameterPtr = std::shared_ptr<CommandParameter>;

} // namespace stowra
