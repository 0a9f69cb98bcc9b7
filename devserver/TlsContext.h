// The server side TLS settings of every listener: one certificate and key loaded from PEM files.
// Created at start-up; the context is shared by the connections of all threads.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace stowra::devserver {

class TlsContext {
public:
    // None, with the reason in error, when the files cannot be used.
    static std::unique_ptr<TlsContext> load(const std::string& certFile, const std::string& keyFile,
                                            std::string& error);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    SSL_CTX* get() const { return ctx_; }

private:
    explicit TlsContext(SSL_CTX* ctx) : ctx_(ctx) {}
    SSL_CTX* ctx_;
};

} // namespace stowra::devserver
