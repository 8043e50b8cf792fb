#include "db/postgres/new_names.h"

#include <fmt/format.h>

#include <string>

namespace velmo::db::postgres::catalog {

using driver::DbError;

Result<void> refuse_cut_names(pg_conn* connection, std::span<const driver::NewName> names,
                              bool cockroach) {
    for (const driver::NewName& name : names)
        if (name.name.find('\0') != std::string::npos)
            return std::unexpected(
                DbError::invalid_data(name.field + " cannot contain a NUL character"));
    if (cockroach || names.empty()) return {};
    // The server's own cast to name cuts as its parser does, and octet_length counts in the
    // database's encoding.
    std::string sql =
        "SELECT t.i, octet_length(t.n), current_setting('max_identifier_length'), "
        "current_setting('server_encoding') FROM (VALUES ";
    Params params;
    params.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        sql += fmt::format("{}({}, ${}::text)", i == 0 ? "" : ", ", i, i + 1);
        params.emplace_back(names[i].name);
    }
    sql += ") AS t(i, n) WHERE t.n::name::text <> t.n ORDER BY t.i LIMIT 1";
    auto cut = query(connection, sql, params);
    if (!cut) return std::unexpected(std::move(cut.error()));
    if (cut->size() == 0) return {};
    const auto& field = names[static_cast<std::size_t>(cut->int64(0, 0))].field;
    return std::unexpected(DbError::invalid_data(fmt::format(
        "{} is {} bytes long in the database's encoding ({}); PostgreSQL keeps at most {} bytes "
        "of a name and would cut it",
        field, cut->int64(0, 1), cut->text(0, 3), cut->text(0, 2))));
}

}  // namespace velmo::db::postgres::catalog
