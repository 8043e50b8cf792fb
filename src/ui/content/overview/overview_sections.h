#pragma once

// What the overview page lists beside its figures: the recent queries of its connection, the
// sample database's tour, the action rows each engine offers, and the security of the session.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/driver.h"
#include "library/records.h"
#include "ui/connection_status/connection_security.h"
#include "ui/content/overview/er_thumb.h"

namespace velmo::ui::content::overview {

inline constexpr std::size_t kRecentShown = 5;
inline constexpr std::size_t kRecentTitleChars = 24;

// The line a statement is known by: its first line that is neither blank nor a "--" comment, else
// its first comment line, else nothing.
QString summary_line(const QString& sql);

struct RecentQuery {
    QString summary;
    QString title;    // the first characters of the summary, for the tab it opens
    std::string sql;  // as it was run
    std::uint64_t executed_at = 0;
};

// The newest distinct statements run on the connection (any database), newest first; two texts that
// differ only in the white space around them are one statement.
std::vector<RecentQuery> recent_queries(const std::vector<library::HistoryEntry>& history,
                                        std::string_view connection_id);

// The sample database's tour: offered for the sample connection on every SQL engine until closed.
bool tour_shown(bool dismissed, db::driver::SqlDialect dialect, std::string_view connection_id);

struct TourQuery {
    const char* title_key;
    const char* sql;
};
inline constexpr TourQuery kRevenueQuery{"table.overview.tour_revenue_tab",
                                         "-- chart: line x=month y=revenue\nSELECT month, revenue "
                                         "FROM v_monthly_revenue ORDER BY month;"};
inline constexpr TourQuery kProductsQuery{
    "table.overview.tour_products_tab",
    "-- chart: bar\nSELECT name, units FROM v_top_products LIMIT 10;"};

// One row of the actions card. Without an action the row asks for a new query tab.
struct ActionRow {
    const char* id;
    const char* icon;
    const char* label_key;
    const char* key;     // the binding shown at the row's end, or empty
    const char* action;  // dispatched on click, or empty
};
std::vector<ActionRow> action_rows(db::driver::SqlDialect dialect, bool read_only);

// The header's ER diagram button: for engines with foreign keys, where no relationship card shows.
bool shows_er_button(db::driver::SqlDialect dialect, bool relationship_card_shown);

// The relationship map of a load: for 2 to 200 tables (views not counted) with a foreign key.
std::optional<RelationshipSummary> relationship_summary(
    const db::driver::DbResult<db::driver::RelationList>& relations, const std::string& schema);

// How the session's transport is secured: file databases are local, else what the driver reports.
// Nothing when the driver could not tell.
std::optional<connection_status::ConnectionSecurity> session_security(
    const db::driver::Driver& driver);

}  // namespace velmo::ui::content::overview
