#pragma once

// Every text the query tab's run controls and result section show, in the active language.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/content/query_tab/statement_result.h"

namespace velmo::ui::content::query_tab {

// "Timeout 30 s", "Timeout 1 min", "No Limit".
std::string timeout_label(std::optional<std::uint64_t> seconds);
// "Timed out" or "Cancelled".
std::string interrupt_label(bool timed_out);
// Below one second "850 ms", else "1.50 s".
std::string elapsed_text(Elapsed elapsed);
// The data pane's text for an interrupted statement, with the tab's timeout in it.
std::string interrupted_text(bool timed_out, std::optional<std::uint64_t> timeout_seconds);
// "%{option} rows".
std::string row_limit_label(std::uint64_t rows);

// The statement text on one line: white space runs become single blanks.
std::string one_line(std::string_view sql);
// The same, cut to its first `limit` characters.
std::string one_line_preview(std::string_view sql, std::size_t limit = 200);

struct StatementMessage {
    std::string text;
    std::optional<Elapsed> elapsed;
    bool failure = false;
};
StatementMessage message_text(const StatementResult& entry, std::uint64_t row_limit);
// The affected card's "Query OK, 3 rows affected", or that the server did not tell the count.
std::string affected_card_text(const AffectedOutcome& affected);

// The text of the read-only block that becomes the run's single failure.
std::string blocked_text(std::size_t count, const std::string& first_sql, bool profile_pending);

// The hint added to the error of a lost session inside an open transaction.
std::string transaction_lost_hint();

enum class StatusTone : std::uint8_t { Plain, Busy, Danger, Warning };

struct StatusLine {
    std::string main;
    StatusTone tone = StatusTone::Plain;
    bool export_offered = false;
    std::optional<std::string> side;  // the warning chip
    std::optional<Elapsed> elapsed;
};

struct StatusInput {
    bool running = false;
    std::size_t progress_index = 0;
    std::size_t progress_total = 0;
    const StatementResult* active = nullptr;
    std::uint64_t run_row_limit = 0;
};
StatusLine status_line(const StatusInput& input);

}  // namespace velmo::ui::content::query_tab
