/*
 * Turns process rows into what the tab shows: the filtered and sorted list, cell texts, column
 * widths, chip tones, menu items and notices. The functions keep no state between calls.
 * `search_needle` prepares the typed text that `visible_rows` and `matches_search` take. The
 * column numbers 0 to 6 tie `column_header`, `cell_text` and the width functions together, and the
 * model and delegate of the grid use the same ones, so a column can only be moved in all of them
 * at once.
 */
#include "ui/content/processes_tab/process_rows.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <numeric>

#include "lib/fuzzy/search_fold.h"
#include "ui/kit/text.h"

namespace velmo::ui::content::process_tab {

namespace {

bool holds(std::string_view text, std::string_view needle) {
    return lib::search_holds(text, needle);
}

// The least and greatest width of a column at scale 1; `column_width` scales both.
struct ColumnBounds {
    float min;
    float max;
};
// In column order, 0 to 5. The statement, column 6, has no entry because it takes the width the
// others leave.
constexpr std::array<ColumnBounds, 6> kBounds = {
    {{56, 120}, {80, 240}, {100, 180}, {80, 180}, {96, 220}, {72, 120}}};

// Every run of Unicode white space becomes one blank; none at either end.
QString one_line(const std::string& text) {
    const QString source = QString::fromStdString(text);
    QString out;
    bool gap = false;
    for (const QChar c : source) {
        if (c.isSpace() || u_isUWhiteSpace(c.unicode())) {
            // A run of white space only sets a mark, and the blank is written when the next
            // character comes. So a run at the end leaves nothing, and one at the start is dropped
            // because `out` is still empty: "  a \n b " becomes "a b".
            gap = !out.isEmpty();
            continue;
        }
        if (gap) out += QLatin1Char(' ');
        gap = false;
        out += c;
    }
    return out;
}

// The kit's comparison works on a row type of its own. The fields are filled by position, so their
// order has to follow that type's.
kit::process_tab::ProcessRow order_row(const ProcessRow& row) {
    return {row.id, row.user, row.client, row.database, row.state, row.seconds, row.statement};
}

}  // namespace

// An exact comparison: a name in other letter case, or with this one as a part, is not internal.
bool is_internal(const ProcessRow& row) {
    return row.user == "__system";
}

// Trimmed before folding, so blanks around the typed text do not spoil a match.
std::string search_needle(std::string_view text) {
    const QString trimmed =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    return lib::search_fold(trimmed.toStdString());
}

bool matches_search(std::string_view needle, const ProcessRow& row) {
    if (needle.empty()) return true;
    // The ID is matched by any part of its digits: 12 finds 12, 512 and 1203.
    if (std::to_string(row.id).find(needle) != std::string::npos) return true;
    if (holds(row.user, needle) || holds(row.client, needle)) return true;
    // A row without a database or a statement is simply not matched by that field.
    if (row.database && holds(*row.database, needle)) return true;
    if (holds(row.state, needle)) return true;
    return row.statement && holds(*row.statement, needle);
}

// Copies the rows that pass and keeps their order, leaving `rows` whole for the next search.
std::vector<ProcessRow> visible_rows(const std::vector<ProcessRow>& rows, std::string_view needle,
                                     bool hide_internal) {
    std::vector<ProcessRow> out;
    for (const auto& row : rows)
        if (!(hide_internal && is_internal(row)) && matches_search(needle, row)) out.push_back(row);
    return out;
}

QString count_text(std::size_t total, std::size_t shown, std::size_t hidden_internal) {
    // Rows missing only because they are internal do not count as filtered. Of 20 rows, 15 shown
    // and 5 hidden make 20, so the total stands alone; 12 shown and 5 hidden do not, so both
    // numbers are given.
    if (shown + hidden_internal == total)
        return kit::tr("admin.process_tab.total_sessions_count", {{"p0", total}});
    return kit::tr("admin.process_tab.shown_sessions_count", {{"shown", shown}, {"p0", total}});
}

QString hidden_text(std::size_t hidden_internal) {
    if (hidden_internal == 0) return {};
    return kit::tr("admin.process_tab.hidden_internal_count", {{"n", hidden_internal}});
}

// Shows at most two units and drops the rest without rounding: 59 stays in seconds, 60 is 1 minute
// 0 seconds, and 3725 is 1 hour 2 minutes. Hours are the largest unit, so 90000 gives 25 hours 0
// minutes.
QString duration_text(std::uint64_t s) {
    if (s < 60) return kit::tr("admin.process_tab.seconds", {{"s", s}});
    if (s < 3600)
        return kit::tr("admin.process_tab.minutes_seconds", {{"m", s / 60}, {"s", s % 60}});
    return kit::tr("admin.process_tab.hours_minutes", {{"h", s / 3600}, {"m", (s % 3600) / 60}});
}

QString column_header(int column) {
    switch (column) {
        case 0:
            return QStringLiteral("ID");
        case 1:
            return kit::tr("admin.process_tab.col_user");
        case 2:
            return kit::tr("admin.process_tab.col_host");
        case 3:
            return kit::tr("admin.process_tab.col_database");
        case 4:
            return kit::tr("admin.process_tab.col_state");
        case 5:
            return kit::tr("admin.process_tab.col_time");
        case 6:
            return QStringLiteral("SQL");
        default:
            return {};
    }
}

// A missing database, time or statement gives an empty text, for which the model offers no
// tooltip.
QString cell_text(const ProcessRow& row, int column) {
    switch (column) {
        case 0:
            return QString::number(row.id);
        case 1:
            return QString::fromStdString(row.user);
        case 2:
            return QString::fromStdString(row.client);
        case 3:
            return row.database ? QString::fromStdString(*row.database) : QString();
        case 4:
            return QString::fromStdString(row.state);
        case 5:
            return row.seconds ? duration_text(*row.seconds) : QString();
        case 6:
            return row.statement ? one_line(*row.statement) : QString();
        default:
            return {};
    }
}

float column_width(int column, std::span<const ProcessRow> rows, float scale) {
    if (column < 0 || column >= static_cast<int>(kBounds.size())) return 0;
    const auto characters = [](const QString& text) {
        // Counted in code points, so a character that takes two UTF-16 units is not counted twice.
        return static_cast<std::size_t>(text.toUcs4().size());
    };
    std::size_t widest = characters(column_header(column));
    bool own_session = false;
    for (const auto& row : rows) {
        widest = std::max(widest, characters(cell_text(row, column)));
        own_session = own_session || row.is_current;
    }
    float width = static_cast<float>(widest) * 7.5F + 28.0F;
    // Room for the badge after the user's name. It is added to the widest name, whichever row has
    // that, so the badge fits even when the own row is the widest.
    if (column == 1 && own_session) width += 120.0F;
    const auto& bounds = kBounds[static_cast<std::size_t>(column)];
    return std::clamp(width * scale, bounds.min * scale, bounds.max * scale);
}

// `available` is taken as already scaled, while the floor is scaled here. When the six columns
// leave less than the floor, the floor wins and all columns together are wider than `available`.
float statement_width(float available, std::span<const ProcessRow> rows, float scale) {
    float rest = available;
    for (int column = 0; column < 6; ++column) rest -= column_width(column, rows, scale);
    return std::max(rest, kMinStatementWidth * scale);
}

// The order of the tests decides: a state with both "killed" and "lock" in it is Danger. Those two
// are found anywhere, so "blocked" is a Warning, while the running words must open the text:
// "active" is Primary and "inactive" stays Muted.
kit::ChipTone state_tone(std::string_view state) {
    const std::string text = lib::search_fold(state);
    if (text.find("killed") != std::string::npos) return kit::ChipTone::Danger;
    if (text.find("lock") != std::string::npos) return kit::ChipTone::Warning;
    for (const std::string_view running : {"query", "execute", "active", "running", "runnable"})
        if (text.starts_with(running)) return kit::ChipTone::Primary;
    return kit::ChipTone::Muted;
}

// Orders a list of indexes by the kit's keys and then moves the rows into that order. Ids 30, 10,
// 20 in the default direction give the indexes 1, 2, 0. With no direction the rows stay as they
// came.
void sort_rows(std::vector<ProcessRow>& rows, const kit::process_tab::SortState& order) {
    using kit::process_tab::SortDirection;
    if (order.direction == SortDirection::None || rows.size() < 2) return;
    std::vector<kit::process_tab::ProcessRow> keys;
    keys.reserve(rows.size());
    for (const auto& row : rows) keys.push_back(order_row(row));
    std::vector<std::size_t> index(rows.size());
    std::iota(index.begin(), index.end(), std::size_t{0});
    // Stable, so rows that compare equal keep the order they had.
    std::stable_sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
        if (order.direction == SortDirection::Default) return keys[a].id < keys[b].id;
        return kit::process_tab::compare_rows(
            order.column, order.direction == SortDirection::Descending, keys[a], keys[b]);
    });
    std::vector<ProcessRow> sorted;
    sorted.reserve(rows.size());
    // Each index occurs once, so no row is read after it was moved from.
    for (const std::size_t i : index) sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

