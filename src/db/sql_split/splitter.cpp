#include "db/sql_split/splitter.h"

#include <algorithm>
#include <array>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/keyword_match.h"
#include "db/sql_split/lexer.h"

namespace velmo::db::sql_split {

namespace {

unsigned char at(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Whether `text` holds one of the mysql client's backslash commands: a backslash followed by
// anything but N (the NULL literal). Strings inside the text count too, which only refuses more.
bool has_client_command(std::string_view text) {
    for (std::size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i + 1))
        if (i + 1 >= text.size() || text[i + 1] != 'N') return true;
    return false;
}

// The C locale's white space, which the mysql client skips before a DELIMITER command's delimiter.
bool is_command_space(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// Whether a statement's body may hold the delimiter, as the engine's own parser decides. SQLite:
// a trigger, whose body ends only at an END that follows a delimiter and is itself followed by one
// (as sqlite3_complete decides), so a column named begin or end changes nothing. PostgreSQL: a
// function or procedure whose body is BEGIN ATOMIC ... END, the one body without quotes its
// grammar has. A parameter, column or label named begin is no opener there: only BEGIN directly
// followed by ATOMIC outside parentheses opens, CASE ... END pairs inside never span a delimiter,
// and the closing END is followed by the delimiter (an END or CASE used as a label is not). DuckDB
// has no such body: every delimiter outside quotes ends its statements.
class BodyTracker {
  public:
    explicit BodyTracker(std::uint8_t dialect) : dialect_(dialect) {}

    void reset() {
        count_ = 0;
        body_ = false;
        depth_ = 0;
        after_delimiter_ = false;
        end_ready_ = false;
        after_begin_ = false;
        name_position_ = false;
        closing_ = false;
    }

    // Whether a delimiter here belongs to the statement's body.
    bool holds_delimiter() const {
        if (!body_) return false;
        if (dialect_ == driver::kDialectSqlite) return !end_ready_;
        return depth_ > 0 && !closing_;
    }

    // A delimiter that the body kept. No CASE of PostgreSQL's grammar runs past one.
    void delimiter_held() {
        after_delimiter_ = true;
        end_ready_ = false;
        if (depth_ > 1) depth_ = 1;
        after_begin_ = false;
        name_position_ = false;
    }

    // Any token that is neither a word, a comment nor white space.
    void add_other(char c) {
        after_delimiter_ = false;
        end_ready_ = false;
        after_begin_ = false;
        // After a dot comes a name, whatever keyword it spells.
        name_position_ = c == '.';
        // The END was a name: the body goes on.
        closing_ = false;
    }

    void add_word(std::string_view word, std::size_t paren_depth) {
        // Every body rule starts with CREATE; other statements need no bookkeeping.
        if (count_ == first_.size() && !body_) return;
        if (count_ == 0 && !is_keyword(word, "CREATE")) {
            count_ = first_.size();
            return;
        }
        if (count_ < first_.size()) {
            first_[count_++] = word;
            body_ = compute_body();
            // CREATE PROCEDURE p() BEGIN ATOMIC: the opener may come among the first words.
            after_begin_ = count_ > 2 && paren_depth == 0 && is_keyword(word, "BEGIN");
            return;
        }
        if (!body_) return;
        if (dialect_ == driver::kDialectSqlite) {
            end_ready_ = after_delimiter_ && is_keyword(word, "END");
            after_delimiter_ = false;
            return;
        }
        // A name after a dot or AS, or a word ending in a dot (t.), is never a keyword.
        const bool name = name_position_;
        name_position_ = is_keyword(word, "AS") || word.back() == '.';
        closing_ = false;
        if (name) {
            after_begin_ = false;
            return;
        }
        if (depth_ == 0) {
            if (after_begin_ && is_keyword(word, "ATOMIC")) depth_ = 1;
            after_begin_ = paren_depth == 0 && is_keyword(word, "BEGIN");
            return;
        }
        if (is_keyword(word, "CASE")) {
            ++depth_;
        } else if (is_keyword(word, "END")) {
            if (depth_ > 1) {
                --depth_;
            } else {
                // The body's END when the delimiter (or the text's end) comes next.
                closing_ = true;
            }
        }
    }

  private:
    bool is(std::size_t i, std::string_view keyword) const {
        return i < count_ && is_keyword(first_[i], keyword);
    }

    bool compute_body() const {
        if (dialect_ == driver::kDialectSqlite) {
            return is(0, "CREATE") && (is(1, "TRIGGER") ||
                                       ((is(1, "TEMP") || is(1, "TEMPORARY")) && is(2, "TRIGGER")));
        }
        if (dialect_ == driver::kDialectPostgres) {
            if (is(0, "CREATE") && (is(1, "PROCEDURE") || is(1, "FUNCTION"))) return true;
            return count_ == 4 && is(0, "CREATE") && is(1, "OR") && is(2, "REPLACE") &&
                   (is(3, "PROCEDURE") || is(3, "FUNCTION"));
        }
        return false;
    }

    std::uint8_t dialect_;
    std::array<std::string_view, 4> first_{};
    std::size_t count_ = 0;
    bool body_ = false;
    std::size_t depth_ = 0;
    bool after_delimiter_ = false;
    bool end_ready_ = false;
    bool after_begin_ = false;
    bool name_position_ = false;
    bool closing_ = false;
};

bool starts_delimiter_command(std::string_view text, std::size_t pos) {
    return text.size() - pos >= 10 && is_keyword(text.substr(pos, 9), "DELIMITER") &&
           is_blank(text[pos + 9]);
}

// Whether text[pos..] is the start of the word DELIMITER and its blank, cut off by the text's end.
bool may_start_delimiter_command(std::string_view text, std::size_t pos) {
    constexpr std::string_view kWord = "DELIMITER";
    const std::size_t left = text.size() - pos;
    return left <= kWord.size() && is_keyword(text.substr(pos), kWord.substr(0, left));
}

void add_range(SplitResult& result, std::uint8_t dialect, std::string_view text, std::size_t start,
               std::size_t end) {
    const ByteRange range = trim_range(dialect, text, start, end);
    if (!is_engine_blank(dialect, text.substr(range.start, range.end - range.start)))
        result.statements.push_back(range);
}

// The mysql client skips a vertical tab as it does a blank, so one alone is no content that would
// keep a DELIMITER line after it from being a command.
bool is_skipped_blank(bool mysql, char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || (mysql && c == '\v');
}

// `settings`, when given, gets each DELIMITER command the split reads.
SplitResult split_at_delimiter(std::uint8_t dialect, std::string_view text,
                               std::string_view initial_delimiter, bool final, bool at_line_start,
                               std::vector<DelimiterSetting>* settings = nullptr,
                               driver::QuoteReading quotes = {},
                               std::size_t most = std::numeric_limits<std::size_t>::max()) {
    SplitResult result;
    result.delimiter.assign(initial_delimiter);
    const bool mysql = dialect == driver::kDialectMySql;
    const std::size_t n = text.size();
    std::size_t start = 0;
    bool content = false;
    bool line_start = at_line_start;
    bool start_at_line_start = at_line_start;
    BodyTracker body(dialect);
    // PostgreSQL never ends a statement inside parentheses (a rule's DO ALSO (a; b) list).
    const bool paren_rule = dialect == driver::kDialectPostgres;
    std::size_t paren_depth = 0;
    // A delimiter made of word bytes (such as $$) must still end a word like END$$.
    bool word_delimiter = false;

    auto refresh_delimiter = [&] {
        word_delimiter = !result.delimiter.empty() && is_word_byte(at(result.delimiter, 0));
    };
    refresh_delimiter();

    std::size_t p = 0;
    while (p < n) {
        const char c = text[p];
        if (is_skipped_blank(mysql, c)) {
            ++p;
            continue;
        }
        if (c == '\n') {
            line_start = true;
            ++p;
            continue;
        }
        if (mysql && line_start && !content && (c == 'd' || c == 'D')) {
            const bool command = starts_delimiter_command(text, p);
            const std::size_t stop = line_end(text, p);
            // A piece may end inside the word or its line, where the current delimiter may match.
            if (!final && (command ? stop == n : may_start_delimiter_command(text, p))) {
                result.rest_start = start;
                result.rest_at_line_start = start_at_line_start;
                return result;
            }
            DelimiterCommand read;
            if (command) read = read_delimiter_command(text, p);
            if (result.doubt.empty()) result.doubt = read.doubt;
            if (read.reading != DelimiterCommand::Reading::Sql) {
                // The client ignores the rest of the line, and keeps its delimiter when it refuses
                // the command.
                if (read.reading == DelimiterCommand::Reading::Sets) {
                    result.delimiter = read.setting.delimiter;
                    if (settings) settings->push_back(std::move(read.setting));
                    refresh_delimiter();
                }
                start = stop;
                p = stop;
                start_at_line_start = true;
                continue;
            }
        }
        const std::string_view delimiter = result.delimiter;
        if (!delimiter.empty() && c == delimiter.front() &&
            text.compare(p, delimiter.size(), delimiter) == 0 &&
            client_multibyte_length(text, p) == 0) {
            if (paren_depth > 0 || body.holds_delimiter()) {
                body.delimiter_held();
                content = true;
                line_start = false;
                p += delimiter.size();
                continue;
            }
            if (content) add_range(result, dialect, text, start, p);
            p += delimiter.size();
            start = p;
            content = false;
            line_start = false;
            start_at_line_start = false;
            body.reset();
            paren_depth = 0;
            if (result.statements.size() >= most) break;
            continue;
        }
        line_start = false;
        const Token token = next_token(dialect, text, p, start, quotes);
        if (token.kind == TokenKind::Comment) {
            // The MariaDB client sends /*! and /*M! as code; others take /*M! for a comment.
            const bool code =
                mysql && c == '/' && p + 2 < n &&
                (text[p + 2] == '!' || (p + 3 < n && text[p + 2] == 'M' && text[p + 3] == '!'));
            if (code) {
                content = true;
                if (text[p + 2] == 'M' && result.doubt.empty()) result.doubt = "a /*M! comment";
                // The client reads its backslash commands inside the code it sends.
                if (result.doubt.empty() &&
                    has_client_command(std::string_view(text).substr(p, token.end - p)))
                    result.doubt = "a client backslash command";
            }
            p = token.end > p ? token.end : p + 1;
            continue;
        }
        if (token.kind == TokenKind::Quoted) {
            content = true;
            body.add_other('\'');
            p = token.end > p ? token.end : p + 1;
            continue;
        }
        content = true;
        if (!is_word_byte(dialect, at(text, p))) {
            // The client's backslash commands (\g and \G end a statement, \d sets the delimiter),
            // which the split does not follow.
            if (mysql && c == '\\' && result.doubt.empty() &&
                has_client_command(std::string_view(text).substr(p, 2)))
                result.doubt = "a client backslash command";
            if (paren_rule && c == '(') ++paren_depth;
            if (paren_rule && c == ')' && paren_depth > 0) --paren_depth;
            body.add_other(c);
            ++p;
            continue;
        }
        const std::size_t word_start = p;
        p += std::max<std::size_t>(1, client_multibyte_length(text, p));
        if (word_delimiter) {
            while (p < n && is_word_byte(at(text, p))) {
                const std::size_t character = client_multibyte_length(text, p);
                if (character == 0 && text.compare(p, delimiter.size(), delimiter) == 0) break;
                p += std::max<std::size_t>(1, character);
            }
        } else {
            while (p < n && continues_word(dialect, text, p)) ++p;
        }
        if (!mysql) body.add_word(text.substr(word_start, p - word_start), paren_depth);
    }
    if (final && content) add_range(result, dialect, text, start, n);
    result.rest_start = start;
    result.rest_at_line_start = start_at_line_start;
    return result;
}

bool is_decimal(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// After "GO" or its count: nothing, blanks only, or blanks and a line comment.
bool is_go_tail(std::string_view tail) {
    std::size_t i = 0;
    while (i < tail.size() && is_blank(tail[i])) ++i;
    return i == tail.size() || tail.substr(i, 2) == "--";
}

// The repeat count of a GO line, or 0 when the line is not a GO separator. The line is the
// client's, never sent: any white space around GO leaves it a separator.
std::size_t go_count(std::string_view line) {
    const std::string_view trimmed = trim_white_space(line);
    if (trimmed.size() < 2 || !is_keyword(trimmed.substr(0, 2), "GO")) return 0;
    const std::string_view after = trimmed.substr(2);
    if (is_go_tail(after)) return 1;
    if (!is_blank(after.front())) return 0;
    std::size_t i = 0;
    while (i < after.size() && is_blank(after[i])) ++i;
    std::size_t digits_end = i;
    while (digits_end < after.size() && after[digits_end] >= '0' && after[digits_end] <= '9')
        ++digits_end;
    const std::string_view digits = after.substr(i, digits_end - i);
    if (!is_decimal(digits) || digits.size() > 5) return 0;
    std::size_t count = 0;
    for (const char d : digits) count = count * 10 + static_cast<std::size_t>(d - '0');
    if (count < 1 || count > 10000) return 0;
    const std::string_view rest = after.substr(digits_end);
    if (!rest.empty() && !is_blank(rest.front()) && rest.substr(0, 2) != "--") return 0;
    return is_go_tail(rest) ? count : 0;
}

SplitResult split_go_batches(std::string_view text, bool final) {
    SplitResult result;
    result.delimiter = ";";
    const std::size_t n = text.size();
    std::size_t start = 0;
    bool content = false;
    bool line_start = true;
    std::size_t p = 0;
    while (p < n) {
        const char c = text[p];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
            ++p;
            continue;
        }
        if (c == '\n') {
            line_start = true;
            ++p;
            continue;
        }
        if (line_start && (c == 'g' || c == 'G')) {
            std::size_t stop = line_end(text, p);
            if (stop == n && !final) {
                result.rest_start = start;
                return result;
            }
            const std::size_t line_begin = p;
            const std::size_t count = go_count(text.substr(line_begin, stop - line_begin));
            if (count > 0) {
                if (content) {
                    const ByteRange range =
                        trim_range(driver::kDialectSqlServer, text, start, line_begin);
                    if (range.start < range.end) {
                        for (std::size_t i = 0; i < count; ++i) result.statements.push_back(range);
                    }
                }
                start = stop;
                p = stop;
                content = false;
                continue;
            }
        }
        line_start = false;
        const Token token = next_token(driver::kDialectSqlServer, text, p, start);
        if (token.kind == TokenKind::Other) {
            content = true;
            // A word never holds a line feed, so it can be passed over whole.
            if (is_word_byte(at(text, p))) {
                ++p;
                while (p < n && is_word_byte(at(text, p))) ++p;
            } else {
                ++p;
            }
            continue;
        }
        if (token.kind == TokenKind::Quoted) content = true;
        p = token.end > p ? token.end : p + 1;
    }
    if (final && content) add_range(result, driver::kDialectSqlServer, text, start, n);
    result.rest_start = start;
    return result;
}

}  // namespace

SplitResult split_statements(std::uint8_t dialect, std::string_view text,
                             std::string_view delimiter, bool final, bool at_line_start,
                             driver::QuoteReading quotes, std::size_t most) {
    if (dialect == driver::kDialectSqlServer) return split_go_batches(text, final);
    return split_at_delimiter(dialect, text, delimiter, final, at_line_start, nullptr, quotes,
                              most);
}

std::size_t client_multibyte_length(std::string_view text, std::size_t pos) {
    const unsigned char lead = at(text, pos);
    if (lead < 0xC2 || lead > 0xEF) return 0;
    const auto follows = [&](std::size_t i) {
        return i < text.size() && (at(text, i) & 0xC0) == 0x80;
    };
    if (lead <= 0xDF) return follows(pos + 1) ? 2 : 0;
    // No overlong form; a surrogate is a character to it.
    const bool whole =
        follows(pos + 1) && follows(pos + 2) && (lead > 0xE0 || at(text, pos + 1) >= 0xA0);
    return whole ? 3 : 0;
}

DelimiterCommand read_delimiter_command(std::string_view text, std::size_t pos) {
    using Reading = DelimiterCommand::Reading;
    DelimiterCommand command;
    if (!starts_delimiter_command(text, pos)) return command;
    std::size_t stop = line_end(text, pos);
    // The client reads a line without the carriage return before its line feed.
    if (stop < text.size() && text[stop - 1] == '\r') --stop;
    const std::string_view line = text.substr(pos, stop - pos);
    if (line.find("\\g") != std::string_view::npos) {
        command.doubt = "a \\g on a DELIMITER line";
        return command;
    }
    const auto doubt = [&](std::string_view why) {
        if (command.doubt.empty()) command.doubt = why;
    };
    // The command reads the first 255 bytes of its line, the blanks before the word included.
    constexpr std::size_t kLineLimit = 255;
    std::size_t begin = pos;
    while (begin > 0 && text[begin - 1] != '\n') --begin;
    const std::size_t line_stop = stop;
    if (stop - begin >= kLineLimit) {
        doubt("a DELIMITER line longer than the client reads");
        stop = std::max(pos + 10, begin + kLineLimit);
    }
    std::size_t i = pos + 10;
    while (i < stop && is_command_space(text[i])) ++i;
    if (i >= stop) {
        command.reading = Reading::Refused;
        doubt("a DELIMITER command without a delimiter");
        return command;
    }
    std::string value;
    const char quote = text[i];
    const bool quoted = quote == '\'' || quote == '"' || quote == '`';
    if (quoted) ++i;
    bool closed = !quoted;
    while (i < stop) {
        const char c = text[i];
        // A backslash takes the next byte as it is, but between backquotes it is a byte of the
        // delimiter, and a doubled quote is one quote. Other clients read both otherwise.
        const bool escape = c == '\\' && i + 1 < stop && !(quoted && quote == '`');
        if (escape || (quoted && c == quote && i + 1 < stop && text[i + 1] == quote)) {
            doubt(escape ? "a backslash in a DELIMITER value"
                         : "a doubled quote in a DELIMITER value");
            value += text[i + 1];
            i += 2;
            continue;
        }
        if (c == (quoted ? quote : ' ')) {
            closed = true;
            if (quoted) ++i;
            break;
        }
        value += c;
        ++i;
    }
    // An open quote starts a string to this client; another takes the line for a command.
    if (!closed) {
        doubt("an unclosed quote on a DELIMITER line");
        return command;
    }
    // An empty quoted delimiter makes no command.
    if (value.empty()) {
        doubt("an empty DELIMITER value");
        return command;
    }
    command.setting.end = i;
    // What the client ignores after the delimiter still goes to the server with the text.
    while (i < line_stop && is_command_space(text[i])) ++i;
    if (i < line_stop) doubt("text after a DELIMITER value");
    if (value.find('\\') != std::string::npos) {
        command.reading = Reading::Refused;
        doubt("a backslash in a DELIMITER value");
        return command;
    }
    // The client keeps the first 15 bytes, and what a byte that is not ASCII starts depends on
    // its character set.
    constexpr std::size_t kDelimiterLimit = 15;
    if (value.size() > kDelimiterLimit) {
        doubt("a DELIMITER value longer than the client keeps");
        value.resize(kDelimiterLimit);
    }
    if (std::ranges::any_of(value, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        doubt("a DELIMITER value that is not ASCII");
    command.reading = Reading::Sets;
    command.setting.delimiter = std::move(value);
    return command;
}

std::vector<DelimiterSetting> delimiter_lines(std::string_view text) {
    std::vector<DelimiterSetting> out;
    split_at_delimiter(driver::kDialectMySql, text, ";", true, true, &out);
    return out;
}

bool starts_line(std::uint8_t dialect, std::string_view text, std::size_t at) {
    const bool mysql = dialect == driver::kDialectMySql;
    for (std::size_t i = std::min(at, text.size()); i > 0; --i) {
        if (text[i - 1] == '\n') return true;
        if (!is_skipped_blank(mysql, text[i - 1])) return false;
    }
    return true;
}

std::string delimiter_in_force(const std::vector<DelimiterSetting>& lines, std::size_t at) {
    const auto after = std::ranges::upper_bound(lines, at, {}, &DelimiterSetting::end);
    return after == lines.begin() ? ";" : std::prev(after)->delimiter;
}

std::vector<std::string_view> split_statement_texts(std::uint8_t dialect, std::string_view text) {
    const SplitResult split = split_statements(dialect, text, ";", true);
    std::vector<std::string_view> texts;
    texts.reserve(split.statements.size());
    for (const ByteRange& range : split.statements) {
        texts.push_back(text.substr(range.start, range.end - range.start));
    }
    return texts;
}

}  // namespace velmo::db::sql_split
