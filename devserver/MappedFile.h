// One read-only mapping of a whole file, unmapped when the last answer using it is written. Shared
// between request threads through shared_ptr; never changes after creation.
#pragma once

#include <cstddef>

namespace stowra::devserver {

class MappedFile {
public:
    MappedFile(const char* data, std::size_t size) : data_(data), size_(size) {}
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    const char* data_;
    std::size_t size_;
};

} // namespace stowra::devserver
