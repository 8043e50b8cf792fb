#pragma once

// Translated names shown for a record's secret kinds, TLS modes and colour tags.

#include <string>

#include "storage/connection_enums.h"
#include "storage/secret_kind.h"

namespace velmo::storage {

std::string secret_kind_label(SecretKind kind);
std::string ssl_mode_label(SslMode mode);
std::string color_label(ColorTag color);

}  // namespace velmo::storage
