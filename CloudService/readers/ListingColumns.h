// The elements of a listing's Contents element that fill a file record, each with its conversion.
//
// Thread: any; the table is built once and read only.
#pragma once

#include <string>
#include <string_view>

#include "CloudService/records/fileInformation.h"

namespace stowra {

class ListingColumns {
public:
    // The column of an element name as written ("Name", "Size"), or -1; columns number fewer than 64.
    static int find(std::string_view element);
    // Converts the element's text into the record's field for that column.
    static void store(int column, const std::string& value, fileInformation& record);
};

} // namespace stowra
