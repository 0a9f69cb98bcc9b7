#include "app/NaturalOrder.h"

namespace stowra {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

int NaturalOrder::compare(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    int zerosTie = 0; // decides between runs of equal value written with different leading zeros
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const std::size_t startA = i, startB = j;
            while (i < a.size() && a[i] == '0')
                ++i;
            while (j < b.size() && b[j] == '0')
                ++j;
            const std::size_t valueA = i, valueB = j;
            while (i < a.size() && isDigit(a[i]))
                ++i;
            while (j < b.size() && isDigit(b[j]))
                ++j;
            // Without leading zeros the longer run is the larger number; equal lengths compare by digits.
            if (i - valueA != j - valueB)
                return i - valueA < j - valueB ? -1 : 1;
            const int digits = a.substr(valueA, i - valueA).compare(b.substr(valueB, j - valueB));
            if (digits != 0)
                return digits;
            if (zerosTie == 0 && valueA - startA != valueB - startB)
                zerosTie = valueA - startA < valueB - startB ? -1 : 1;
            continue;
        }
        const char ca = lower(a[i]), cb = lower(b[j]);
        if (ca != cb)
            return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return zerosTie;
}

} // namespace stowra
