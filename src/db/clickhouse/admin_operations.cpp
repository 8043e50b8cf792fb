// The processes and users operations of ClickHouseDriver: system.processes with process numbers
// that stay with their statement, system.users and system.roles (or the current user alone where
// those cannot be read), grants, and account statements run one after the other.

#include <charconv>

#include "db/clickhouse/cells.h"
#include "db/clickhouse/clickhouse_driver.h"
#include "db/clickhouse/query_id.h"
#include "db/clickhouse/session.h"
#include "db/sql/account_text.h"
#include "db/sql/clickhouse/users.h"

namespace velmo::db::clickhouse {

namespace {

using driver::CellKind;
using driver::CellValue;
using driver::DbError;
using driver::ResultSet;
using driver::RunOptions;

constexpr std::string_view kProcessesStatement =
    "SELECT query_id, user, concat(toString(address), ':', toString(port)), current_database, "
    "toUInt64(elapsed), query, query_id = queryID() FROM system.processes ORDER BY elapsed DESC";
constexpr std::string_view kUsersStatement =
    "SELECT name, auth_type, storage, arrayStringConcat(arrayConcat(host_ip, host_names, "
    "host_names_regexp, host_names_like), ', '), name = currentUser() FROM system.users ORDER BY "
    "name";
constexpr std::string_view kRolesStatement = "SELECT name, storage FROM system.roles ORDER BY name";

std::optional<std::string> optional_text(const ResultSet& rows, std::size_t row,
                                         std::size_t column) {
    if (column >= rows.column_count() || rows.cell(row, column).is_null()) return std::nullopt;
    return cell_text(rows, row, column);
}

Statement named(std::string sql_with_p1, const std::string& name) {
    Statement out;
    out.params.bind_text(name);
    out.sql = std::move(sql_with_p1);
    return out;
}

}  // namespace

DbResult<std::vector<driver::ProcessRow>> ClickHouseDriver::process_list() const {
    // Servers before 20.1 know no queryID() and no current_database column: the listing names
    // its own query id instead, and the database stays unknown.
    ClickHouseRequest request =
        request_for({std::string(kProcessesStatement), {}}, std::nullopt, "velmo-query");
    if (legacy_) {
        std::string sql = request.sql;
        sql.replace(sql.find("queryID()"), 9, "'" + request.query_id + "'");
        sql.replace(sql.find("current_database"), 16, "''");
        request.sql = std::move(sql);
    }
    auto sent = client_->send(request, RunOptions::kNoRowLimit);
    if (!sent) return std::unexpected(session::map_sessionless_failure(std::move(sent.error())));
    auto result = DbResult<driver::QueryResult>(std::move(*sent));
    auto rows = rows_of(*result);
    if (!rows) return std::unexpected(std::move(rows.error()));
    const ResultSet& r = **rows;
    std::vector<std::string> ids;
    ids.reserve(r.row_count());
    for (std::size_t i = 0; i < r.row_count(); ++i) ids.push_back(cell_text(r, i, 0));
    const std::vector<std::uint64_t> numbers = processes_.number(ids);
    std::vector<driver::ProcessRow> out;
    for (std::size_t i = 0; i < r.row_count(); ++i) {
        driver::ProcessRow row;
        row.id = numbers[i];
        row.user = cell_text(r, i, 1);
        row.client = cell_text(r, i, 2);
        if (std::string db = cell_text(r, i, 3); !db.empty()) row.database = std::move(db);
        row.state = "running";
        row.seconds = cell_as_count(r, i, 4);
        row.statement = cell_text(r, i, 5);
        row.is_current = cell_flag(r, i, 6);
        row.running = true;  // system.processes lists running queries only
        out.push_back(std::move(row));
    }
    return out;
}

DbResult<void> ClickHouseDriver::kill_process(const driver::ProcessTarget& target,
                                              bool terminate) const {
    const std::uint64_t process_id = target.id;
    if (terminate) {
        return std::unexpected(DbError::unsupported(
            "Disconnect session (the HTTP interface has no persistent connection to close)"));
    }
    const std::optional<std::string> id = processes_.query_id(process_id);
    if (!id) return std::unexpected(DbError::query("Process has ended"));
    // Answered once the statement has stopped, so the list read next no longer shows it.
    auto killed = client_->kill_query(*id);
    if (!killed)
        return std::unexpected(session::map_sessionless_failure(std::move(killed.error())));
    return {};
}

DbResult<ClickHouseUserList> ClickHouseDriver::read_user_list() const {
    auto users = query({std::string(kUsersStatement), {}}, std::nullopt, RunOptions::kNoRowLimit,
                       "velmo-query");
    const ResultSet* user_rows = users ? users->first_rows() : nullptr;
    ClickHouseUserList out;
    if (!user_rows) out.limited = true;
    if (!user_rows && legacy_) {
        // Servers before 20.1 have neither system.users nor currentUser(): the login alone, which
        // such a server can only have from its users file.
        driver::UserEntry entry;
        entry.name = client_->settings().user.empty() ? "default" : client_->settings().user;
        entry.attributes = driver::ClickHouseAccountAttributes{{}, {}, "users.xml", false};
        entry.is_current = true;
        out.accounts.push_back(std::move(entry));
        return out;
    }
    if (!user_rows) {
        // Without rights on system.users, the current user alone.
        auto current = query({"SELECT currentUser()", {}}, std::nullopt, RunOptions::kNoRowLimit,
                             "velmo-query");
        if (!current) return std::unexpected(std::move(current.error()));
        auto rows = rows_of(*current);
        if (!rows) return std::unexpected(std::move(rows.error()));
        if ((*rows)->row_count() > 0) {
            driver::UserEntry entry;
            entry.name = cell_text(**rows, 0, 0);
            entry.attributes = driver::ClickHouseAccountAttributes{};
            entry.is_current = true;
            out.accounts.push_back(std::move(entry));
        }
        return out;
    }
    for (std::size_t i = 0; i < user_rows->row_count(); ++i) {
        driver::UserEntry entry;
        entry.name = cell_text(*user_rows, i, 0);
        entry.attributes = driver::ClickHouseAccountAttributes{cell_text(*user_rows, i, 1),
                                                               cell_text(*user_rows, i, 3),
                                                               cell_text(*user_rows, i, 2), false};
        entry.is_current = cell_flag(*user_rows, i, 4);
        out.accounts.push_back(std::move(entry));
    }
    auto roles = query({std::string(kRolesStatement), {}}, std::nullopt, RunOptions::kNoRowLimit,
                       "velmo-query");
    if (const ResultSet* role_rows = roles ? roles->first_rows() : nullptr) {
        for (std::size_t i = 0; i < role_rows->row_count(); ++i) {
            driver::UserEntry entry;
            entry.name = cell_text(*role_rows, i, 0);
            entry.attributes =
                driver::ClickHouseAccountAttributes{{}, {}, cell_text(*role_rows, i, 1), true};
            out.accounts.push_back(std::move(entry));
        }
    }
    return out;
}

DbResult<driver::UserListing> ClickHouseDriver::list_users() const {
    auto list = read_user_list();
    if (!list) return std::unexpected(std::move(list.error()));
    return driver::UserListing{
        std::move(list->accounts), {driver::UserDialect::ClickHouse{!legacy_}}, list->limited};
}

DbResult<driver::UserDetails> ClickHouseDriver::user_details(
    const std::string& user, const std::optional<std::string>&) const {
    // Before 20.1 there are no grants to read: the users file gives every right there is.
    if (legacy_) return driver::UserDetails{};
    const auto has_name = [&](std::string_view sql) {
        auto listed =
            query({std::string(sql), {}}, std::nullopt, RunOptions::kNoRowLimit, "velmo-query");
        const ResultSet* rows = listed ? listed->first_rows() : nullptr;
        if (!rows) return false;
        for (std::size_t i = 0; i < rows->row_count(); ++i)
            if (cell_text(*rows, i, 0) == user) return true;
        return false;
    };
    // A name that is a user and a role both is shown as the user.
    const bool is_role = has_name(kRolesStatement) && !has_name(kUsersStatement);

    driver::UserDetails details;
    auto grants = query(named(sql::users::clickhouse::grants_query(is_role), user), std::nullopt,
                        RunOptions::kNoRowLimit, "velmo-query");
    if (!grants) return std::unexpected(std::move(grants.error()));
    auto grant_rows = rows_of(*grants);
    if (!grant_rows) return std::unexpected(std::move(grant_rows.error()));
    for (std::size_t i = 0; i < (*grant_rows)->row_count(); ++i) {
        const ResultSet& r = **grant_rows;
        auto privilege = sql::users::clickhouse::grant_row_privilege(
            cell_text(r, i, 0), optional_text(r, i, 1), optional_text(r, i, 2),
            optional_text(r, i, 3).has_value(), cell_flag(r, i, 4), cell_flag(r, i, 5));
        if (privilege) details.privileges.push_back(std::move(*privilege));
    }
    auto role_grants = query(named(sql::users::clickhouse::role_grants_query(is_role), user),
                             std::nullopt, RunOptions::kNoRowLimit, "velmo-query");
    if (!role_grants) return std::unexpected(std::move(role_grants.error()));
    auto role_rows = rows_of(*role_grants);
    if (!role_rows) return std::unexpected(std::move(role_rows.error()));
    for (std::size_t i = 0; i < (*role_rows)->row_count(); ++i) {
        const ResultSet& r = **role_rows;
        details.memberships.push_back(
            {cell_text(r, i, 0), std::nullopt, cell_flag(r, i, 1), true, true, cell_flag(r, i, 2)});
    }
    auto shown = query({"SHOW GRANTS FOR " + quote_name(user), {}}, std::nullopt,
                       RunOptions::kNoRowLimit, "velmo-query");
    if (!shown) return std::unexpected(std::move(shown.error()));
    if (const ResultSet* rows = shown->first_rows()) {
        for (std::size_t i = 0; i < rows->row_count(); ++i)
            if (rows->column_count() > 0) details.raw_grants.push_back(cell_text(*rows, i, 0));
    }
    return details;
}

DbResult<std::vector<driver::AccountStatement>> ClickHouseDriver::account_change_statements(
    const driver::UserChange& change) const {
    return sql::users::clickhouse::user_change_statements(change, &sha256_password);
}

DbResult<void> ClickHouseDriver::apply_user_changes(
    const std::vector<driver::AccountStatement>& statements) const {
    for (std::size_t i = 0; i < statements.size(); ++i) {
        if (auto done = exec(statements[i].sql); !done) {
            return std::unexpected(DbError::change(
                i, sql::users::redact_secrets(statements[i], std::move(done.error()))));
        }
    }
    return {};
}

}  // namespace velmo::db::clickhouse
