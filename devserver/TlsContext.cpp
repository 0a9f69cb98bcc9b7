/*
 * Wraps an OpenSSL server context for TLS 1.2 and later, built from PEM files by load() and freed
 * by the destructor.
 */
#include "devserver/TlsContext.h"

namespace stowra::devserver {

std::unique_ptr<TlsContext> TlsContext::load(const std::string& certFile, const std::string& keyFile,
                                             std::string& error)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        error = "cannot create a TLS context";
        return nullptr;
    }
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // The check that key and certificate match comes last because it needs both loaded. On failure
    // nothing owns the context yet, so it is freed by hand.
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        SSL_CTX_free(ctx);
        error = "cannot load the certificate " + certFile + " and key " + keyFile;
        return nullptr;
    }
    return std::unique_ptr<TlsContext>(new TlsContext(ctx));
}

TlsContext::~TlsContext() { SSL_CTX_free(ctx_); }

} // namespace stowra::devserver
