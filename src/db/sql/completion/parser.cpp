/*
 * Works out what completion should offer at a cursor by reading the statement around it twice.
 * Tokens up to the cursor give the clause and the join state, judged from the last token before
 * the typed prefix. Tokens of the whole statement give the visible tables, so a FROM after the
 * cursor counts too. Token ends are relative to the start of the statement region, while the
 * replace range is in offsets of the whole text.
 */
#include "db/sql/completion/parser.h"

#include <array>
#include <span>

#include "db/sql/completion/char_class.h"
#include "db/sql_split/splitter.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql::completion {

// Aliases get a full pass first, so in "FROM a b JOIN b c" the name b finds table a. The pointer
// refers into `tables` and is valid only while that vector is unchanged.
const TableRef* CompletionContext::find_table(std::string_view name) const {
    for (const auto& table : tables)
        if (table.alias && lib::ascii_iequal(*table.alias, name)) return &table;
    for (const auto& table : tables)
        if (lib::ascii_iequal(table.name, name)) return &table;
    return nullptr;
}

// Steps back by whole characters, so the result does not fall inside a multi-byte one.
std::size_t prefix_start(std::string_view text, std::size_t region_start, std::size_t end) {
    std::size_t start = end;
    while (start > region_start) {
        const std::size_t before = previous_char_start(text, start);
        if (before < region_start) break;
        const auto decoded = decode_at(text, before);
        if (!decoded.valid || !is_prefix_word_char(decoded.code)) break;
        start = before;
    }
    return start;
}

// A scope is the token index of the enclosing "(", or empty at top level. A larger index than the
// ON's means a parenthesis opened later, so its tokens are passed over; a smaller or empty one
// means the scan has left the ON's own parenthesis.
std::optional<std::size_t> find_join_before(const std::vector<Token>& tokens,
                                            const std::vector<Scope>& scopes,
                                            std::size_t on_index) {
    const Scope on_scope = scopes[on_index];
    for (std::size_t i = on_index; i-- > 0;) {
        const Scope scope = scopes[i];
        // Outside the parenthesis that holds the ON: give up.
        if (on_scope && (!scope || *scope < *on_scope)) return std::nullopt;
        if (scope == on_scope && tokens[i].kind == TokenKind::Word &&
            lib::ascii_iequal(tokens[i].text, "JOIN"))
            return i;
    }
    return std::nullopt;
}

