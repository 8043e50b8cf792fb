#pragma once

// The compiled-in public root certification authorities, trusted by a verifying connection that
// names no CA file of its own.

#include <openssl/x509.h>

#include <filesystem>
#include <string_view>
#include <vector>

namespace velmo::db::tls {

// The roots as PEM text (generated from assets/tls/public_roots.pem).
std::string_view public_roots_pem();

// The roots parsed once; owned by the process.
const std::vector<X509*>& public_roots();

// A file of this process holding exactly the compiled-in roots, for clients that only take a file
// (libpq, Connector/C); empty when it cannot be written.
std::filesystem::path public_roots_file();

}  // namespace velmo::db::tls
