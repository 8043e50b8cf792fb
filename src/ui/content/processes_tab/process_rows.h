#pragma once

// What the processes tab shows of its rows, without a widget: the search, the internal-row filter,
// the counts, the cell texts and widths of the seven columns, the state chip's tone, the order
// (kit::process_tab), the row menu and the notices of a kill.

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/server_admin.h"
#include "db/driver/sql_dialect.h"
#include "storage/connection_enums.h"
#include "ui/kit/chip.h"
#include "ui/kit/process_order.h"

namespace velmo::ui::content::process_tab {

using db::driver::ProcessRow;

inline constexpr int kColumnCount = 7;
inline constexpr float kMinStatementWidth = 240.0F;

// The code of a row-menu item; CancelQuery kills the operation on MongoDB.
enum class ProcessAction : std::uint8_t {
    CancelQuery = 0,
    KillConnection = 1,
    CopyQuery = 2,
    OpenInQueryTab = 3
};

// A row of the user "__system" (exactly): MongoDB's own connections.
bool is_internal(const ProcessRow& row);
// The search text trimmed and lower-cased (full Unicode).
std::string search_needle(std::string_view text);
// Whether the id in decimal, or the lower-cased user, host, database, state or statement holds
// the needle; an empty needle matches every row.
bool matches_search(std::string_view needle, const ProcessRow& row);
// The rows that pass the search (and, with hide_internal, are not internal), in order.
std::vector<ProcessRow> visible_rows(const std::vector<ProcessRow>& rows, std::string_view needle,
                                     bool hide_internal);

// "%{p0} sessions", or "%{shown} / %{p0} sessions" while the search hides rows.
QString count_text(std::size_t total, std::size_t shown, std::size_t hidden_internal);
// "(%{n} internal hidden)"; empty when nothing is hidden.
QString hidden_text(std::size_t hidden_internal);

// "59s", "1m 0s", "1h 0m" (in the active language).
QString duration_text(std::uint64_t seconds);
// The header of a column: "ID" and "SQL" in every language, the others translated.
QString column_header(int column);
// The plain text of a cell; the statement on one line.
QString cell_text(const ProcessRow& row, int column);
// Columns 0..5: the widest text (or the header) at 7.5 px a character plus 28, room for the own
// session's chip in the user column, within each column's bounds.
// `scale` grows the counts and bounds, made for 13 px text, with a larger text.
float column_width(int column, std::span<const ProcessRow> rows, float scale = 1.0F);
// The statement column takes what the first six leave, never under 240 px (times `scale`).
float statement_width(float available, std::span<const ProcessRow> rows, float scale = 1.0F);
// Killed: danger; a lock: warning; a running state: primary; anything else muted.
kit::ChipTone state_tone(std::string_view state);

// Sorts in place (stably) by the order's column and direction.
void sort_rows(std::vector<ProcessRow>& rows, const kit::process_tab::SortState& order);

struct MenuItem {
    ProcessAction action = ProcessAction::CancelQuery;
    QString label;
    bool enabled = false;
    bool separator_before = false;
};
// Whether a kill or cancel may be sent for the row: not on a read-only connection, nor to the
// tab's own session; on MongoDB only to a running operation, which alone has the number killOp
// takes (a connection without one is listed by its connection number).
bool may_stop(const ProcessRow& row, bool mongo,
              std::optional<storage::WriteProtection> protection);

// The row menu: a kill needs `may_stop`; Cancel needs a statement that runs now (an idle session
// keeps showing its last one).
std::vector<MenuItem> row_menu(const ProcessRow& row, db::driver::SqlDialect dialect, bool mongo,
                               std::optional<storage::WriteProtection> protection);

// The success notice of a kill or cancel of `id`.
QString kill_notice(bool mongo, bool kill_connection, std::uint64_t id);
// The failure notice, with the error's display text.
QString failure_notice(const std::string& error);

}  // namespace velmo::ui::content::process_tab
