// Small readers of a command's input and the common way a handler takes the adaptor's outcome,
// shared by the engine's dispatcher and its runners.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/protocol/StorageServiceAdaptor.h"

namespace stowra::commandinput {

inline std::string text(const std::optional<std::string>& value) { return value.value_or(""); }

inline bool hasText(const std::optional<std::string>& value) { return value && !value->empty(); }

// The input option "totalSize" (the listed size), 0 when absent.
inline std::int64_t totalSizeOption(const CommandParameter& input)
{
    if (!input.cmdOption)
        return 0;
    auto it = input.cmdOption->find(OptionKey::TotalSize);
    return it == input.cmdOption->end() ? 0 : it->second.toInteger();
}

// The command ends with the result and the adaptor's detailed error.
inline void finishFromAdaptor(CloudServiceCommand& command, const StorageServiceAdaptor& storage, int result)
{
    command.commandErr = storage.storageDetailErr();
    command.commandRes = result;
}

} // namespace stowra::commandinput