namespace {

// Quoted identifiers do not match, so a column named "from" in quotes is not read as the keyword.
bool word_in(const Token& token, std::span<const std::string_view> words) {
    if (!token.is_bare_word()) return false;
    for (auto word : words)
        if (lib::ascii_iequal(token.text, word)) return true;
    return false;
}

constexpr std::array<std::string_view, 6> kTableWords = {"FROM",  "JOIN",   "INTO",
                                                         "TABLE", "UPDATE", "TRUNCATE"};
constexpr std::array<std::string_view, 16> kColumnWords = {
    "SELECT", "WHERE",    "AND",  "SET",  "OR",   "ON",   "BY", "HAVING",
    "NOT",    "DISTINCT", "WHEN", "THEN", "ELSE", "LIKE", "IN", "BETWEEN"};
// Holds the same words as kColumnWords in another order. FROM is missing because the backward scan
// tests it separately and answers with a table.
constexpr std::array<std::string_view, 16> kColumnAfterCommaWords = {
    "SELECT", "HAVING", "WHERE", "AND",  "SET",  "NOT",      "OR", "ON",
    "BY",     "WHEN",   "THEN",  "ELSE", "LIKE", "DISTINCT", "IN", "BETWEEN"};

// Scans back for the word that governs the list, skipping closed parentheses. "SELECT f(a, b),"
// passes over the call and reaches SELECT, giving columns; "FROM a," gives tables. An unmatched
// "(" means the comma is inside a call or list, which also gives columns.
ClauseContext clause_after_comma(const std::vector<Token>& tokens, std::size_t comma) {
    std::size_t depth = 0;
    for (std::size_t i = comma; i-- > 0;) {
        const auto& token = tokens[i];
        if (token.is_punct(')')) {
            ++depth;
        } else if (token.is_punct('(')) {
            if (depth == 0) return ColumnClause{};
            --depth;
        } else if (depth == 0 && token.is_bare_word()) {
            if (word_in(token, kColumnAfterCommaWords)) return ColumnClause{};
            if (lib::ascii_iequal(token.text, "FROM")) return TableClause{};
        }
    }
    return GeneralClause{};
}

// `n` counts the tokens that end before the typed prefix, so the decision rests on token n - 1 and
// the prefix itself has no say.
ClauseContext clause_of(const std::vector<Token>& tokens, std::size_t n) {
    if (n == 0) return GeneralClause{};
    const Token& last = tokens[n - 1];
    // Must come before the punctuation switch, which would answer a dot with the general clause.
    // "s.t." gives the qualifier t with schema s, and "t." gives t without a schema.
    if (n >= 2 && last.is_punct('.') && tokens[n - 2].kind == TokenKind::Word) {
        QualifiedClause qualified{tokens[n - 2].text, std::nullopt};
        if (n >= 4 && tokens[n - 3].is_punct('.') && tokens[n - 4].kind == TokenKind::Word)
            qualified.schema = tokens[n - 4].text;
        return qualified;
    }
    if (last.kind == TokenKind::Punct) {
        switch (last.punct) {
            case '!':
            case '(':
            case '*':
            case '+':
            case '-':
            case '/':
            case '<':
            case '=':
            case '>':
                return ColumnClause{};
            case ',':
                return clause_after_comma(tokens, n - 1);
            default:
                return GeneralClause{};
        }
    }
    // This also guards the DESCRIBE and DESC comparison below, which does not check for quotes
    // itself.
    if (last.kind == TokenKind::Literal || last.quoted) return GeneralClause{};
    if (word_in(last, kTableWords)) return TableClause{};
    // DESC is also a sort direction, so it asks for a table only as the first token: "DESC " does,
    // "ORDER BY a DESC " does not.
    if (lib::ascii_iequal(last.text, "DESCRIBE") || lib::ascii_iequal(last.text, "DESC"))
        return n == 1 ? ClauseContext{TableClause{}} : ClauseContext{GeneralClause{}};
    if (word_in(last, kColumnWords)) return ColumnClause{};
    return GeneralClause{};
}

JoinState join_state_of(const std::vector<Token>& tokens, std::size_t n) {
    if (n == 0) return NoJoin{};
    const Token& last = tokens[n - 1];
    if (last.kind != TokenKind::Word) return NoJoin{};
    if (lib::ascii_iequal(last.text, "JOIN")) return AfterJoin{};
    if (!lib::ascii_iequal(last.text, "ON")) return NoJoin{};
    // The copy ends with the ON, so the typed prefix cannot be read as part of the table
    // reference.
    std::vector<Token> head(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(n));
    const auto scopes = token_scopes(head);
    const auto join = find_join_before(head, scopes, n - 1);
    if (!join) return NoJoin{};
    auto parsed = parse_table_ref(head, n, scopes, {}, *join + 1);
    // The reference has to end right at the ON. In "FROM a JOIN b x ON" the JOIN is token 2 and
    // the ON token 5, so parsing starts at 3 and must stop at 5.
    if (auto* found = std::get_if<RefFound>(&parsed); found && found->next == n - 1)
        return AfterOn{std::move(found->table)};
    return NoJoin{};
}

}  // namespace

