/*
 * Runs one OpenSSL digest context through initialisation, any number of updates and a final read,
 * after which the context is initialised again for the next message.
 */
#include "platform/CryptoMd5.h"

#include <openssl/evp.h>

#include "platform/Crypto.h"

namespace stowra {

void CryptoMd5::Deleter::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

CryptoMd5::CryptoMd5() : ctx_(EVP_MD_CTX_new())
{
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr) == 1;
}

CryptoMd5::~CryptoMd5() = default;
CryptoMd5::CryptoMd5(CryptoMd5&&) noexcept = default;
CryptoMd5& CryptoMd5::operator=(CryptoMd5&&) noexcept = default;

void CryptoMd5::update(const void* data, std::size_t size)
{
    // After a failure further input is ignored. Empty input is skipped too, so a null pointer with
    // size zero never reaches OpenSSL.
    if (ok_ && size > 0)
        ok_ = EVP_DigestUpdate(ctx_.get(), data, size) == 1;
}

std::string CryptoMd5::hexDigest()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (ok_)
        ok_ = EVP_DigestFinal_ex(ctx_.get(), digest, &length) == 1;
    std::string out = ok_ ? Crypto::hexLower(digest, length) : std::string();
    if (ctx_)
        ok_ = EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr) == 1;
    return out;
}

} // namespace stowra
