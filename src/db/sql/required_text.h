#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "db/driver/db_error.h"

namespace velmo::db::sql {

// The InvalidData error carrying a fixed message.
driver::DbError invalid_data_error(std::string message);
// The same error as a failed result, for builders that refuse their input.
std::unexpected<driver::DbError> refuse_invalid(std::string message);

// The text trimmed of white space, or "{label} cannot be empty" when nothing is left.
std::expected<std::string, driver::DbError> require_non_empty(std::string_view label,
                                                              std::string_view text);
inline std::expected<std::string, driver::DbError> required_text(std::string_view label,
                                                                 std::string_view text) {
    return require_non_empty(label, text);
}

}  // namespace velmo::db::sql
