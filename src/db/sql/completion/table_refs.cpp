/*
 * Recovers tables and their columns from a flat token list, without a syntax tree. token_scopes
 * yields one entry per token, and the other functions index that vector with token positions, so
 * both must come from the same list. The CTEs read by parse_ctes go into collect_table_refs, where
 * a plain table name can take over a CTE's columns. Subqueries recurse: parse_table_ref calls
 * derived_columns, which calls collect_table_refs again when it meets a star. Unfinished
 * statements are normal input, so a missing ")" counts as closing at the end of the tokens.
 */
#include "db/sql/completion/table_refs.h"

#include <array>
#include <string_view>

#include "db/sql/completion/char_class.h"
#include "db/sql/completion/keywords.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql::completion {

// Defined here because StarColumns holds TableRef values, and the header has only declared that
// type at that point. The comparison recurses through the columns of those tables.
bool operator==(const StarColumns& a, const StarColumns& b) {
    return a.tables == b.tables && a.qualifier == b.qualifier;
}

// An alias does not hide the name: "users u" matches both "u" and "users". The schema takes no
// part.
bool TableRef::matches_qualifier(const std::optional<std::string>& qualifier) const {
    if (!qualifier) return true;
    if (alias && lib::ascii_iequal(*alias, *qualifier)) return true;
    return lib::ascii_iequal(name, *qualifier);
}

namespace {

bool is_word(const Token& token, std::string_view word) {
    return token.kind == TokenKind::Word && lib::ascii_iequal(token.text, word);
}

bool is_bare_keyword(const Token& token) {
    return token.is_bare_word() && is_common_keyword(token.text);
}

bool introduces_refs(const Token& token, std::size_t index) {
    static constexpr std::array<std::string_view, 6> kWords = {"FROM",  "JOIN",   "INTO",
                                                               "TABLE", "UPDATE", "TRUNCATE"};
    if (!token.is_bare_word()) return false;
    for (auto word : kWords)
        if (lib::ascii_iequal(token.text, word)) return true;
    // DESC counts only as the very first token of the statement, since later on it is a sort
    // direction, as in "ORDER BY id DESC". The index is absolute, so the first token of a subquery
    // does not qualify.
    return index == 0 &&
           (lib::ascii_iequal(token.text, "DESCRIBE") || lib::ascii_iequal(token.text, "DESC"));
}

// The name tokens between the "(" at `open` and its ")", and the index after that ")".
std::pair<std::vector<DerivedColumn>, std::size_t> name_list(const std::vector<Token>& tokens,
                                                             std::size_t open, std::size_t count) {
    std::vector<DerivedColumn> columns;
    // When no ")" comes before count, the list runs up to count and the returned index is count
    // itself, which callers can test as an ordinary end.
    std::size_t close = matching_paren(tokens, open);
    if (close > count) close = count;
    for (std::size_t i = open + 1; i < close; ++i)
        if (auto name = token_name(tokens[i])) columns.emplace_back(NamedColumn{std::move(*name)});
    return {std::move(columns), std::min(close + 1, count)};
}

}  // namespace

// Both parentheses of a pair get the scope outside them, so "(" is recorded before its push and
// ")" after its pop. For the four tokens "a ( b )" the scopes are none, none, 1, none. A stray ")"
// at top level leaves the stack empty.
std::vector<Scope> token_scopes(const std::vector<Token>& tokens) {
    std::vector<Scope> scopes;
    scopes.reserve(tokens.size());
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto& token = tokens[i];
        auto top = [&]() -> Scope { return open.empty() ? Scope{} : Scope{open.back()}; };
        if (token.is_punct('(')) {
            scopes.push_back(top());
            open.push_back(i);
        } else if (token.is_punct(')')) {
            if (!open.empty()) open.pop_back();
            scopes.push_back(top());
        } else {
            scopes.push_back(top());
        }
    }
    return scopes;
}

std::size_t matching_paren(const std::vector<Token>& tokens, std::size_t open) {
    std::size_t depth = 0;
    for (std::size_t i = open; i < tokens.size(); ++i) {
        if (tokens[i].is_punct('(')) {
            ++depth;
        } else if (tokens[i].is_punct(')')) {
            // Depth is still 0 here only if the token at open was not a "(". Skipping the ")"
            // keeps the unsigned depth from wrapping around.
            if (depth == 0) continue;
            if (--depth == 0) return i;
        }
    }
    return tokens.size();
}

std::optional<std::string> token_name(const Token& token) {
    if (token.kind != TokenKind::Word) return std::nullopt;
    if (!token.quoted && is_common_keyword(token.text)) return std::nullopt;
    return token.text;
}