std::optional<CompletionContext> parse_context(SqlDialect dialect, std::string_view text,
                                               std::size_t cursor) {
    cursor = floor_char_boundary(text, std::min(cursor, text.size()));

    const auto split = sql_split::split_statements(dialect, text, ";", true);
    std::size_t region_start = cursor;
    std::size_t statement_end = cursor;
    // Chooses the last statement that starts at or before the cursor, or the first one if none
    // does. With no statements the region stays empty at the cursor.
    if (!split.statements.empty()) {
        const sql_split::ByteRange* chosen = &split.statements.front();
        for (const auto& range : split.statements)
            if (range.start <= cursor) chosen = &range;
        if (cursor <= chosen->end) {
            region_start = std::min(chosen->start, cursor);
            statement_end = std::max(chosen->end, cursor);
        } else {
            // Past the statement's end, the cursor still belongs to it if just white space lies
            // between, as when typing goes on after "FROM ". Anything else in the gap, undecodable
            // bytes included, leaves the region empty.
            bool blank = true;
            for (std::size_t p = chosen->end; p < cursor && blank;) {
                const auto decoded = decode_at(text, p);
                blank = decoded.valid && is_unicode_white_space(decoded.code);
                p += decoded.length;
            }
            if (blank) {
                region_start = chosen->start;
                statement_end = cursor;
            }
        }
    }

    const auto before_cursor = tokenize(dialect, text.substr(region_start, cursor - region_start));
    if (before_cursor.unterminated) return std::nullopt;
    if (region_start == cursor) {
        // The splitter keeps no statement for a trailing comment: look at the gap before the
        // cursor.
        std::size_t gap_start = 0;
        // The gap runs from the last statement that ends by the cursor, or from the start of the
        // text if there is none.
        for (const auto& range : split.statements)
            if (range.end <= cursor) gap_start = range.end;
        if (tokenize(dialect, text.substr(gap_start, cursor - gap_start)).unterminated)
            return std::nullopt;
    }

    const std::size_t start = prefix_start(text, region_start, cursor);
    if (start > 0 && text[start - 1] == '@') return std::nullopt;

    // Converts to region offsets to compare with token ends. For "SELECT * FROM us" with the
    // region at 10 and the cursor at 26, the prefix starts at 24, so the offset is 14. The ends 6,
    // 8 and 13 pass and 16 does not, so n is 3 and FROM decides the clause.
    const std::size_t prefix_offset = start - region_start;
    std::size_t n = 0;
    while (n < before_cursor.tokens.size() && before_cursor.tokens[n].end <= prefix_offset) ++n;

    CompletionContext context;
    context.prefix = std::string(text.substr(start, cursor - start));
    context.clause = clause_of(before_cursor.tokens, n);
    context.join_state = join_state_of(before_cursor.tokens, n);
    context.replace_start = start;
    context.replace_end = cursor;

    // An unterminated result is accepted here: a string left open after the cursor still yields
    // the tokens before it.
    const auto whole = tokenize(dialect, text.substr(region_start, statement_end - region_start));
    const auto scopes = token_scopes(whole.tokens);
    // Token indexes of the parentheses still open at the prefix. They match the scope values
    // because both index whole.tokens.
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < whole.tokens.size() && whole.tokens[i].end <= prefix_offset; ++i) {
        if (whole.tokens[i].is_punct('('))
            open.push_back(i);
        else if (whole.tokens[i].is_punct(')') && !open.empty())
            open.pop_back();
    }
    const auto ctes = parse_ctes(whole.tokens, scopes);
    for (auto& ref :
         collect_table_refs(whole.tokens, scopes, ctes, std::nullopt, whole.tokens.size())) {
        // Top-level tables are visible everywhere, others only from inside their parenthesis. With
        // the cursor in the first subquery of "SELECT (SELECT  FROM b) FROM a JOIN (SELECT 1 FROM
        // c) d", b and a are visible but c is not.
        bool visible = !ref.scope;
        for (std::size_t paren : open) visible = visible || ref.scope == Scope{paren};
        if (visible) context.tables.push_back(std::move(ref.table));
    }
    return context;
}

}  // namespace velmo::db::sql::completion
