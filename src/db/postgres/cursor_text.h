#pragma once

// The text a statement takes inside DECLARE ... CURSOR FOR.

#include <string_view>

namespace velmo::db::postgres {

// The statement as a cursor's query, which must not end in a semicolon.
std::string_view statement_body(std::string_view sql);

}  // namespace velmo::db::postgres
