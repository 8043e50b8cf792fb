#pragma once

// The one conversion of TDS client errors into DbError, and the compacting of outside error texts.

#include <string>
#include <string_view>

#include "db/driver/db_error.h"
#include "pernock/error.h"

namespace velmo::db::sqlserver {

// White-space runs become one blank; past 240 characters the text is cut and "…" appended.
std::string compact_error_text(std::string_view text);
// The compacted text, with a hint about the SSL mode when it speaks of a certificate.
std::string certificate_hint(std::string_view text);

// Sign-in refusals (18456, 18452) are connection failures; other server errors are query
// failures that keep the server's wording; I/O and TLS errors are connection failures.
driver::DbError map_tds_error(const pernock::TdsError& error);

// I/O, protocol and TLS errors leave the connection unusable.
bool breaks_connection(const pernock::TdsError& error);

}  // namespace velmo::db::sqlserver
