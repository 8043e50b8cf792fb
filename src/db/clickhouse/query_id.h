#pragma once

#include <string>
#include <string_view>

namespace velmo::db::clickhouse {

// A new id for a request or a server session: the prefix, the process id, a process-wide counter
// and the nanoseconds since 1970, joined by hyphens.
std::string new_query_id(std::string_view prefix);

}  // namespace velmo::db::clickhouse
