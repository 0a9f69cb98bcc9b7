/*
 * Releases a mapping at destruction; copied bytes go with their string.
 */
#include "devserver/MappedFile.h"

#include <sys/mman.h>

namespace stowra::devserver {

MappedFile::~MappedFile()
{
    if (mapped_ && data_ && size_ > 0)
        ::munmap(const_cast<char*>(data_), size_);
}

} // namespace stowra::devserver
