/*
 * Compares two names in one parallel pass that finds both the loose order and the first difference
 * in leading zeros. The second result counts only when the first is zero, and plain byte order
 * decides last. No state is kept between calls.
 */
#include "app/NaturalOrder.h"

namespace stowra {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct Comparison {
    int loose = 0;    // the loose order
    int zerosTie = 0; // between runs of equal value written with different leading zeros, the first such
};

Comparison walk(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    Comparison result;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const std::size_t startA = i, startB = j;
            while (i < a.size() && a[i] == '0')
                ++i;
            while (j < b.size() && b[j] == '0')
                ++j;
            // With the zeros skipped, "007" and "7" both leave "7". A run of zeros alone leaves an
            // empty value, which is below every other number.
            const std::size_t valueA = i, valueB = j;
            while (i < a.size() && isDigit(a[i]))
                ++i;
            while (j < b.size() && isDigit(b[j]))
                ++j;
            // Without leading zeros the longer run is the larger number; equal lengths compare by digits.
            if (i - valueA != j - valueB) {
                // For "file_2" and "file_10" the values have 1 and 2 digits, so this gives -1.
                // Nothing is converted to an integer, so long runs cannot overflow.
                result.loose = i - valueA < j - valueB ? -1 : 1;
                return result;
            }
            const int digits = a.substr(valueA, i - valueA).compare(b.substr(valueB, j - valueB));
            if (digits != 0) {
                result.loose = digits < 0 ? -1 : 1;
                return result;
            }
            // The first difference decides: "a01b1" against "a1b01" gives 1 at the first run, and
            // the second is passed over.
            if (result.zerosTie == 0 && valueA - startA != valueB - startB)
                result.zerosTie = valueA - startA < valueB - startB ? -1 : 1;
            continue;
        }
        const char ca = lower(a[i]), cb = lower(b[j]);
        if (ca != cb) {
            // Compared as unsigned, so bytes above 127 sort after ASCII whether or not char is
            // signed.
            result.loose = static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
            return result;
        }
        ++i;
        ++j;
    }
    // At most one name has text left here, and the one that ended first sorts first.
    if (i < a.size() || j < b.size())
        result.loose = i < a.size() ? 1 : -1;
    return result;
}

int tieOf(const Comparison& c, std::string_view a, std::string_view b)
{
    if (c.zerosTie != 0)
        return c.zerosTie;
    const int bytes = a.compare(b); // as unsigned bytes: upper case before lower
    return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

} // namespace

int NaturalOrder::compare(std::string_view a, std::string_view b)
{
    const Comparison c = walk(a, b);
    return c.loose != 0 ? c.loose : tieOf(c, a, b);
}

int NaturalOrder::compareLoosely(std::string_view a, std::string_view b) { return walk(a, b).loose; }

int NaturalOrder::breakTie(std::string_view a, std::string_view b) { return tieOf(walk(a, b), a, b); }

} // namespace stowra