// Reads one reference at start. RefStop tells the caller that the list ends here, RefSkip passes
// over a subquery that has no alias, and RefFound carries the table and the index behind it. No
// token at or after count is read as part of the reference itself.
RefParse parse_table_ref(const std::vector<Token>& tokens, std::size_t count,
                         const std::vector<Scope>& scopes, const std::vector<Cte>& ctes,
                         std::size_t start) {
    count = std::min(count, tokens.size());
    if (start >= count) return RefStop{};
    const auto& first = tokens[start];
    if (first.is_punct('(')) {
        const std::size_t close = std::min(matching_paren(tokens, start), count);
        std::size_t at = close + 1;
        if (at < count && is_word(tokens[at], "AS")) ++at;
        // A subquery without an alias gives nothing to refer to, but the list may go on behind it.
        // If its ")" is missing, at is count + 1, so the caller has to check the index before
        // using it.
        if (at >= count || tokens[at].kind != TokenKind::Word || is_bare_keyword(tokens[at]))
            return RefSkip{at};
        TableRef table;
        table.name = tokens[at].text;
        table.alias = tokens[at].text;
        std::size_t next = at + 1;
        // A column list after the alias replaces the names from the SELECT: "(SELECT x, y FROM t)
        // AS d (a, b)" has the columns a and b.
        if (next < count && tokens[next].is_punct('(')) {
            auto [columns, after] = name_list(tokens, next, count);
            table.columns = std::move(columns);
            next = after;
        } else {
            table.columns = derived_columns(tokens, scopes, ctes, start, close);
        }
        return RefFound{std::move(table), next};
    }
    auto name = token_name(first);
    if (!name) return RefStop{};
    TableRef table;
    std::size_t next = start + 1;
    if (next < count && tokens[next].is_punct('.')) {
        // After "schema." with no usable name behind it, the reference is given up, so the schema
        // is not reported as a table.
        if (next + 1 >= count) return RefStop{};
        auto second = token_name(tokens[next + 1]);
        if (!second) return RefStop{};
        table.schema = std::move(*name);
        table.name = std::move(*second);
        next += 2;
    } else {
        table.name = std::move(*name);
    }
    if (next < count && is_word(tokens[next], "AS")) ++next;
    if (next < count) {
        // A bare common keyword yields no name, so it is not taken for an alias and next stays on
        // it.
        if (auto alias = token_name(tokens[next])) {
            table.alias = std::move(*alias);
            ++next;
        }
    }
    return RefFound{std::move(table), next};
}

std::vector<CollectedRef> collect_table_refs(const std::vector<Token>& tokens,
                                             const std::vector<Scope>& scopes,
                                             const std::vector<Cte>& ctes,
                                             std::optional<std::size_t> paren, std::size_t end) {
    std::vector<CollectedRef> out;
    end = std::min(end, tokens.size());
    const std::size_t begin = paren ? *paren + 1 : 0;
    // The scan goes on at i + 1, not behind the references just read. Without a paren it therefore
    // also reaches a FROM inside a derived table and records those tables under their own scope.
    for (std::size_t i = begin; i < end; ++i) {
        if (paren && scopes[i] != paren) continue;
        if (!introduces_refs(tokens[i], i)) continue;
        std::size_t at = i + 1;
        while (true) {
            auto parsed = parse_table_ref(tokens, end, scopes, ctes, at);
            if (std::holds_alternative<RefStop>(parsed)) break;
            if (auto* skip = std::get_if<RefSkip>(&parsed)) {
                at = skip->next;
            } else {
                auto& found = std::get<RefFound>(parsed);
                auto& table = found.table;
                // A name with a schema does not refer to a CTE, and a derived table already has
                // its columns. The first CTE of that name wins.
                if (!table.schema && !table.columns) {
                    for (const auto& cte : ctes) {
                        if (lib::ascii_iequal(cte.name, table.name)) {
                            table.columns = cte.columns;
                            break;
                        }
                    }
                }
                out.push_back({std::move(table), scopes[i]});
                at = found.next;
            }
            // A comma continues the list under the same keyword, so "FROM a, b" yields both
            // tables. This holds after a skipped subquery too.
            if (at < end && tokens[at].is_punct(',')) {
                ++at;
                continue;
            }
            break;
        }
    }
    return out;
}

