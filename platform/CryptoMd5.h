// Streaming MD5: feed the content piece by piece, then read the digest once.
//
// Thread: one object belongs to the thread that uses it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace stowra {

class CryptoMd5 {
public:
    CryptoMd5();
    ~CryptoMd5();
    CryptoMd5(const CryptoMd5&) = delete;
    CryptoMd5& operator=(const CryptoMd5&) = delete;
    CryptoMd5(CryptoMd5&&) noexcept;
    CryptoMd5& operator=(CryptoMd5&&) noexcept;

    void update(const void* data, std::size_t size);
    void update(std::string_view data) { update(data.data(), data.size()); }
    // 32 lowercase hexadecimal digits; the object starts over afterwards.
    std::string hexDigest();
    // False after an internal failure of the digest library (the digest is then meaningless).
    bool ok() const { return ok_; }

private:
    struct Deleter {
        void operator()(evp_md_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_md_ctx_st, Deleter> ctx_;
    bool ok_ = true;
};

} // namespace stowra
