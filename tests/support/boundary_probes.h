#pragma once

// Statements that put each comment and literal boundary form in front of a server, and what the
// guard reads in them. A probe's text is built so that the server's answer shows where the
// server itself ended the comment or literal: a comment probe answers the sum of the numbers the
// server read as code, a literal probe answers its second column (5) only when the literal ended
// before ", 5".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/guard_tokenizer.h"
#include "db/sql_split/lexer.h"

namespace velmo::test_probes {

struct Probe {
    std::string what;  // for the failure message
    std::string text;
};

struct LineEnd {
    std::string_view name;
    std::string_view bytes;
};

inline constexpr LineEnd kLineEnds[] = {
    {"LF", "\n"}, {"CR", "\r"},        {"CR LF", "\r\n"},      {"VT", "\v"},
    {"FF", "\f"}, {"NEL", "\xC2\x85"}, {"LS", "\xE2\x80\xA8"}, {"PS", "\xE2\x80\xA9"},
};

// ASCII blanks and every Unicode white space form that a statement may end or start with.
inline constexpr LineEnd kBlanks[] = {
    {"TAB", "\t"},
    {"LF", "\n"},
    {"CR", "\r"},
    {"VT", "\v"},
    {"FF", "\f"},
    {"NEL", "\xC2\x85"},
    {"no-break space", "\xC2\xA0"},
    {"ogham space", "\xE1\x9A\x80"},
    {"en quad", "\xE2\x80\x80"},
    {"hair space", "\xE2\x80\x8A"},
    {"LS", "\xE2\x80\xA8"},
    {"PS", "\xE2\x80\xA9"},
    {"narrow no-break space", "\xE2\x80\xAF"},
    {"medium mathematical space", "\xE2\x81\x9F"},
    {"ideographic space", "\xE3\x80\x80"},
};

// A blank glued to the last name of a query, and one before its first word: the server answers 7
// only where it skips the blank.
inline std::vector<Probe> blank_probes() {
    std::vector<Probe> probes;
    for (const LineEnd& blank : kBlanks) {
        probes.push_back(
            {"after a name: " + std::string(blank.name),
             "SELECT x FROM (SELECT 7 AS x) AS s ORDER BY x" + std::string(blank.bytes)});
        probes.push_back({"before the query: " + std::string(blank.name),
                          std::string(blank.bytes) + "SELECT 7"});
    }
    return probes;
}

// "SELECT 1 <opener>x<line end>+ 1" for every line comment opener of the dialect, and block
// comments that nest, do not close themselves or hold an executable body.
inline std::vector<Probe> comment_probes(std::uint8_t dialect) {
    std::vector<std::string_view> openers{"--", "-- "};
    if (dialect == db::driver::kDialectMySql || dialect == db::driver::kDialectClickHouse)
        openers.insert(openers.end(), {"#", "# "});
    std::vector<Probe> probes;
    for (const std::string_view opener : openers)
        for (const LineEnd& end : kLineEnds)
            probes.push_back(
                {std::string(opener) + "x" + std::string(end.name),
                 "SELECT 1 " + std::string(opener) + "x" + std::string(end.bytes) + "+ 1"});
    probes.push_back({"nested block", "SELECT 1 /* /* */ + 1 */ + 10"});
    probes.push_back({"slash star slash", "SELECT 1 /*/ + 1 */ + 10"});
    probes.push_back({"empty block", "SELECT 1 /**/+ 1"});
    probes.push_back({"block with line comment", "SELECT 1 /* -- */ + 1"});
    probes.push_back({"line comment with block", "SELECT 1 -- /*\n+ 1 -- */ + 10"});
    if (dialect == db::driver::kDialectMySql) {
        probes.push_back({"executable", "SELECT 1 /*! + 1 */ + 10"});
        probes.push_back({"versioned", "SELECT 1 /*!99999 + 1 */ + 10"});
        probes.push_back({"mariadb versioned", "SELECT 1 /*M!100000 + 1 */ + 10"});
        probes.push_back({"hint", "SELECT 1 /*+ + 1 */ + 10"});
        probes.push_back({"dashes and letter", "SELECT 1 --x\n+ 1"});
    }
    return probes;
}

// "SELECT <literal>, 5" for the quoting forms of the dialect.
inline std::vector<Probe> literal_probes(std::uint8_t dialect) {
    using namespace db::driver;
    std::vector<std::string_view> literals;
    switch (dialect) {
        case kDialectPostgres:
        case kDialectDuckDb:
            literals = {
                R"('a\')",       R"('a''b')",         R"(E'a\'b')",           R"(e'a\\')",
                "E'a' \n '\\''", "E'a' -- c\n '\\''", "E'a' -- c\r '\\''",    "'a' \n '\\'",
                R"($$a'b$$)",    R"($q$a$$'$q$)",     R"(E'\x41\101\u0041')", "E'a'\r'\\''"};
            if (dialect == kDialectPostgres) literals.insert(literals.end(), {"B'01'", "X'0f'"});
            break;
        case kDialectMySql:
            literals = {R"('a\'b')", R"('a''b')",         R"("a\"b")",  R"("a""b")",
                        R"('a\\')",  R"(_utf8mb4'a\'b')", R"(N'a\'b')", R"('a\'')"};
            break;
        case kDialectSqlite:
            literals = {R"('a\')", R"('a''b')", R"(x'0f')"};
            break;
        case kDialectClickHouse:
            literals = {R"('a\'b')", R"('a''b')", R"('a\\')", R"('\x27')", R"('a\'')"};
            break;
        default:
            break;
    }
    std::vector<Probe> probes;
    for (const std::string_view literal : literals)
        probes.push_back({std::string(literal), "SELECT " + std::string(literal) + ", 5"});
    return probes;
}

// The sum of the numbers the guard reads as code (outside comments and literals; in the MySQL
// family the body of an executable comment is code).
inline long long guard_sum(std::uint8_t dialect, std::string_view text) {
    long long sum = 0;
    for (const auto& token : db::guard::tokenize(dialect, text)) {
        if (token.kind != db::guard::GuardTokenKind::Word) continue;
        long long value = 0;
        bool number = !token.text.empty();
        for (const char c : token.text) {
            if (c < '0' || c > '9') number = false;
            value = value * 10 + (c - '0');
        }
        if (number) sum += value;
    }
    return sum;
}

// Whether the lexer reads the literal of a literal probe (with its prefix and any literals it
// goes on into) as literals only, ending right before ", 5".
inline bool lexer_ends_literal(std::uint8_t dialect, const Probe& probe) {
    constexpr std::size_t kStart = 7;  // after "SELECT "
    const std::string_view text = probe.text;
    const std::size_t literal_end = text.size() - 3;
    std::size_t pos = kStart;
    while (pos < literal_end) {
        const char c = text[pos];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            ++pos;
            continue;
        }
        const auto token = db::sql_split::next_token(dialect, text, pos, 0);
        if (token.kind != db::sql_split::TokenKind::Other) {
            pos = token.end;
            continue;
        }
        if (pos != kStart || !db::sql_split::is_word_byte(static_cast<unsigned char>(c)))
            return false;
        while (pos < literal_end &&
               db::sql_split::is_word_byte(static_cast<unsigned char>(text[pos])) &&
               text[pos] != '$')
            ++pos;
    }
    return pos == literal_end;
}

}  // namespace velmo::test_probes
