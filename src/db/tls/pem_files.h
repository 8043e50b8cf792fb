#pragma once

// Certificate and key files as a connection names them: whole files read, PEM sections walked in
// file order. Errors are connection failures whose texts name the file.

#include <openssl/evp.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/driver/db_error.h"

namespace velmo::db::tls {

// DER bytes of one certificate.
using DerCertificate = std::vector<unsigned char>;

struct PrivateKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PrivateKey = std::unique_ptr<EVP_PKEY, PrivateKeyFree>;

// Every CERTIFICATE section, in file order; "No PEM certificate in <path>" when there is none.
std::expected<std::vector<DerCertificate>, driver::DbError> read_pem_certificates(
    const std::filesystem::path& path);

// The first private key section (PKCS #1 RSA, PKCS #8 or SEC 1 EC), other sections skipped.
std::expected<PrivateKey, driver::DbError> read_private_key(const std::filesystem::path& path);

// The whole file as bytes; "Cannot read <path>: <error>".
std::expected<std::string, driver::DbError> read_file(const std::filesystem::path& path);

}  // namespace velmo::db::tls
