// Names each case of a parameterised test after its record's `name`, so CTest and the failure
// report say which row of the table broke rather than printing the record's bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace stowra::test {

struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return std::string(info.param.name);
    }
};

} // namespace stowra::test
