// Names in listing order: digit runs by value, letters without regard to case, then a tie-break.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/NaturalOrder.h"

namespace stowra::test {
namespace {

// The label becomes part of the test name, so it must be unique in the table and made of letters
// and digits.
struct OrderCase {
    const char* label;
    const char* before;
    const char* after;
};

class NaturalOrderTest : public ::testing::TestWithParam<OrderCase> {};

// Compares each pair both ways, so a result that ignores the argument order cannot pass.
TEST_P(NaturalOrderTest, SortsBeforeAndNotAfter)
{
    const OrderCase& c = GetParam();
    EXPECT_LT(NaturalOrder::compare(c.before, c.after), 0);
    EXPECT_GT(NaturalOrder::compare(c.after, c.before), 0);
}

// The long digit runs have 20 and 21 digits and exceed 64 bits, so they cannot be compared by
// conversion to an integer. Ties are settled in order: a01b precedes a2 because 1 < 2, whereas a1
// precedes A01 because zeros count before case.
INSTANTIATE_TEST_SUITE_P(
    Cases, NaturalOrderTest,
    ::testing::Values(OrderCase{"NumbersByValue", "file_2", "file_10"},
                      OrderCase{"LongNumbersBeyondAnyInteger", "v99999999999999999999", "v100000000000000000000"},
                      OrderCase{"FewerLeadingZerosFirst", "a1", "a01"}, OrderCase{"ValueBeforeZeros", "a01b", "a2"},
                      OrderCase{"CaseIgnored", "apple", "Banana"}, OrderCase{"PrefixFirst", "report", "report 2"},
                      OrderCase{"DigitsBeforeLetters", "1abc", "abc"}, OrderCase{"LaterRunDecides", "x2y3", "x2y20"},
                      OrderCase{"UpperCaseFirstAmongCaseVariants", "Same", "same"},
                      OrderCase{"ZerosDecideBeforeCase", "a1", "A01"}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.label); });

TEST(NaturalOrder, SortsAListWhateverOrderTheNamesCameIn)
{
    const std::vector<std::string> sorted{"IMG1.png", "img1.png", "img2.png", "img02.png", "img10.png", "notes"};
    std::vector<std::string> names{"img10.png", "img2.png", "img1.png", "IMG1.png", "notes", "img02.png"};
    std::sort(names.begin(), names.end(), NaturalOrder::less);
    EXPECT_EQ(names, sorted);
    // std::sort is not stable, so getting the same list from the reverse order needs every pair of
    // different names to have a definite order.
    std::reverse(names.begin(), names.end());
    std::sort(names.begin(), names.end(), NaturalOrder::less);
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(NaturalOrder::compare("same", "same"), 0);
    // Loosely, case variants and runs of equal value are one name; only the tie-break parts them.
    EXPECT_EQ(NaturalOrder::compareLoosely("Same", "same"), 0);
    EXPECT_EQ(NaturalOrder::compareLoosely("img02", "IMG2"), 0);
    // The extra zero puts img02 after IMG2.
    EXPECT_GT(NaturalOrder::breakTie("img02", "IMG2"), 0);
}

} // namespace
} // namespace stowra::test
