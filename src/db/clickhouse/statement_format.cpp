#include "db/clickhouse/statement_format.h"

#include <algorithm>
#include <array>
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

// The output formats of the servers that do not name the format of their answer, spelled as they
// accept them (they match the case). A word after FORMAT that is none of them is read as a column
// called format ("ORDER BY format DESC").
constexpr auto kOutputFormats = std::to_array<std::string_view>({
    "Arrow",
    "ArrowStream",
    "Avro",
    "CSV",
    "CSVWithNames",
    "CSVWithNamesAndTypes",
    "CustomSeparated",
    "CustomSeparatedWithNames",
    "CustomSeparatedWithNamesAndTypes",
    "JSON",
    "JSONCompact",
    "JSONCompactEachRow",
    "JSONCompactEachRowWithNamesAndTypes",
    "JSONCompactStrings",
    "JSONCompactStringsEachRow",
    "JSONCompactStringsEachRowWithNamesAndTypes",
    "JSONEachRow",
    "JSONEachRowWithProgress",
    "JSONStrings",
    "JSONStringsEachRow",
    "JSONStringsEachRowWithProgress",
    "LineAsString",
    "Markdown",
    "MsgPack",
    "MySQLWire",
    "Native",
    "Null",
    "ODBCDriver",
    "ODBCDriver2",
    "ORC",
    "Parquet",
    "PostgreSQLWire",
    "Pretty",
    "PrettyCompact",
    "PrettyCompactMonoBlock",
    "PrettyCompactNoEscapes",
    "PrettyNoEscapes",
    "PrettySpace",
    "PrettySpaceNoEscapes",
    "Protobuf",
    "ProtobufSingle",
    "RawBLOB",
    "RowBinary",
    "RowBinaryWithNamesAndTypes",
    "TSKV",
    "TSV",
    "TSVRaw",
    "TSVRawWithNames",
    "TSVRawWithNamesAndTypes",
    "TSVWithNames",
    "TSVWithNamesAndTypes",
    "TabSeparated",
    "TabSeparatedRaw",
    "TabSeparatedRawWithNames",
    "TabSeparatedRawWithNamesAndTypes",
    "TabSeparatedWithNames",
    "TabSeparatedWithNamesAndTypes",
    "Template",
    "TemplateIgnoreSpaces",
    "Values",
    "Vertical",
    "VerticalRaw",
    "XML",
});

bool is_output_format(std::string_view name) {
    return std::ranges::find(kOutputFormats, name) != kOutputFormats.end();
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
            // A column or alias may be called format too ("SELECT format FROM t", "ORDER BY
            // format DESC"): only a format's name that ends the statement, or comes before its
            // settings, is the clause's.
            const std::string_view name = guard::token_name(tokens[i + 1]);
            if (is_output_format(name) && ends_clause(tokens, i + 2)) {
                found = {StatementFormat::Kind::Named, std::string(name)};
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
    return name == "TabSeparatedWithNamesAndTypes" || name == "TSVWithNamesAndTypes";
}

}  // namespace velmo::db::clickhouse