// Finds the first SELECT directly inside the parentheses, cuts its list at the first kListEnd word
// on that level and splits it at that level's commas. "SELECT id, u.name, count(*) AS n, o.* FROM"
// gives id, name, n and a star with qualifier o. Without a SELECT the result is empty.
std::vector<DerivedColumn> derived_columns(const std::vector<Token>& tokens,
                                           const std::vector<Scope>& scopes,
                                           const std::vector<Cte>& ctes, std::size_t open,
                                           std::size_t close) {
    static constexpr std::array<std::string_view, 9> kListEnd = {
        "FROM", "INTO", "WHERE", "GROUP", "LIMIT", "ORDER", "UNION", "WINDOW", "HAVING"};
    close = std::min(close, tokens.size());
    const Scope inside{open};
    std::size_t select = close;
    for (std::size_t i = open + 1; i < close; ++i) {
        if (scopes[i] == inside && is_word(tokens[i], "SELECT")) {
            select = i;
            break;
        }
    }
    if (select == close) return {};
    std::size_t start = select + 1;
    // Left in place, the word would turn "DISTINCT *" into a two-token item, which yields no
    // column, and the star would be lost.
    if (start < close && (is_word(tokens[start], "ALL") || is_word(tokens[start], "DISTINCT")))
        ++start;
    std::size_t stop = close;
    for (std::size_t i = start; i < close && stop == close; ++i) {
        // Deeper tokens are passed over, so the FROM of a subquery within the list does not end
        // the list.
        if (scopes[i] != inside) continue;
        for (auto word : kListEnd)
            if (is_word(tokens[i], word)) {
                stop = i;
                break;
            }
    }
    // Filled at the first star and kept, so several stars cost one scan. Each star receives its
    // own copy, and a list without stars does no scan.
    std::optional<std::vector<TableRef>> star_tables;
    auto tables_of_subquery = [&]() {
        if (!star_tables) {
            star_tables.emplace();
            for (auto& ref : collect_table_refs(tokens, scopes, ctes, open, close))
                star_tables->push_back(std::move(ref.table));
        }
        return *star_tables;
    };
    std::vector<DerivedColumn> columns;
    std::size_t item_start = start;
    // The extra round at stop closes the last item. at_end is tested first because stop can equal
    // the token count, where tokens[i] does not exist.
    for (std::size_t i = start; i <= stop; ++i) {
        const bool at_end = i == stop;
        if (!at_end && !(scopes[i] == inside && tokens[i].is_punct(','))) continue;
        const std::size_t n = i - item_start;
        const Token* item = tokens.data() + item_start;
        item_start = i + 1;
        if (n == 0) continue;
        if (n == 1) {
            if (item[0].is_punct('*'))
                columns.emplace_back(StarColumns{tables_of_subquery(), std::nullopt});
            else if (auto name = token_name(item[0]))
                columns.emplace_back(NamedColumn{std::move(*name)});
            continue;
        }
        if (n == 3 && item[1].is_punct('.')) {
            if (item[2].is_punct('*')) {
                columns.emplace_back(StarColumns{tables_of_subquery(), token_name(item[0])});
            } else if (auto name = token_name(item[2])) {
                columns.emplace_back(NamedColumn{std::move(*name)});
            }
            continue;
        }
        auto last = token_name(item[n - 1]);
        if (!last) continue;
        const Token& before = item[n - 2];
        // The last word names the item if it follows a word or a ")", as in "count(*) n" or "a AS
        // b". In "price * qty" it follows punctuation and is part of the expression, so no column
        // is added.
        if (before.is_punct(')') || before.kind != TokenKind::Punct)
            columns.emplace_back(NamedColumn{std::move(*last)});
    }
    return columns;
}

// Reads CTEs only when WITH is the first token. Where the syntax breaks off, the ones already
// complete are still returned.
std::vector<Cte> parse_ctes(const std::vector<Token>& tokens, const std::vector<Scope>& scopes) {
    std::vector<Cte> ctes;
    const std::size_t count = tokens.size();
    if (count == 0 || !is_word(tokens[0], "WITH")) return ctes;
    std::size_t at = 1;
    if (at < count && is_word(tokens[at], "RECURSIVE")) ++at;
    while (at < count) {
        auto name = token_name(tokens[at]);
        if (!name) break;
        ++at;
        std::optional<std::vector<DerivedColumn>> explicit_columns;
        if (at < count && tokens[at].is_punct('(')) {
            auto [columns, after] = name_list(tokens, at, count);
            explicit_columns = std::move(columns);
            at = after;
        }
        if (at >= count || !is_word(tokens[at], "AS")) break;
        ++at;
        if (at < count && is_word(tokens[at], "NOT")) ++at;
        if (at < count && is_word(tokens[at], "MATERIALIZED")) ++at;
        if (at >= count || !tokens[at].is_punct('(')) break;
        const std::size_t close = matching_paren(tokens, at);
        Cte cte;
        cte.name = std::move(*name);
        // A column list after the CTE's name takes precedence over its SELECT. Otherwise the CTEs
        // read so far are passed in, so "b AS (SELECT * FROM a)" finds the columns of an earlier
        // a.
        cte.columns = explicit_columns ? std::move(*explicit_columns)
                                       : derived_columns(tokens, scopes, ctes, at, close);
        ctes.push_back(std::move(cte));
        // For an unclosed body close is the token count, so the CTE is still recorded and the
        // checks below end the loop.
        at = close + 1;
        if (at < count && tokens[at].is_punct(',')) {
            ++at;
            continue;
        }
        break;
    }
    return ctes;
}

}  // namespace velmo::db::sql::completion
