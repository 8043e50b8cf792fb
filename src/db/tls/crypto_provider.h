#pragma once

// The process-wide cryptographic provider of the TLS implementation (OpenSSL's default provider),
// installed once; every TLS user calls this before its first handshake.

namespace velmo::db::tls {

// Safe from any thread; a provider that is already loaded stays as it is.
void ensure_crypto_provider();

}  // namespace velmo::db::tls
