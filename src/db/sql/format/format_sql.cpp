/*
 * Decides whether a text may be formatted at all and, for PostgreSQL, carries dollar-quoted bodies
 * past the printer unchanged. format_sql gives up with nullopt when has_delimiter_line finds a
 * hit. A PostgreSQL text then goes through protect_dollar_bodies, pretty_print and a loop that
 * puts the bodies back, while other dialects go straight to pretty_print. Marks are written and
 * searched for through placeholder(), so both sides must use the same prefix.
 */
#include "db/sql/format/format_sql.h"

#include <vector>

#include "db/sql/format/pretty_printer.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql::format {

namespace {

bool is_tag_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool equals_delimiter(std::string_view word) {
    return lib::ascii_iequal(word.substr(0, 9), "delimiter");
}

// The closing __' ends the number, so the mark of body 1 is not found inside that of body 10.
std::string placeholder(const std::string& prefix, std::size_t index) {
    return prefix + std::to_string(index) + "__'";
}

}  // namespace

bool has_delimiter_line(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(start, end - start);
        std::size_t i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' ||
                                   line[i] == '\f' || line[i] == '\v'))
            ++i;
        line.remove_prefix(i);
        if (line.size() >= 9 && equals_delimiter(line.substr(0, 9))) return true;
        if (end == text.size()) break;
        start = end + 1;
    }
    return false;
}

ProtectedBodies protect_dollar_bodies(std::string_view text) {
    ProtectedBodies result;
    // A prefix the text does not already hold, so putting bodies back touches nothing else.
    result.placeholder_prefix = "'__velmo_dollar_body_";
    // The search leaves out the opening quote, so the bare name counts as well. Each round adds an
    // underscore, so the loop ends at the latest when the name is longer than the text.
    while (text.find(result.placeholder_prefix.substr(1)) != std::string_view::npos)
        result.placeholder_prefix.insert(1, "_");
    auto& out = result.text;
    out.reserve(text.size());
    std::size_t p = 0;
    while (p < text.size()) {
        const char c = text[p];
        // Quoted text is copied whole, so a $$ inside it opens no body. A doubled quote needs no
        // case of its own: 'it''s' is copied as 'it' and then 's'.
        if (c == '\'' || c == '"') {
            const auto close = text.find(c, p + 1);
            const auto end = close == std::string_view::npos ? text.size() : close + 1;
            out.append(text.substr(p, end - p));
            p = end;
            continue;
        }
        if (c == '-' && p + 1 < text.size() && text[p + 1] == '-') {
            const auto newline = text.find('\n', p);
            const auto end = newline == std::string_view::npos ? text.size() : newline;
            out.append(text.substr(p, end - p));
            p = end;
            continue;
        }
        if (c == '/' && p + 1 < text.size() && text[p + 1] == '*') {
            const auto close = text.find("*/", p + 2);
            const auto end = close == std::string_view::npos ? text.size() : close + 2;
            out.append(text.substr(p, end - p));
            p = end;
            continue;
        }
        // A $ right after a letter, digit or underscore belongs to a name, as in a$b$, and a digit
        // behind it means a parameter such as $1. Otherwise the body runs to the next equal tag,
        // or to the end of the text when there is none.
        if (c == '$' && !(p > 0 && is_tag_char(text[p - 1]))) {
            std::size_t i = p + 1;
            const bool digit_first = i < text.size() && text[i] >= '0' && text[i] <= '9';
            while (i < text.size() && is_tag_char(text[i])) ++i;
            if (!digit_first && i < text.size() && text[i] == '$') {
                const auto tag = text.substr(p, i + 1 - p);
                const auto close = text.find(tag, i + 1);
                const auto end = close == std::string_view::npos ? text.size() : close + tag.size();
                result.bodies.emplace_back(text.substr(p, end - p));
                out += placeholder(result.placeholder_prefix, result.bodies.size() - 1);
                p = end;
                continue;
            }
        }
        out += c;
        ++p;
    }
    return result;
}

std::optional<std::string> format_sql(std::string_view text, driver::SqlDialect dialect) {
    if (has_delimiter_line(text)) return std::nullopt;
    if (dialect != driver::kDialectPostgres) return pretty_print(dialect, text);
    auto protected_text = protect_dollar_bodies(text);
    auto printed = pretty_print(dialect, protected_text.text);
    for (std::size_t i = 0; i < protected_text.bodies.size(); ++i) {
        const auto mark = placeholder(protected_text.placeholder_prefix, i);
        std::string replaced;
        std::size_t from = 0;
        // No body can hold a mark, because the prefix was chosen to be absent from the whole text.
        for (auto at = printed.find(mark); at != std::string::npos; at = printed.find(mark, from)) {
            replaced.append(printed, from, at - from);
            replaced += protected_text.bodies[i];
            from = at + mark.size();
        }
        replaced.append(printed, from, std::string::npos);
        printed = std::move(replaced);
    }
    return printed;
}

}  // namespace velmo::db::sql::format
