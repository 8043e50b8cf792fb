/*
 * Builds invalid-data errors for statement builders and checks that a required text holds more
 * than white space.
 */
#include "db/sql/required_text.h"

#include "db/sql_split/white_space_trim.h"

namespace velmo::db::sql {

driver::DbError invalid_data_error(std::string message) {
    return driver::DbError::invalid_data(std::move(message));
}

std::unexpected<driver::DbError> refuse_invalid(std::string message) {
    return std::unexpected(invalid_data_error(std::move(message)));
}

std::expected<std::string, driver::DbError> require_non_empty(std::string_view label,
                                                              std::string_view text) {
    const std::string_view trimmed = sql_split::trim_white_space(text);
    if (trimmed.empty())
        return std::unexpected(invalid_data_error(std::string(label) + " cannot be empty"));
    // The caller gets a trimmed copy, not the text as given: "  users " gives "users".
    return std::string(trimmed);
}

}  // namespace velmo::db::sql
