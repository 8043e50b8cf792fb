#pragma once

// Translated names shown for a record's secret kinds, TLS modes and colour tags.

#include <string>
#include <string_view>

#include "storage/connection_enums.h"
#include "storage/secret_kind.h"

namespace velmo::storage {

// The text key of a kind of secret's name ("database password").
std::string_view secret_kind_key(SecretKind kind);
std::string secret_kind_label(SecretKind kind);
std::string ssl_mode_label(SslMode mode);
std::string color_label(ColorTag color);

}  // namespace velmo::storage
