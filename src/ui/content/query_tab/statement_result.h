#pragma once

// One entry of a query tab's results per outcome of an executed statement. The rows of a `Rows`
// outcome live either here or in the result grid, never in both (they are moved, not copied).

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/query_result.h"
#include "db/explain/plan.h"

namespace velmo::ui::content::query_tab {

using Elapsed = std::chrono::nanoseconds;

struct RowsOutcome {
    std::vector<db::driver::ResultColumn> columns;
    std::uint64_t row_count = 0;
    bool truncated = false;
    Elapsed elapsed{};
    db::driver::ResultSet rows;  // empty while the grid holds them
};

struct AffectedOutcome {
    std::optional<std::uint64_t> count = 0;  // none: the server did not tell
    Elapsed elapsed{};
};

struct FailedOutcome {
    std::string message;
};

struct InterruptedOutcome {
    bool timed_out = false;
};

using StatementOutcome =
    std::variant<RowsOutcome, AffectedOutcome, FailedOutcome, InterruptedOutcome>;

// The stop request pending when an entry was recorded (the run's `run_state` then).
enum class Interrupt : std::uint8_t { Cancel = 0, Timeout = 1, None = 2 };

// The plan read from an explain statement's rows, or why it could not be read.
using PlanOutcome = std::expected<db::explain::ExplainPlan, std::string>;

struct StatementResult {
    std::string sql;
    std::vector<std::string> notices;  // kept on the statement's last entry
    StatementOutcome outcome;
    Interrupt outlived_interrupt = Interrupt::None;
    // Only the first entry of an explained statement carries it.
    std::optional<PlanOutcome> plan = std::nullopt;

    bool has_plan() const { return plan && plan->has_value(); }

    bool is_rows() const { return std::holds_alternative<RowsOutcome>(outcome); }
    bool is_failure() const {
        return std::holds_alternative<FailedOutcome>(outcome) ||
               std::holds_alternative<InterruptedOutcome>(outcome);
    }
};

// The error's text; where the server names the error's position in the statement, followed by
// the statement's line there and a caret under the character ("LINE 2: ..." as psql shows it).
// `first_line` is the editor's line (from 0) the statement starts on: the line is numbered as
// the editor numbers it, also in such a quote the engine wrote into its own text.
std::string failure_text(const std::string& sql, const db::driver::DbError& error,
                         std::size_t first_line = 0);

// The entries of one statement's answer: one per result set or count, the notices on the last.
// An error gives one `Failed` entry with the error's display text. `elapsed` is the caller's
// time of the run, kept where the driver gives none of its own.
std::vector<StatementResult> statement_outcomes(
    const std::string& sql, std::expected<db::driver::QueryResult, db::driver::DbError> answer,
    Elapsed elapsed, Interrupt pending, std::size_t first_line = 0);

}  // namespace velmo::ui::content::query_tab
