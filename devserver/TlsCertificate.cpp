/*
 * Makes a self-signed P-256 certificate for localhost and writes it and its key as PEM, unless
 * both files are there already. The fields and extensions are set before signing, since the
 * signature covers them, and the files are written only after that.
 */
#include "devserver/TlsCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace stowra::devserver {

namespace {

// Deleters for unique_ptr, so that each early return below frees the OpenSSL objects.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
struct ExtFree {
    void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); }
};

} // namespace

bool TlsCertificate::ensure(const std::string& certFile, const std::string& keyFile, std::string& error)
{
    namespace fs = std::filesystem;
    // Key and certificate work only as a pair, so when either file is missing both are made anew.
    if (fs::exists(certFile) && fs::exists(keyFile))
        return true;
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, CertFree> cert(X509_new());
    if (!key || !cert) {
        error = "cannot generate a key";
        return false;
    }
    // The field counts from 0: 2 means version 3, the one that can carry extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(std::time(nullptr)));
    // Valid from an hour ago, so a client whose clock runs a little behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 825);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        std::unique_ptr<X509_EXTENSION, ExtFree> ext(X509V3_EXT_conf_nid(nullptr, &v3, nid, value));
        // X509_add_ext stores a copy, so ext still has to be freed here.
        if (!ext || !X509_add_ext(cert.get(), ext.get(), -1)) {
            error = "cannot add certificate extensions";
            return false;
        }
    }
    if (!X509_sign(cert.get(), key.get(), EVP_sha256())) {
        error = "cannot sign the certificate";
        return false;
    }
    std::error_code ec;
    fs::create_directories(fs::path(certFile).parent_path(), ec);
    fs::create_directories(fs::path(keyFile).parent_path(), ec);
    // fopen asks for mode 0666, which this mask reduces to 0600. The umask belongs to the whole
    // process, so it is put back right after the file is opened.
    mode_t old = ::umask(077);
    FILE* kf = std::fopen(keyFile.c_str(), "wb");
    ::umask(old);
    if (!kf || !PEM_write_PrivateKey(kf, key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
        if (kf)
            std::fclose(kf);
        error = "cannot write " + keyFile;
        return false;
    }
    std::fclose(kf);
    FILE* cf = std::fopen(certFile.c_str(), "wb");
    if (!cf || !PEM_write_X509(cf, cert.get())) {
        if (cf)
            std::fclose(cf);
        error = "cannot write " + certFile;
        return false;
    }
    std::fclose(cf);
    return true;
}

} // namespace stowra::devserver
