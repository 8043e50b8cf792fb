#include "db/sql_split/read_as.h"

#include <algorithm>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/lexer.h"

namespace velmo::db::sql_split {
namespace {

// The opener of an executable comment at `pos` with its version digits; 0 when there is none.
std::size_t executable_opener(std::string_view text, std::size_t pos) {
    if (!text.substr(pos).starts_with("/*")) return 0;
    std::size_t end = pos + 2;
    if (end < text.size() && (text[end] == 'M' || text[end] == 'm')) ++end;
    if (end >= text.size() || text[end] != '!') return 0;
    ++end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end - pos;
}

ReadAs quoted_kind(std::uint8_t dialect, char opener) {
    if (opener == '`' || opener == '[') return ReadAs::QuotedName;
    if (opener == '"')
        return dialect == driver::kDialectMySql ? ReadAs::String : ReadAs::QuotedName;
    return ReadAs::String;
}

}  // namespace

std::vector<ReadAs> read_as(std::uint8_t dialect, std::string_view text) {
    std::vector<ReadAs> out(text.size(), ReadAs::Code);
    const auto mark = [&](std::size_t from, std::size_t to, ReadAs kind) {
        std::fill(out.begin() + static_cast<long>(from),
                  out.begin() + static_cast<long>(std::min(to, text.size())), kind);
    };
    const bool mysql = dialect == driver::kDialectMySql;
    bool executable = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (mysql) {
            if (const std::size_t opener = executable_opener(text, pos); opener != 0) {
                mark(pos, pos + opener, ReadAs::Comment);
                executable = true;
                pos += opener;
                continue;
            }
            if (executable && text.substr(pos).starts_with("*/")) {
                mark(pos, pos + 2, ReadAs::Comment);
                executable = false;
                pos += 2;
                continue;
            }
        }
        const Token token = next_token(dialect, text, pos, 0);
        if (token.kind == TokenKind::Other) {
            ++pos;
            continue;
        }
        // Moves at least one byte, so an empty token cannot stall the loop.
        std::size_t end = std::max(token.end, pos + 1);
        if (token.kind == TokenKind::Comment) {
            // The dash test leaves block comments whole, since they may span carriage returns. The
            // return itself stays code, and lexing resumes there.
            if (dialect == driver::kDialectSqlServer && text[pos] == '-') {
                const auto cr = text.find('\r', pos);
                if (cr != std::string_view::npos && cr < end) end = cr;
            }
            mark(pos, end, ReadAs::Comment);
        } else {
            mark(pos, end, quoted_kind(dialect, text[pos]));
        }
        pos = end;
    }
    return out;
}

}  // namespace velmo::db::sql_split
