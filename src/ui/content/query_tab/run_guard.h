#pragma once

// The run guards, in their fixed order, as one decision made before anything reaches the
// database: busy or empty, staged result edits, the read-only block, the confirmation of writes.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/driver/sql_dialect.h"
#include "storage/connection_enums.h"
#include "ui/content/query_tab/statement_choice.h"

namespace velmo::ui::content::query_tab {

struct GuardProfile {
    std::string name;
    storage::WriteProtection write_protection = storage::WriteProtection::Off;
};

struct GuardInput {
    bool running = false;
    std::size_t staged_changes = 0;
    bool has_connection = false;          // the tab has a connection id
    std::optional<GuardProfile> profile;  // none: not arrived yet
    db::driver::SqlDialect dialect = db::driver::kDialectMySql;
    const std::vector<std::string>* statements = nullptr;
    bool confirmed = false;
};

namespace guard {
struct Drop {};
struct DiscardFirst {
    std::size_t count = 0;
};
// Nothing runs; the text becomes the run's single failure entry.
struct Blocked {
    std::size_t count = 0;
    std::string first_sql;
    bool profile_pending = false;  // the connection's settings have not arrived yet
};
struct Confirm {
    std::size_t count = 0;
    std::vector<std::string> preview;  // the first 20 statements to confirm
    bool dangerous = false;
    std::string connection_name;
};
struct Go {
    bool read_only = false;  // the session must refuse writes
    // What the guards read of each statement, in order, for the run to reuse.
    std::vector<ClassifiedStatement> classes;
};
}  // namespace guard

using GuardDecision =
    std::variant<guard::Drop, guard::DiscardFirst, guard::Blocked, guard::Confirm, guard::Go>;

inline constexpr std::size_t kConfirmPreviewLimit = 20;

GuardDecision decide_run(const GuardInput& input);

// Whether the tab's session must refuse writes: a connection whose settings have not arrived is
// treated as read-only, so a late profile never lets a write through on a protected connection.
bool session_read_only(bool has_connection, const std::optional<GuardProfile>& profile);

}  // namespace velmo::ui::content::query_tab
