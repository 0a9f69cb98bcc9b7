// One read-only mapping of a whole file, unmapped when the last answer using it is written, or a copy
// of a small file read into memory. Shared between request threads through shared_ptr; never changes
// after creation.
#pragma once

#include <cstddef>
#include <string>

namespace stowra::devserver {

class MappedFile {
public:
    MappedFile(const char* data, std::size_t size) : data_(data), size_(size), mapped_(true) {}
    explicit MappedFile(std::string bytes) : copy_(std::move(bytes)), data_(copy_.data()), size_(copy_.size()) {}
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::string copy_;
    const char* data_;
    std::size_t size_;
    bool mapped_ = false;
};

} // namespace stowra::devserver
