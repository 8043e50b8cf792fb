#include "ui/content/query_tab/statement_result.h"

namespace velmo::ui::content::query_tab {

std::vector<StatementResult> statement_outcomes(
    const std::string& sql, std::expected<db::driver::QueryResult, db::driver::DbError> answer,
    Elapsed elapsed, Interrupt pending) {
    std::vector<StatementResult> entries;
    if (!answer) {
        entries.push_back({sql, {}, FailedOutcome{answer.error().display()}, pending});
        return entries;
    }
    for (auto& statement : answer->statements) {
        StatementResult entry{sql, {}, AffectedOutcome{}, pending};
        if (auto* rows = std::get_if<db::driver::ResultSet>(&statement)) {
            RowsOutcome outcome;
            outcome.columns = rows->columns();
            outcome.row_count = rows->row_count();
            outcome.truncated = rows->truncated;
            outcome.elapsed = elapsed;
            outcome.rows = std::move(*rows);
            entry.outcome = std::move(outcome);
        } else {
            entry.outcome = AffectedOutcome{std::get<db::driver::AffectedRows>(statement).count, elapsed};
        }
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) entries.push_back({sql, {}, AffectedOutcome{0, elapsed}, pending});
    entries.back().notices = std::move(answer->messages);
    return entries;
}

}  // namespace velmo::ui::content::query_tab
