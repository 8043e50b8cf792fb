/*
 * Rewrites saved SQL text and foreign-key definitions so that they follow a column rename. The SQL
 * is read once from left to right through the lexer: whatever is no identifier is copied as it
 * stands, and an identifier is replaced when both its name and the qualifier before it fit. Two
 * pieces of state, the last identifier and the qualifier a dot makes of it, carry the context from
 * token to token. Foreign keys need no parsing, since their columns are already separate names.
 */
#include "db/sql/rename_rewriting.h"

#include <utility>

#include "db/sql/quoting.h"
#include "db/sql_split/lexer.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql {
namespace {

constexpr std::uint8_t sqlite_dialect = 2;

// Bytes from 0x80 up count as part of a name, so a UTF-8 name stays one word. The unsigned copy is
// needed because a plain char may be negative there.
bool is_identifier_byte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
           b >= 0x80;
}

bool is_layout_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The bare name of a closed quoted identifier token; none when the token runs unclosed to the end
// of the text (only in invalid SQL, and then it is copied and never rewritten).
std::optional<std::string> quoted_identifier_name(std::string_view token) {
    const char open = token.front();
    if (open == '[') {
        if (token.size() < 2 || token.back() != ']') return std::nullopt;
        return std::string(token.substr(1, token.size() - 2));
    }
    std::string name;
    for (std::size_t i = 1; i < token.size(); ++i) {
        if (token[i] != open) {
            name.push_back(token[i]);
            continue;
        }
        // A doubled quote stands for one quote character: "a""b" gives a"b.
        if (i + 1 < token.size() && token[i + 1] == open) {
            name.push_back(open);
            ++i;
            continue;
        }
        if (i + 1 == token.size()) return name;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

bool rename_qualifier_matches(const std::optional<std::string>& qualifier,
                              std::string_view table_name) {
    if (!qualifier) return true;
    if (lib::ascii_iequal(*qualifier, "old") || lib::ascii_iequal(*qualifier, "new")) return true;
    return lib::ascii_iequal(*qualifier, table_name);
}

std::string rename_in_sql(std::string_view sql, std::string_view table_name,
                          std::string_view old_name, std::string_view new_name) {
    if (lib::ascii_iequal(old_name, new_name)) return std::string(sql);
    const std::string replacement = quote_ident(sqlite_dialect, new_name);

    std::string out;
    out.reserve(sql.size());
    // In t.a the word t lands here first, the dot moves it to qualifier, and a is then judged
    // against it. With table t and a renamed to b, t.a = u.a becomes t."b" = u.a.
    std::optional<std::string> last_identifier;
    std::optional<std::string> qualifier;
    std::size_t pos = 0;
    while (pos < sql.size()) {
        const auto token = sql_split::next_token(sqlite_dialect, sql, pos, 0);
        if (token.kind == sql_split::TokenKind::Other) {
            const char c = sql[pos];
            if (is_identifier_byte(c)) {
                // The whole run is taken at once, so that a column named a is not found inside
                // data.
                std::size_t end = pos;
                while (end < sql.size() && is_identifier_byte(sql[end])) ++end;
                const std::string_view word = sql.substr(pos, end - pos);
                // X'..' is a blob literal: its X is no identifier, whatever the columns are named.
                const bool blob_prefix =
                    lib::ascii_iequal(word, "x") && end < sql.size() && sql[end] == '\'';
                if (!blob_prefix && lib::ascii_iequal(word, old_name) &&
                    rename_qualifier_matches(qualifier, table_name))
                    out += replacement;
                else
                    out += word;
                last_identifier = std::string(word);
                qualifier.reset();
                pos = end;
                continue;
            }
            out.push_back(c);
            if (c == '.') {
                qualifier = std::exchange(last_identifier, std::nullopt);
            } else if (!is_layout_space(c)) {
                // Layout space keeps both values, so t . a still counts as qualified; any other
                // sign, such as a comma or an operator, ends the chain.
                last_identifier.reset();
                qualifier.reset();
            }
            ++pos;
            continue;
        }

        const std::string_view text = sql.substr(pos, token.end - pos);
        const char first = text.front();
        // The first character is checked too: a quoted token in single quotes is a string value,
        // to be copied even if it spells the old name.
        const bool quoted_identifier = token.kind == sql_split::TokenKind::Quoted &&
                                       (first == '"' || first == '`' || first == '[');
        if (quoted_identifier) {
            const auto name = quoted_identifier_name(text);
            if (name && lib::ascii_iequal(*name, old_name) &&
                rename_qualifier_matches(qualifier, table_name))
                out += replacement;
            else
                out += text;
            last_identifier = name;
            qualifier.reset();
        } else {
            out += text;
            last_identifier.reset();
            qualifier.reset();
        }
        pos = token.end;
    }
    return out;
}

driver::ForeignKeyDef rename_fk_columns(driver::ForeignKeyDef key, std::string_view table_name,
                                        const std::vector<driver::ColumnRename>& renames) {
    auto rename_all = [&](std::vector<std::string>& columns) {
        for (auto& column : columns) {
            for (const auto& rename : renames) {
                if (lib::ascii_iequal(column, rename.old_name)) {
                    column = rename.new_name;
                    // Stopping at the first match keeps renames from chaining: with a to b and b
                    // to a, the entry a becomes b and is not turned back.
                    break;
                }
            }
        }
    };
    rename_all(key.columns);
    if (lib::ascii_iequal(key.referenced_table, table_name)) rename_all(key.referenced_columns);
    return key;
}

}  // namespace velmo::db::sql
