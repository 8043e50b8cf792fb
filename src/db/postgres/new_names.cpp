#include "db/postgres/new_names.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/sql/table_copy_ddl.h"
#include "lib/utf8.h"

namespace velmo::db::postgres::catalog {

using driver::DbError;

std::string shown_name(std::string_view name) {
    constexpr std::size_t kEnd = 20;
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < name.size();) {
        starts.push_back(at);
        at += std::max<std::size_t>(1, lib::utf8_character_length(name.substr(at)));
    }
    std::string text(name);
    if (starts.size() > 2 * kEnd + 8)
        text = std::string(name.substr(0, starts[kEnd])) + "\u2026" +
               std::string(name.substr(starts[starts.size() - kEnd]));
    std::string out = "\"";
    for (const char c : text) out += c == '\0' ? std::string("\u2400") : std::string(1, c);
    return out + "\"";
}

Result<void> refuse_cut_names(pg_conn* connection, std::span<const driver::NewName> names,
                              bool cockroach) {
    for (const driver::NewName& name : names)
        if (name.name.find('\0') != std::string::npos)
            return std::unexpected(DbError::invalid_data(fmt::format(
                "{} {} cannot contain a NUL character", name.field, shown_name(name.name))));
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
    const auto& name = names[static_cast<std::size_t>(cut->int64(0, 0))];
    return std::unexpected(DbError::invalid_data(fmt::format(
        "{} {} is {} bytes long in the database's encoding ({}); PostgreSQL keeps at most {} "
        "bytes of a name and would cut it",
        name.field, shown_name(name.name), cut->int64(0, 1), cut->text(0, 3), cut->text(0, 2))));
}

Result<std::vector<std::string>> fit_made_names(pg_conn* connection,
                                                std::span<const MadeName> names) {
    if (names.empty()) return std::vector<std::string>{};
    // Letters before the stem take the hash's room, so the server's cut of the whole leaves as
    // much of the stem as fits beside the hash; each letter is one byte in every server encoding.
    // The server answers how much of the stem it kept, not the cut text: a SQL_ASCII database
    // cuts at a byte, and half a character is no text a UTF8 client may be sent.
    std::string sql =
        "SELECT (t.s || t.x)::name::text = t.s || t.x, "
        "length(substr((repeat('x', length(t.h)) || t.s)::name::text, length(t.h) + 1)), "
        "current_setting('server_encoding') FROM (VALUES ";
    Params params;
    params.reserve(3 * names.size());
    std::vector<std::string> hashes;
    hashes.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].stem.find('\0') != std::string::npos)
            return std::unexpected(DbError::invalid_data("A name cannot contain a NUL character"));
        sql += fmt::format("{}({}, ${}::text, ${}::text, ${}::text)", i == 0 ? "" : ", ", i,
                           3 * i + 1, 3 * i + 2, 3 * i + 3);
        hashes.push_back(sql::hashed_suffix(names[i].stem, names[i].suffix));
        params.emplace_back(names[i].stem);
        params.emplace_back(names[i].suffix);
        params.emplace_back(hashes.back());
    }
    sql += ") AS t(i, s, x, h) ORDER BY t.i";
    auto fitted = query(connection, sql, params);
    if (!fitted) return std::unexpected(std::move(fitted.error()));
    std::vector<std::string> out;
    out.reserve(names.size());
    for (int row = 0; row < fitted->size(); ++row) {
        const MadeName& name = names[static_cast<std::size_t>(row)];
        if (fitted->boolean(row, 0)) {
            out.push_back(name.stem + name.suffix);
            continue;
        }
        const auto kept =
            static_cast<std::size_t>(std::max<std::int64_t>(0, fitted->int64(row, 1)));
        std::string_view stem = name.stem;
        std::size_t end = 0;
        if (fitted->text(row, 2) == "SQL_ASCII") {
            // Counted in bytes there: a character the cut splits goes whole; bytes that are no
            // UTF-8 stay as the server holds them.
            end = std::min(kept, stem.size());
            for (std::size_t at = end; at > 0 && at + 4 > end; --at) {
                const auto lead = static_cast<unsigned char>(stem[at - 1]);
                if ((lead & 0xC0) == 0x80) continue;
                const auto length = lib::utf8_character_length(stem.substr(at - 1));
                if (length > 0 && at - 1 + length > end) end = at - 1;
                break;
            }
        } else {
            // Counted in characters, each one character of the UTF-8 text sent.
            for (std::size_t taken = 0; taken < kept && end < stem.size(); ++taken)
                end += std::max<std::size_t>(1, lib::utf8_character_length(stem.substr(end)));
        }
        out.push_back(std::string(stem.substr(0, end)) + hashes[static_cast<std::size_t>(row)]);
    }
    return out;
}

}  // namespace velmo::db::postgres::catalog
