// The statement splitter over any script of every dialect: its statements lie in order inside the
// text, trimmed, and what lies between them is only white space, delimiters, comments and the
// DELIMITER or GO lines that end statements, so nothing of the script is lost when the statements
// are run one by one. The first byte chooses the dialect.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/lexer.h"
#include "db/sql_split/splitter.h"
#include "db/sql_split/unicode_white_space.h"
#include "db/sql_split/white_space_trim.h"
#include "support/fuzz_check.h"

namespace {

using namespace velmo::db;

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool starts_with_word(std::string_view text, std::size_t pos, std::string_view upper_word) {
    if (text.size() - pos < upper_word.size()) return false;
    for (std::size_t i = 0; i < upper_word.size(); ++i)
        if (upper(text[pos + i]) != upper_word[i]) return false;
    return true;
}

// The white space that ends the mysql client's command words (the C locale's, the line end aside).
bool command_space(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// Whether text[pos..] sits at the start of a line, blanks before it aside (for the mysql client a
// vertical tab too).
bool at_line_start(std::string_view text, std::size_t pos, bool vertical_tab = false) {
    const auto blank = [&](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\f' || (vertical_tab && c == '\v');
    };
    while (pos > 0 && blank(text[pos - 1])) --pos;
    return pos == 0 || text[pos - 1] == '\n';
}

// Set when the input holds a DELIMITER line the model does not read; the input is then passed
// over from there on.
bool unmodelled = false;

// The MariaDB client's DELIMITER command at `pos`, for the lines the model reads with certainty:
// printable ASCII alone, no quote or backslash, well inside the client's line limit. Sets
// `delimiter` (kept when the line has none) and returns where the line ends, or 0 when the line is
// no command; sets `unmodelled` for any other line.
std::size_t model_delimiter_command(std::string_view text, std::size_t pos,
                                    std::string& delimiter) {
    if (!starts_with_word(text, pos, "DELIMITER") || pos + 9 >= text.size() ||
        (text[pos + 9] != ' ' && text[pos + 9] != '\t'))
        return 0;
    const std::size_t stop = sql_split::line_end(text, pos);
    std::size_t begin = pos;
    while (begin > 0 && text[begin - 1] != '\n') --begin;
    bool plain = stop - begin < 200;
    for (std::size_t i = pos; plain && i < stop; ++i) {
        const char c = text[i];
        plain = ((c >= ' ' && c <= '~') || command_space(c)) && c != '\'' && c != '"' && c != '`' &&
                c != '\\';
    }
    std::size_t word = pos + 10;
    while (word < stop && command_space(text[word])) ++word;
    std::size_t end = word;
    while (end < stop && text[end] != ' ' && text[end] != '\r') ++end;
    // A carriage return inside the delimiter is a byte of it to the client; the model leaves that.
    if (end < stop && text[end] == '\r' && !(end + 1 == stop && stop < text.size())) plain = false;
    if (!plain) {
        unmodelled = true;
        return 0;
    }
    // Without a delimiter the client refuses the command and keeps its own; it keeps 15 bytes of
    // a longer one.
    if (end > word) delimiter.assign(text.substr(word, std::min<std::size_t>(end - word, 15)));
    return stop;
}

// Walks [from, to) of the text that no statement covers. `delimiter` is the one in force, and
// follows the MySQL DELIMITER lines met.
// `after_statement`: the gap follows a statement, whose delimiter comes first (before it, a
// DELIMITER line is the statement's own text).
void check_gap(std::uint8_t dialect, std::string_view text, std::size_t from, std::size_t to,
               std::string& delimiter, bool after_statement) {
    std::size_t p = from;
    // The model's delimiters are ASCII, so none starts inside a character of several bytes.
    const auto delimiter_at = [&](std::size_t i) {
        return !delimiter.empty() && text.compare(i, delimiter.size(), delimiter) == 0;
    };
    // One character at i the split may leave out of every statement: a blank the server skips,
    // and in DuckDB any white space (it drops a vertical tab at the ends and a piece of only white
    // space); a SQL Server batch of only blanks and form feeds is sent nowhere. White space beyond
    // ASCII is part of a name to the other servers, so it is never here.
    const auto blank_at = [&](std::size_t i) -> std::size_t {
        if (i >= to) return 0;
        if (dialect == driver::kDialectDuckDb)
            return sql_split::white_space_length_at(text.substr(0, to), i);
        if (dialect == driver::kDialectSqlServer && text[i] == '\f') return 1;
        return sql_split::is_server_blank(dialect, text[i]) ? 1 : 0;
    };
    // A blank at i, unless the delimiter starts there.
    const auto space_at = [&](std::size_t i) -> std::size_t {
        if (dialect != driver::kDialectSqlServer && delimiter_at(i)) return 0;
        return blank_at(i);
    };
    // Only blanks to the end of the text: what trimming took off the last statement.
    if (to == text.size()) {
        std::size_t q = p;
        while (const std::size_t n = blank_at(q)) q += n;
        if (q == to) return;
    }
    if (after_statement && dialect != driver::kDialectSqlServer) {
        while (p < to && space_at(p) > 0) p += space_at(p);
        if (p == to) return;
        VELMO_FUZZ_CHECK(delimiter_at(p));
        p += delimiter.size();
    }
    while (p < to) {
        if (const std::size_t space = space_at(p); space > 0) {
            p += space;
            continue;
        }
        if (dialect == driver::kDialectMySql && at_line_start(text, p, true)) {
            // The client ignores the rest of the line.
            if (const std::size_t stop = model_delimiter_command(text, p, delimiter); stop > 0) {
                p = stop;
                continue;
            }
            if (unmodelled) return;
        }
        if (dialect == driver::kDialectSqlServer && starts_with_word(text, p, "GO") &&
            at_line_start(text, p)) {
            p = sql_split::line_end(text, p);
            continue;
        }
        if (dialect != driver::kDialectSqlServer && delimiter_at(p)) {
            p += delimiter.size();
            continue;
        }
        const sql_split::Token token = sql_split::next_token(dialect, text, p, p);
        VELMO_FUZZ_CHECK(token.kind == sql_split::TokenKind::Comment);
        // The MariaDB client sends /*! and /*M! comments as code.
        if (dialect == driver::kDialectMySql && text[p] == '/')
            VELMO_FUZZ_CHECK(text.substr(p, 3) != "/*!" && text.substr(p, 4) != "/*M!");
        p = token.end > p ? token.end : p + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    unmodelled = false;
    const std::uint8_t dialect = data[0] % 6;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const sql_split::SplitResult split = sql_split::split_statements(dialect, text, ";", true);
    std::size_t covered = 0;
    std::string delimiter = ";";
    bool after = false;
    for (const sql_split::ByteRange& range : split.statements) {
        VELMO_FUZZ_CHECK(range.start < range.end && range.end <= text.size());
        // A GO line with a count repeats its batch.
        if (range.end == covered && dialect == driver::kDialectSqlServer) continue;
        VELMO_FUZZ_CHECK(range.start >= covered);
        const sql_split::ByteRange trimmed =
            sql_split::trim_range(dialect, text, range.start, range.end);
        VELMO_FUZZ_CHECK(trimmed.start == range.start && trimmed.end == range.end);
        check_gap(dialect, text, covered, range.start, delimiter, after);
        if (unmodelled) return 0;
        covered = range.end;
        after = true;
    }
    check_gap(dialect, text, covered, text.size(), delimiter, after);
    if (unmodelled) return 0;
    if (dialect != driver::kDialectSqlServer) VELMO_FUZZ_CHECK(split.delimiter == delimiter);
    return 0;
}
