// The constant's name of a result code, for test names and failure messages.
#pragma once

#include <string>

namespace stowra::test {

std::string resultCodeName(int code);

} // namespace stowra::test
