#pragma once

// What Run and Run All hand to the run entry: the selection's statements, the statement at the
// cursor, or every statement of the editor, cut by the dialect's splitter.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/statement_class.h"

namespace velmo::ui::content::query_tab {

// The editor as the run entry sees it; offsets are bytes of the UTF-8 text.
struct EditorText {
    std::string text;
    std::size_t selection_start = 0;
    std::size_t selection_end = 0;
    std::size_t cursor = 0;
};

// The statement texts of `text` in order; MongoDB text is cut by the shell language's rules.
std::vector<std::string> split_selection(db::driver::SqlDialect dialect, std::string_view text);

// The statements a run takes, each with the editor's line (from 0) its first byte stands on, so
// a line an error names is told as a line of the editor.
struct ChosenStatements {
    std::vector<std::string> statements;
    std::vector<std::size_t> first_lines;
};

// Run (all = false): the selection's statements, else the statement starting at or before the
// cursor (the first when every statement starts after it). Run All: every statement.
ChosenStatements choose_statements(db::driver::SqlDialect dialect, const EditorText& editor,
                                   bool all);
std::vector<std::string> statements_to_run(db::driver::SqlDialect dialect, const EditorText& editor,
                                           bool all);

// The class the write guards read. MongoDB text is parsed with the shell parser and judged by its
// command; a line the parser rejects counts as a write, so no guard is passed by a typo.
db::sql_split::StatementClass classify_statement(db::driver::SqlDialect dialect,
                                                 std::string_view statement);
bool is_write(db::driver::SqlDialect dialect, std::string_view statement);
bool is_write(db::sql_split::StatementClass kind);

// A statement's class kept with the text and dialect it was read from, so that the guards and the
// run's bookkeeping read one text once. Asked of any other text or dialect, it reads that one.
class ClassifiedStatement {
  public:
    ClassifiedStatement() = default;
    ClassifiedStatement(db::driver::SqlDialect dialect, std::string text);

    db::sql_split::StatementClass kind() const { return kind_; }
    db::sql_split::StatementClass of(db::driver::SqlDialect dialect, std::string_view text) const;

  private:
    bool known_ = false;
    db::driver::SqlDialect dialect_ = db::driver::kDialectMySql;
    std::string text_;
    db::sql_split::StatementClass kind_ = db::sql_split::StatementClass::Write;
};
// What the "dangerous" protection asks about; a MongoDB line that does not parse is not dangerous
// (it is still a write, so read-only and confirm connections stop it).
bool is_dangerous(db::driver::SqlDialect dialect, std::string_view statement);

}  // namespace velmo::ui::content::query_tab
