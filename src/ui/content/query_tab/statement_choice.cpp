/*
 * Picks the statements to run from the editor's text and rates each one as a write or as
 * dangerous. Splitting yields byte ranges, from the shell splitter for kDialectNone and the SQL
 * splitter otherwise; these are then cut out of the text together with their line numbers.
 * Classification follows the same fork, and the run guard builds on it through
 * ClassifiedStatement, is_write and is_dangerous.
 */
#include "ui/content/query_tab/statement_choice.h"

#include <algorithm>

#include "db/mongo/session/statement_rating.h"
#include "db/mongo/shell/splitter.h"
#include "db/mongo/shell/statement.h"
#include "db/sql_split/classifier.h"
#include "db/sql_split/mongo_command_rules.h"
#include "db/sql_split/splitter.h"
#include "db/sql_split/white_space_trim.h"
#include "lib/white_space.h"

namespace velmo::ui::content::query_tab {

namespace {

bool is_char_boundary(std::string_view text, std::size_t offset) {
    // The end of the text is a valid boundary, an offset past it is not. Inside the text, a UTF-8
    // continuation byte (10xxxxxx) means the offset splits a character.
    if (offset >= text.size()) return offset == text.size();
    return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

// `delimiter` and `at_line_start`: what is in force where `text` starts in the editor.
std::vector<db::sql_split::ByteRange> spans(db::driver::SqlDialect dialect, std::string_view text,
                                            std::string_view delimiter = ";",
                                            bool at_line_start = true) {
    // The shell splitter has its own range type, converted here so that callers handle just one.
    if (dialect == db::driver::kDialectNone) {
        std::vector<db::sql_split::ByteRange> out;
        for (const auto& range : db::mongo::shell::split_statements(text)) {
            db::sql_split::ByteRange byte_range;
            byte_range.start = range.start;
            byte_range.end = range.end;
            out.push_back(byte_range);
        }
        return out;
    }
    return db::sql_split::split_statements(dialect, text, delimiter, true, at_line_start)
        .statements;
}

}  // namespace

// The text is split as if it stood alone, with ";" in force and starting a line, unlike a
// selection in choose_statements, which takes both from the text before it.
std::vector<std::string> split_selection(db::driver::SqlDialect dialect, std::string_view text) {
    std::vector<std::string> out;
    for (const auto& range : spans(dialect, text)) {
        out.emplace_back(text.substr(range.start, range.end - range.start));
    }
    return out;
}

namespace {

// The statements at `ranges` of `text`, which starts at byte `base` of the editor's text.
ChosenStatements chosen(std::string_view editor_text, std::size_t base,
                        const std::vector<db::sql_split::ByteRange>& ranges) {
    ChosenStatements out;
    std::size_t line = 0;
    std::size_t counted = 0;
    for (const auto& range : ranges) {
        const std::size_t start = base + range.start;
        line += static_cast<std::size_t>(
            std::count(editor_text.begin() + static_cast<std::ptrdiff_t>(counted),
                       editor_text.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
        counted = start;
        out.statements.emplace_back(editor_text.substr(start, range.end - range.start));
        out.first_lines.push_back(line);
    }
    return out;
}

}  // namespace

ChosenStatements choose_statements(db::driver::SqlDialect dialect, const EditorText& editor,
                                   bool all) {
    const std::string_view text = editor.text;
    const std::size_t lo = std::min(editor.selection_start, editor.selection_end);
    // The ends are sorted first, since a selection may run backwards. Only the upper end is
    // clamped: if the lower one lies past the text, lo < hi fails and the selection is ignored.
    const std::size_t hi =
        std::min(std::max(editor.selection_start, editor.selection_end), text.size());
    if (!all && lo < hi && is_char_boundary(text, lo) && is_char_boundary(text, hi)) {
        // A MySQL selection is read with the delimiter a DELIMITER line before it set.
        const std::string delimiter =
            dialect == db::driver::kDialectMySql
                ? db::sql_split::delimiter_in_force(db::sql_split::delimiter_lines(text), lo)
                : std::string(";");
        // The ranges are relative to the selection, so its offset goes along as the base; line
        // numbers then still refer to the whole editor text.
        return chosen(text, lo,
                      spans(dialect, text.substr(lo, hi - lo), delimiter,
                            db::sql_split::starts_line(dialect, text, lo)));
    }
    // The whole text is split even when one statement is wanted, because the bounds of the
    // statement at the cursor depend on what precedes it.
    const auto ranges = spans(dialect, text);
    if (all) return chosen(text, 0, ranges);
    if (ranges.empty()) return {};
    // A piece of only white space (one the server reads as a name) is passed over, as a piece of
    // plain blanks is never one: the cursor after it still runs the statement before it.
    const auto blank = [&](std::size_t i) {
        return lib::is_blank(text.substr(ranges[i].start, ranges[i].end - ranges[i].start));
    };
    // The default for a cursor that stands before every usable piece: the first piece that is not
    // blank, or the very first if all are blank.
    std::size_t pick = 0;
    while (pick + 1 < ranges.size() && blank(pick)) ++pick;
    if (blank(pick)) pick = 0;
    // Searches from the back for the last non-blank piece starting at or before the cursor. With
    // starts 0 and 10, cursor 9 picks the first and cursor 10 the second. The decrement sits in
    // the condition because the index is unsigned and could not go below zero to end the loop.
    for (std::size_t i = ranges.size(); i-- > 0;) {
        if (ranges[i].start <= editor.cursor && !blank(i)) {
            pick = i;
            break;
        }
    }
    return chosen(text, 0, {ranges[pick]});
}

std::vector<std::string> statements_to_run(db::driver::SqlDialect dialect, const EditorText& editor,
                                           bool all) {
    return choose_statements(dialect, editor, all).statements;
}

db::sql_split::StatementClass classify_statement(db::driver::SqlDialect dialect,
                                                 std::string_view statement) {
    if (dialect == db::driver::kDialectNone) {
        const auto parsed = db::mongo::shell::parse_statement(statement);
        // A statement that cannot be parsed counts as a write, so a read-only session blocks it
        // instead of letting it through unread.
        if (!parsed) return db::sql_split::StatementClass::Write;
        return db::sql_split::classify_mongo_command(db::mongo::session::rules_statement(*parsed));
    }
    return db::sql_split::classify_statement(dialect, statement);
}

bool is_write(db::driver::SqlDialect dialect, std::string_view statement) {
    return is_write(classify_statement(dialect, statement));
}

bool is_write(db::sql_split::StatementClass kind) {
    // Schema changes count as writes too, so the read-only block and the confirmation cover them.
    return kind == db::sql_split::StatementClass::Write ||
           kind == db::sql_split::StatementClass::Schema;
}

// The class is computed from the stored members, as the text parameter has been moved from by
// then. Members are initialised in declaration order, so dialect_ and text_ must be declared
// before kind_.
ClassifiedStatement::ClassifiedStatement(db::driver::SqlDialect dialect, std::string text)
    : known_(true),
      dialect_(dialect),
      text_(std::move(text)),
      kind_(classify_statement(dialect_, text_)) {}

db::sql_split::StatementClass ClassifiedStatement::of(db::driver::SqlDialect dialect,
                                                      std::string_view text) const {
    // The kept class answers only for the same dialect and the identical text; anything else is
    // classified afresh, so an entry paired with the wrong statement costs time but gives no wrong
    // class.
    if (known_ && dialect == dialect_ && text == text_) return kind_;
    return classify_statement(dialect, text);
}

bool is_dangerous(db::driver::SqlDialect dialect, std::string_view statement) {
    if (dialect == db::driver::kDialectNone) {
        const auto parsed = db::mongo::shell::parse_statement(statement);
        return parsed &&
               db::sql_split::mongo_command_risk(db::mongo::session::rules_statement(*parsed));
    }
    return db::sql_split::is_dangerous(dialect, statement);
}

}  // namespace velmo::ui::content::query_tab
