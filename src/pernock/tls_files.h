#pragma once
// Certificates and keys for a TLS connection, read from files or memory into DER form.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "pernock/config.h"
#include "pernock/error.h"

namespace velmo::pernock::tls {

using Der = std::vector<std::uint8_t>;

enum class KeyForm : std::uint8_t { Pkcs8, Pkcs1, Sec1 };
struct PrivateKey {
    KeyForm form = KeyForm::Pkcs8;
    Der der;
    PrivateKey() = default;
    PrivateKey(KeyForm f, Der d) : form(f), der(std::move(d)) {}
    PrivateKey(const PrivateKey&) = delete;
    PrivateKey(PrivateKey&&) = default;
    PrivateKey& operator=(PrivateKey&&) = default;
    ~PrivateKey();  // wipes the key's bytes
};

struct Identity {
    std::vector<Der> chain;
    PrivateKey key;
};

// The certificates of a pem or crt file (other sections skipped), or the one of a der file.
Result<std::vector<Der>> load_certificate(const std::filesystem::path& path);
// The certificate sections of a PEM text, as DER, without parsing them; what follows a broken
// section is not read.
std::vector<Der> pem_certificates(std::span<const std::uint8_t> text);
// At least one certificate of a file or an in-memory bundle.
Result<std::vector<Der>> load_ca_source(const CaSource& source);
// How a CA source is named in messages.
std::string ca_source_label(const CaSource& source);
// The client's certificate chain and its private key; the key is read only after the chain.
Result<Identity> load_private_key(const ClientCertificate& files);

}  // namespace velmo::pernock::tls
