#include "db/clickhouse/statement_format.h"

#include <cstddef>
#include <span>
#include <vector>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/guard_tokenizer.h"
#include "db/sql_split/keyword_match.h"

namespace velmo::db::clickhouse {

namespace {

using guard::GuardToken;
using guard::GuardTokenKind;

bool is_name(const GuardToken& token) {
    return token.kind == GuardTokenKind::Word || token.kind == GuardTokenKind::QuotedIdent;
}

bool is_semicolon(const GuardToken& token) {
    return token.kind == GuardTokenKind::Other && token.text == ";";
}

// What may follow the format's name: the end of the statement, or its SETTINGS.
bool ends_clause(std::span<const GuardToken> tokens, std::size_t at) {
    while (at < tokens.size() && is_semicolon(tokens[at])) ++at;
    if (at == tokens.size()) return true;
    return tokens[at].kind == GuardTokenKind::Word &&
           sql_split::is_keyword(tokens[at].text, "SETTINGS");
}

}  // namespace

StatementFormat statement_format(std::string_view sql) {
    const std::vector<GuardToken> tokens = guard::tokenize(driver::kDialectClickHouse, sql);
    if (!tokens.empty() && tokens.front().kind == GuardTokenKind::Word &&
        sql_split::is_keyword(tokens.front().text, "INSERT"))
        return {};
    if (guard::unreadable_reason(tokens)) return {StatementFormat::Kind::Unsure, {}};
    StatementFormat found;
    bool doubt = false;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const GuardToken& token = tokens[i];
        if (token.kind == GuardTokenKind::OpenParen) {
            ++depth;
        } else if (token.kind == GuardTokenKind::CloseParen) {
            if (depth == 0) return {StatementFormat::Kind::Unsure, {}};
            --depth;
        } else if (depth == 0 && token.kind == GuardTokenKind::Word &&
                   sql_split::is_keyword(token.text, "FORMAT") && i + 1 < tokens.size() &&
                   is_name(tokens[i + 1])) {
            // A column or alias may be called format too ("SELECT format FROM t"): only a name
            // that ends the statement, or comes before its settings, is the clause's.
            if (ends_clause(tokens, i + 2)) {
                found = {StatementFormat::Kind::Named,
                         std::string(guard::token_name(tokens[i + 1]))};
            } else {
                doubt = true;
            }
        }
    }
    if (found.kind == StatementFormat::Kind::None && doubt)
        found.kind = StatementFormat::Kind::Unsure;
    return found;
}

bool is_names_and_types_format(std::string_view name) {
    return sql_split::is_any_keyword(name,
                                     {"TABSEPARATEDWITHNAMESANDTYPES", "TSVWITHNAMESANDTYPES"});
}

}  // namespace velmo::db::clickhouse
