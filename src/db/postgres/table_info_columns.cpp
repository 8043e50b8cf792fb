/*
 * Describes a table's columns for editing: types, defaults, enum values, primary key and foreign
 * keys. table_edit_info first resolves the name to an oid, then runs three catalog queries by that
 * oid and merges their rows into one result. The columns must be read first, because the foreign
 * key rows are attached to them by name. Default expressions pass through unquote_default, which
 * turns a plain string literal into its value and leaves any other expression as the server wrote
 * it.
 */
#include "db/postgres/table_info_columns.h"

namespace velmo::db::postgres::catalog {

namespace {

// to_regclass gives NULL for an unknown name instead of failing. quote_ident keeps capitals and
// dots inside a name, so public and Order become public."Order".
constexpr const char* kTableOid =
    "SELECT to_regclass(quote_ident($1) || '.' || quote_ident($2))::oid";

// System columns have attnum below 1 and dropped ones keep their row, so both are filtered out.
// The collation is set only where it differs from the type's own, and the label array is NULL for
// a type that is not an enum. table_edit_info reads the columns by position, 0 to 8.
constexpr const char* kColumns =
    "SELECT a.attname::text, format_type(a.atttypid, a.atttypmod), NOT a.attnotnull, "
    "pg_get_expr(d.adbin, d.adrelid), a.attidentity::text, a.attgenerated::text, "
    "col_description(a.attrelid, a.attnum), co.collname::text, CASE WHEN t.typtype = 'e' THEN "
    "ARRAY(SELECT e.enumlabel::text FROM pg_catalog.pg_enum e WHERE e.enumtypid = t.oid ORDER BY "
    "e.enumsortorder) END FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_type t ON t.oid = "
    "a.atttypid LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = "
    "a.attnum LEFT JOIN pg_catalog.pg_collation co ON co.oid = a.attcollation AND a.attcollation "
    "<> t.typcollation WHERE a.attrelid = $1 AND a.attnum > 0 AND NOT a.attisdropped ORDER BY "
    "a.attnum";

// Only the key positions: the columns of an INCLUDE clause follow them in indkey but are no part
// of the key.
constexpr const char* kPrimaryKey =
    "SELECT a.attname::text FROM pg_catalog.pg_index i CROSS JOIN LATERAL "
    "unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, ord) JOIN pg_catalog.pg_attribute a ON "
    "a.attrelid = i.indrelid AND a.attnum = k.attnum WHERE i.indrelid = $1 AND i.indisprimary AND "
    "k.ord <= i.indnkeyatts ORDER BY k.ord";

// Unnesting both arrays together pairs the columns by place: conkey {2,3} with confkey {1,4} gives
// 2 to 1 and 3 to 4. The order by constraint name decides which reference a column in several keys
// gets.
constexpr const char* kForeignKeyColumns =
    "SELECT con.conname::text, a.attname::text, rn.nspname::text, rc.relname::text, "
    "ra.attname::text FROM pg_catalog.pg_constraint con CROSS JOIN LATERAL unnest(con.conkey, "
    "con.confkey) WITH ORDINALITY AS k(col, refcol, ord) JOIN pg_catalog.pg_attribute a ON "
    "a.attrelid = con.conrelid AND a.attnum = k.col JOIN pg_catalog.pg_class rc ON rc.oid = "
    "con.confrelid JOIN pg_catalog.pg_namespace rn ON rn.oid = rc.relnamespace JOIN "
    "pg_catalog.pg_attribute ra ON ra.attrelid = con.confrelid AND ra.attnum = k.refcol WHERE "
    "con.conrelid = $1 AND con.contype = 'f' ORDER BY con.conname, k.ord";

// Unlike std::isspace, this ignores the locale and accepts a negative char.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

Result<std::uint32_t> table_oid(pg_conn* connection, const std::string& schema,
                                const std::string& table) {
    auto rows = query(connection, kTableOid, {schema, table});
    if (!rows) return std::unexpected(std::move(rows.error()));
    if (rows->size() == 0 || rows->is_null(0, 0)) {
        return std::unexpected(
            driver::DbError::query("Table " + schema + "." + table + " does not exist"));
    }
    return rows->oid(0, 0);
}

std::string column_extra(std::string_view identity, std::string_view generated,
                         const std::optional<std::string>& raw_default) {
    // Tested first because a stored generated column has its expression in raw_default, which must
    // not be taken for a sequence default.
    if (generated == "s") return "STORED GENERATED";
    // An identity column has no default expression, so its flag is tested separately. A serial
    // column shows as nextval('t_id_seq'::regclass), hence the prefix test.
    if (!identity.empty() || (raw_default && (raw_default->starts_with("nextval(") ||
                                              *raw_default == "unique_rowid()"))) {
        return "auto_increment";
    }
    return {};
}

std::string base_type(std::string_view type_text) {
    // numeric(10,2) gives numeric. Without a parenthesis, open is npos and the whole text is kept.
    std::size_t open = type_text.find('(');
    return std::string(trim(type_text.substr(0, open)));
}

Result<driver::TableColumns> table_edit_info(pg_conn* connection, const std::string& schema,
                                             const std::string& table) {
    // The later queries go by oid, so they stay on the same table even if it is renamed between
    // them.
    auto oid = table_oid(connection, schema, table);
    if (!oid) return std::unexpected(std::move(oid.error()));
    Params by_oid{oid_param(*oid)};

    driver::TableColumns out;
    auto columns = query(connection, kColumns, by_oid);
    if (!columns) return std::unexpected(std::move(columns.error()));
    for (int row = 0; row < columns->size(); ++row) {
        driver::ColumnDescription column;
        column.name = columns->text(row, 0);
        column.column_type = columns->text(row, 1);
        column.data_type = base_type(column.column_type);
        column.nullable = columns->boolean(row, 2);
        std::optional<std::string> raw_default = columns->optional_text(row, 3);
        std::string generated = columns->text(row, 5);
        column.extra = column_extra(columns->text(row, 4), generated, raw_default);
        // The server computes a generated column and refuses a value given for it.
        if (!generated.empty()) {
            out.read_only_columns.push_back(column.name);
            out.generated_columns.push_back(column.name);
        }
        // pg_attrdef also holds the expression of a generated column, which for a stored one is
        // not a default.
        if (generated != "s" && raw_default) {
            column.default_value = cockroach::unquote_default(*raw_default);
            // Unquoting changes the text only when it was a string literal: 'new'::text becomes
            // new and is marked literal, while now() stays as it is and is not.
            column.default_literal = *column.default_value != *raw_default;
        }
        column.comment = columns->text(row, 6);
        column.collation = columns->optional_text(row, 7);
        if (!columns->is_null(row, 8)) column.enum_values = columns->text_array(row, 8);
        out.columns.push_back(std::move(column));
    }

    auto key = text_column(connection, kPrimaryKey, by_oid);
    if (!key) return std::unexpected(std::move(key.error()));
    out.primary_key = std::move(*key);

    auto references = query(connection, kForeignKeyColumns, by_oid);
    if (!references) return std::unexpected(std::move(references.error()));
    for (int row = 0; row < references->size(); ++row) {
        std::string name = references->text(row, 1);
        for (driver::ColumnDescription& column : out.columns) {
            if (column.name != name) continue;
            // The first constraint by name wins: with a_fk and b_fk both on user_id, a_fk is kept.
            if (!column.foreign_key) {
                column.foreign_key =
                    driver::ColumnReference{references->text(row, 0), references->text(row, 2),
                                            references->text(row, 3), references->text(row, 4)};
            }
            break;
        }
    }
    return out;
}

}  // namespace velmo::db::postgres::catalog

namespace velmo::db::postgres::cockroach {

namespace {

// Expects text that starts with e' and returns its value, or nothing unless the text is one
// literal with at most a cast after it. For example, e'it\'s'::STRING gives it's.
std::optional<std::string> decode_escape_literal(std::string_view text) {
    std::string out;
    std::size_t i = 2;  // after e'
    while (i < text.size()) {
        char c = text[i];
        if (c == '\'') {
            if (i + 1 < text.size() && text[i + 1] == '\'') {
                out += '\'';
                i += 2;
                continue;
            }
            if (i + 1 == text.size()) return out;
            // A cast may follow the closing quote, but another quote after it means a longer
            // expression, as in e'a'::STRING || e'b', which is refused.
            if (text.substr(i + 1, 2) == "::" &&
                text.substr(i + 3).find('\'') == std::string_view::npos) {
                return out;
            }
            return std::nullopt;
        }
        if (c == '\\') {
            if (i + 1 >= text.size()) return std::nullopt;
            switch (text[i + 1]) {
                case '\'':
                    out += '\'';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                default:
                    // An escape not listed here refuses the whole literal, so the caller keeps the
                    // raw text instead of a wrongly decoded value.
                    return std::nullopt;
            }
            i += 2;
            continue;
        }
        out += c;
        ++i;
    }
    return std::nullopt;  // no closing quote
}

// The search resumes after the inserted text, so four quotes halved pairwise give two, not one.
// from must not be empty, or the search would match without end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

}  // namespace

std::string unquote_default(std::string_view text) {
    if (text.starts_with("e'")) {
        if (auto decoded = decode_escape_literal(text)) return *decoded;
        return std::string(text);
    }
    if (!text.starts_with("'")) return std::string(text);
    std::string_view body;
    // The search starts at 1 to skip the opening quote. In 'it''s'::text the match is at 6, so the
    // body is the five characters it''s and the result is it's.
    std::size_t cast = text.find("'::", 1);
    if (cast != std::string_view::npos) {
        body = text.substr(1, cast - 1);
    } else if (text.size() > 1 && text.back() == '\'') {
        body = text.substr(1, text.size() - 2);
    } else {
        return std::string(text);
    }
    // With the doubled quotes removed, a quote still left means the body spans several literals:
    // 'a' || 'b' gives the body a' || 'b, so the text is returned unchanged.
    if (replace_all(std::string(body), "''", "").find('\'') != std::string::npos) {
        return std::string(text);
    }
    return replace_all(std::string(body), "''", "'");
}

}  // namespace velmo::db::postgres::cockroach
