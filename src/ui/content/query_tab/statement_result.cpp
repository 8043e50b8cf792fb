/*
 * Turns the driver's answer to one statement into result entries, and a driver error into text
 * that points at the failing line. statement_outcomes() hands an error to failure_text(), which
 * places it in one of three ways: by a server line number, by a quote the engine already wrote, or
 * by a character position. `first_line` counts from 0 and the error's line from 1, so their sum is
 * an editor line counted from 1. An error that carries no place keeps its display text unchanged.
 */
#include "ui/content/query_tab/statement_result.h"

#include <algorithm>
#include <charconv>

namespace velmo::ui::content::query_tab {

namespace {

// In UTF-8 the bytes after a character's first one have the top bits 10: `é` is C3 A9, and A9 & C0
// gives 80, so only C3 counts as a character.
bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The server's line of the batch under its message (SQL Server counts lines, not characters).
std::string with_batch_line(std::string text, const std::string& sql, std::uint32_t line,
                            std::size_t first_line) {
    std::size_t start = 0;
    // Steps past line - 1 newlines; a line number beyond the statement's last line leaves the
    // message without a quote.
    for (std::uint32_t n = 1; n < line; ++n) {
        start = sql.find('\n', start);
        if (start == std::string::npos) return text;
        ++start;
    }
    std::size_t end = sql.find('\n', start);
    if (end == std::string::npos) end = sql.size();
    std::string shown = sql.substr(start, end - start);
    if (!shown.empty() && shown.back() == '\r') shown.pop_back();
    return text + "\nLINE " + std::to_string(first_line + line) + ": " + shown;
}

// An engine that quotes the failing line itself ("LINE n: ..." with a caret under it, as DuckDB
// does) counts n in the statement: the quote takes the editor's number, and the caret moves as
// far as the number widened.
std::string with_editor_line_quote(std::string text, const std::string& sql,
                                   std::size_t first_line) {
    if (first_line == 0) return text;
    constexpr std::string_view kQuote = "\nLINE ";
    const std::size_t at = text.find(kQuote);
    if (at == std::string::npos) return text;
    const std::size_t digits = at + kQuote.size();
    std::size_t line = 0;
    const auto [end, failed] =
        std::from_chars(text.data() + digits, text.data() + text.size(), line);
    const auto digits_end = static_cast<std::size_t>(end - text.data());
    // Only a number followed by `: ` makes it a quote; other text after LINE is left as it is.
    if (failed != std::errc{} || text.compare(digits_end, 2, ": ") != 0) return text;
    const auto lines = static_cast<std::size_t>(std::ranges::count(sql, '\n')) + 1;
    if (line == 0 || line > lines) return text;
    const std::string renumbered = std::to_string(first_line + line);
    const std::size_t widened = renumbered.size() - (digits_end - digits);
    text.replace(digits, digits_end - digits, renumbered);
    const std::size_t below = text.find('\n', digits);
    if (below == std::string::npos) return text;
    const std::size_t caret = text.find_first_not_of(' ', below + 1);
    if (caret != std::string::npos && text[caret] == '^') text.insert(below + 1, widened, ' ');
    return text;
}

}  // namespace

std::string failure_text(const std::string& sql, const db::driver::DbError& error,
                         std::size_t first_line) {
    std::string text = error.display();
    if (const auto* query = error.as<db::driver::DbError::Query>()) {
        if (query->line > 0) return with_batch_line(std::move(text), sql, query->line, first_line);
        return with_editor_line_quote(std::move(text), sql, first_line);
    }
    const auto* postgres = error.as<db::driver::DbError::Postgres>();
    if (!postgres || !postgres->error.report || !postgres->error.report->position) return text;
    // The position counts characters from 1; find its byte offset.
    std::size_t remaining = *postgres->error.report->position - 1;
    std::size_t offset = 0;
    while (offset < sql.size() && remaining > 0) {
        // Each round passes one whole character: its first byte, then its continuation bytes. A
        // position past the end stops at the end of the text.
        ++offset;
        while (offset < sql.size() && is_continuation(sql[offset])) ++offset;
        --remaining;
    }
    if (offset > sql.size()) return text;
    std::size_t start = 0;
    std::size_t line_number = first_line + 1;
    for (std::size_t i = 0; i < offset; ++i) {
        // For `SELECT 1,\nfoo` and position 11, offset is 10: start becomes 10, the number
        // first_line + 2, and the caret stands under `f`.
        if (sql[i] == '\n') {
            start = i + 1;
            ++line_number;
        }
    }
    std::size_t line_end = sql.find('\n', start);
    if (line_end == std::string::npos) line_end = sql.size();
    const std::string prefix = "LINE " + std::to_string(line_number) + ": ";
    std::string line = sql.substr(start, line_end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t column = 0;
    for (std::size_t i = start; i < offset && i < sql.size(); ++i) {
        // The column counts characters, not bytes, so a multi-byte letter before the error moves
        // the caret by one space.
        if (!is_continuation(sql[i])) ++column;
    }
    text += "\n" + prefix + line + "\n" + std::string(prefix.size() + column, ' ') + "^";
    return text;
}

std::vector<StatementResult> statement_outcomes(
    const std::string& sql, std::expected<db::driver::QueryResult, db::driver::DbError> answer,
    Elapsed elapsed, Interrupt pending, std::size_t first_line) {
    std::vector<StatementResult> entries;
    if (!answer) {
        entries.push_back(
            {sql, {}, FailedOutcome{failure_text(sql, answer.error(), first_line)}, pending});
        return entries;
    }
    // The driver's own time of the statement, where it gives one, leaves out what it sent around
    // it.
    elapsed = answer->elapsed.value_or(elapsed);
    for (auto& statement : answer->statements) {
        StatementResult entry{sql, {}, AffectedOutcome{}, pending};
        if (auto* rows = std::get_if<db::driver::ResultSet>(&statement)) {
            RowsOutcome outcome;
            outcome.columns = rows->columns();
            outcome.row_count = rows->row_count();
            outcome.truncated = rows->truncated;
            outcome.elapsed = elapsed;
            // The rows are moved last, because the columns, the count and the truncated flag are
            // read from them first.
            outcome.rows = std::move(*rows);
            entry.outcome = std::move(outcome);
        } else {
            entry.outcome =
                AffectedOutcome{std::get<db::driver::AffectedRows>(statement).count, elapsed};
        }
        entries.push_back(std::move(entry));
    }
    // An answer with no statements still gives one entry, with a count of 0, so that back() below
    // has an entry to hold the notices.
    if (entries.empty()) entries.push_back({sql, {}, AffectedOutcome{0, elapsed}, pending});
    entries.back().notices = std::move(answer->messages);
    if (!answer->note.empty()) entries.back().notices.push_back(std::move(answer->note));
    return entries;
}

}  // namespace velmo::ui::content::query_tab