// An absent protection compares unequal to ReadOnly and so does not forbid stopping. The tab's own
// session can never be stopped, and with `mongo` set the row must also be running.
bool may_stop(const ProcessRow& row, bool mongo,
              std::optional<storage::WriteProtection> protection) {
    return protection != storage::WriteProtection::ReadOnly && !row.is_current &&
           (!mongo || row.running);
}

std::vector<MenuItem> row_menu(const ProcessRow& row, db::driver::SqlDialect dialect, bool mongo,
                               std::optional<storage::WriteProtection> protection) {
    const bool kill_allowed = may_stop(row, mongo, protection);
    const bool has_statement = row.statement.has_value();
    // This menu has no item for killing a connection, and its cancel item does not ask for a
    // statement.
    if (mongo) {
        return {{ProcessAction::CancelQuery, kit::tr("admin.process_tab.kill_operation_btn"),
                 kill_allowed, false},
                {ProcessAction::CopyQuery, kit::tr("admin.process_tab.copy_command"), has_statement,
                 true},
                {ProcessAction::OpenInQueryTab, kit::tr("admin.process_tab.open_in_query_tab"),
                 has_statement, false}};
    }
    // The dialects that cannot cancel a query and those that cannot kill a connection are two
    // separate sets; only kDialectNone is in both.
    const bool no_cancel =
        dialect == db::driver::kDialectSqlServer || dialect == db::driver::kDialectNone;
    const bool no_kill =
        dialect == db::driver::kDialectClickHouse || dialect == db::driver::kDialectNone;
    // Where cancelling is not supported the item stays, under a label that says so. Cancelling
    // needs a statement, while killing does not, so a connection without one can still be ended.
    return {{ProcessAction::CancelQuery,
             kit::tr(no_cancel ? "admin.process_tab.cancel_query_unsupported"
                               : "admin.process_tab.cancel_query_btn"),
             !no_cancel && kill_allowed && has_statement, false},
            {ProcessAction::KillConnection, kit::tr("admin.process_tab.kill_connection_btn"),
             !no_kill && kill_allowed, false},
            {ProcessAction::CopyQuery, kit::tr("admin.process_tab.copy_sql"), has_statement, true},
            {ProcessAction::OpenInQueryTab, kit::tr("admin.process_tab.open_in_query_tab"),
             has_statement, false}};
}

// `mongo` is tested first, so `kill_connection` makes no difference when it is set.
QString kill_notice(bool mongo, bool kill_connection, std::uint64_t id) {
    const char* key = mongo             ? "admin.process_tab.killed_operation_notify"
                      : kill_connection ? "admin.process_tab.killed_process_notify"
                                        : "admin.process_tab.canceled_query_notify";
    return kit::tr(key, {{"id", id}});
}

QString failure_notice(const std::string& error) {
    return kit::tr("admin.process_tab.operation_failed", {{"err", error}});
}

}  // namespace velmo::ui::content::process_tab
