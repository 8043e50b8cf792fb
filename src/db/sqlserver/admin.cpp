// Server sessions (the process list and KILL) and the logins and database users of the users tab.

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "db/driver/kill_session_statement.h"
#include "db/sql/account_text.h"
#include "db/sql/process_list_query.h"
#include "db/sql/quoting.h"
#include "db/sql/sqlserver_user_statements.h"
#include "db/sqlserver/driver.h"

namespace velmo::db::sqlserver {

using driver::CellValue;
using driver::DbError;

namespace {

// Every column is named, and read by its name: a reader that counts its cells from the wrong end
// names every login by its type.
constexpr std::string_view kLoginQuery =
    "SELECT p.name AS name, p.type_desc AS type_desc, p.is_disabled AS is_disabled, "
    "p.default_database_name AS "
    "default_database_name, CAST(l.is_policy_checked AS bit) AS is_policy_checked, "
    "CONVERT(varchar(200), "
    "p.sid, 1) AS sid FROM sys.server_principals p LEFT JOIN sys.sql_logins l ON l.principal_id = "
    "p.principal_id WHERE p.type IN ('S', 'U', 'G', 'E', 'X') AND p.name NOT LIKE '##%' AND p.name "
    "NOT LIKE "
    "'NT SERVICE\\%' AND p.name NOT LIKE 'NT AUTHORITY\\%' ORDER BY p.name";
// Ids 1 to 4 are the built-in dbo, guest, INFORMATION_SCHEMA and sys, which are left out. The sid
// is written as hex text in the same form as in the login query, so list_users can compare the two
// as strings.
constexpr std::string_view kDatabaseUserQuery =
    "SELECT name AS name, type_desc AS type_desc, CONVERT(varchar(200), sid, 1) AS sid, "
    "authentication_type_desc "
    "AS authentication_type_desc FROM sys.database_principals WHERE type IN ('S', 'U', 'G', 'E', "
    "'X') AND "
    "principal_id > 4 AND name <> N'guest' ORDER BY name";

// The cells of a row by the result's column names.
class NamedRow {
  public:
    // Keeps references only, so the result and the row must both outlive this object.
    NamedRow(const QueryRows& rows, const std::vector<CellValue>& row) : rows_(rows), row_(row) {}
    std::size_t index(std::string_view name) const {
        // Columns are searched in order, so if two shared a name the first would be read.
        for (std::size_t i = 0; i < rows_.columns.size(); ++i)
            if (rows_.columns[i] == name) return i;
        // Adding the row's size puts the index beyond the row even when it has more cells than
        // there are column names.
        return rows_.columns.size() + row_.size();  // past every cell: reads as absent
    }
    std::string text(std::string_view name) const { return cell_text(row_, index(name)); }
    bool flag(std::string_view name) const { return cell_flag(row_, index(name)); }

  private:
    const QueryRows& rows_;
    const std::vector<CellValue>& row_;
};

// The parameter list for queries with a single text; @P1 may occur several times in a query and is
// still bound once.
std::vector<CellValue> text_param(std::string_view t) {
    return {CellValue::from_text(t)};
}

// read_permission_row takes these cells by position, 0 to 7, so the order of the select list must
// not change without it. The meaning of major_id depends on the class: a schema id for 3, an
// object id for 1. The CASE branches therefore resolve names only for the fitting class and give
// NULL otherwise.
constexpr std::string_view kPermissionQuery =
    "SELECT p.class, p.state, p.permission_name, p.minor_id, CASE p.class WHEN 3 THEN "
    "SCHEMA_NAME(p.major_id) WHEN 1 "
    "THEN OBJECT_SCHEMA_NAME(p.major_id) END, CASE p.class WHEN 1 THEN OBJECT_NAME(p.major_id) "
    "END, CASE p.class "
    "WHEN 1 THEN (SELECT o.type FROM sys.objects o WHERE o.object_id = p.major_id) END, DB_NAME() "
    "FROM "
    "sys.database_permissions p JOIN sys.database_principals g ON g.principal_id = "
    "p.grantee_principal_id WHERE "
    "g.name = @P1 ORDER BY p.class, p.permission_name";

// Tells whether the users tab handles this permission on this kind of scope. The same name can
// count for one kind and not for another: EXECUTE is managed on a schema or function but not on a
// table. CONNECT on a database is in no list, so it appears only among the raw grants.
bool managed(const driver::PrivilegeScope& scope, const std::string& permission) {
    using S = driver::PrivilegeScope;
    static const std::vector<std::string> database = {
        "CONTROL",          "ALTER",           "VIEW DEFINITION", "CREATE TABLE",   "CREATE VIEW",
        "CREATE PROCEDURE", "CREATE FUNCTION", "CREATE SCHEMA",   "BACKUP DATABASE"};
    static const std::vector<std::string> schema = {"SELECT", "INSERT",  "UPDATE",
                                                    "DELETE", "EXECUTE", "REFERENCES",
                                                    "ALTER",  "CONTROL", "VIEW DEFINITION"};
    static const std::vector<std::string> table = {"SELECT",  "INSERT",         "UPDATE",
                                                   "DELETE",  "REFERENCES",     "ALTER",
                                                   "CONTROL", "VIEW DEFINITION"};
    static const std::vector<std::string> sequence = {"SELECT", "UPDATE", "ALTER", "CONTROL",
                                                      "VIEW DEFINITION"};
    static const std::vector<std::string> function = {"EXECUTE", "ALTER", "CONTROL",
                                                      "VIEW DEFINITION"};
    // Stays null for a scope kind without a list, and the answer is then false.
    const std::vector<std::string>* names = nullptr;
    if (std::holds_alternative<S::Database>(scope.value))
        names = &database;
    else if (std::holds_alternative<S::Schema>(scope.value))
        names = &schema;
    else if (std::holds_alternative<S::Table>(scope.value))
        names = &table;
    else if (std::holds_alternative<S::Sequence>(scope.value))
        names = &sequence;
    else if (std::holds_alternative<S::Function>(scope.value))
        names = &function;
    return names && std::find(names->begin(), names->end(), permission) != names->end();
}

// The texts of a scope, schema before name, for ordering scopes of one kind.
std::vector<std::string> scope_texts(const driver::PrivilegeScope& scope) {
    using S = driver::PrivilegeScope;
    // Vectors compare element by element, so tables order by schema and then by name: dbo.b comes
    // before sales.a. A kind not listed gives an empty vector, which makes two such scopes compare
    // as equal.
    return std::visit(
        [](const auto& v) -> std::vector<std::string> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, S::Database>)
                return {v.database};
            else if constexpr (std::is_same_v<T, S::Schema>)
                return {v.schema};
            else if constexpr (std::is_same_v<T, S::Table>)
                return {v.schema, v.table};
            else if constexpr (std::is_same_v<T, S::Sequence>)
                return {v.schema, v.sequence};
            else if constexpr (std::is_same_v<T, S::Function>)
                return {v.schema, v.name, v.args};
            else
                return {};
        },
        scope.value);
}

// One permission row: the line that would grant it again, and the privilege the users tab manages.
void read_permission_row(const std::vector<CellValue>& row, const std::string& grantee,
                         driver::UserDetails& out) {
    auto q = [](std::string_view n) { return sql::quote_ident(driver::kDialectSqlServer, n); };
    // Class 0 is the database, 3 a schema, and 1 an object or one of its columns.
    const auto cls = cell_int(row, 0);
    const std::string state = cell_text(row, 1), permission = cell_text(row, 2);
    const auto minor = cell_int(row, 3);
    const std::string schema = cell_text(row, 4), object = cell_text(row, 5),
                      database = cell_text(row, 7);
    // sys.objects.type is two characters wide and padded, so a table arrives as "U " and would
    // match none of the comparisons below without the trim.
    std::string type = cell_text(row, 6);
    while (!type.empty() && type.back() == ' ') type.pop_back();
    std::string securable = "(server)";
    std::optional<driver::PrivilegeScope> scope;
    using S = driver::PrivilegeScope;
    if (cls == 0) {
        securable = "DATABASE::" + q(database);
        scope = S{S::Database{database}};
    } else if (cls == 3 && !schema.empty()) {
        securable = "SCHEMA::" + q(schema);
        scope = S{S::Schema{schema}};
    } else if (cls == 1 && !schema.empty() && !object.empty()) {
        securable = "OBJECT::" + q(schema) + "." + q(object);
        // For class 1 a minor_id above 0 is a column number. Such a permission gets no scope,
        // since it covers one column and not the whole table, and so never enters the managed
        // privileges.
        if (minor <= 0) {
            // U and V are tables and views, SO is a sequence, and the others are procedures and
            // functions, including CLR ones. SQL Server has no overloading, so the argument text
            // of a function scope stays empty.
            if (type == "U" || type == "V")
                scope = S{S::Table{schema, object}};
            else if (type == "SO")
                scope = S{S::Sequence{schema, object}};
            else if (type == "P" || type == "PC" || type == "FN" || type == "FS" || type == "FT" ||
                     type == "IF" || type == "TF")
                scope = S{S::Function{schema, object, ""}};
        }
    }
    const bool one = state.size() == 1;
    // Each row leaves a raw line, including those the tab does not manage. State W for SELECT on
    // dbo.t gives GRANT SELECT ON the quoted object TO the grantee WITH GRANT OPTION; state D
    // turns the first word into DENY.
    out.raw_grants.push_back(std::string(one && state == "D" ? "DENY" : "GRANT") + " " +
                             permission + " ON " + securable + " TO " + q(grantee) +
                             (one && state == "W" ? " WITH GRANT OPTION" : ""));
    // G is a plain grant and W one that may be passed on. A denial is left out here, since the
    // list of privileges has no way to mark it and would show it as granted.
    if ((state == "G" || state == "W") && scope && managed(*scope, permission))
        out.privileges.push_back({permission, *scope, state == "W"});
}

}  // namespace

// Cells are read by position, so the order has to match the select list of the process list query.
driver::ProcessRow process_row(const std::vector<CellValue>& row) {
    driver::ProcessRow p;
    p.id = cell_count(row, 0);
    p.user = cell_text(row, 1);
    p.client = cell_text(row, 2);
    // An empty name leaves the database unset, so callers can tell "none" from a name.
    if (auto db = cell_text(row, 3); !db.empty()) p.database = std::move(db);
    p.state = cell_text(row, 4);
    // A missing or NULL duration stays unset and does not turn into 0 seconds.
    if (row.size() > 5 && !row[5].is_null()) p.seconds = cell_count(row, 5);
    if (auto text = cell_text(row, 6); !text.empty()) p.statement = std::move(text);
    p.is_current = cell_flag(row, 7);
    p.running = p.statement.has_value();  // the text is that of the running request only
    return p;
}

DbResult<std::vector<driver::ProcessRow>> SqlServerDriver::process_list() const {
    // If no query can be built for the dialect, the error returns before the server is contacted.
    auto statement = sql::process_list_query(driver::kDialectSqlServer);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto rows = rows_of(statement->sql);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<driver::ProcessRow> out;
    for (const auto& row : rows->rows) out.push_back(process_row(row));
    return out;
}

// Only builds the statement. kill_process takes its text from here too, so what a caller shows and
// what is run come from the same place.
DbResult<driver::SqlWithParams> SqlServerDriver::kill_statement(const driver::ProcessTarget& target,
                                                                bool terminate) const {
    return driver::kill_session_statement(driver::kDialectSqlServer, target.id, terminate);
}

DbResult<void> SqlServerDriver::kill_process(const driver::ProcessTarget& target,
                                             bool terminate) const {
    auto statement = kill_statement(target, terminate);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return run_plain(*statement);
}

DbResult<driver::UserListing> SqlServerDriver::list_users() const {
    // One connection serves all three queries, so the users, USER_NAME() and DB_NAME() refer to
    // the same current database.
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto logins = query(**connection, kLoginQuery);
    if (!logins) return std::unexpected(std::move(logins.error()));
    auto users = query(**connection, kDatabaseUserQuery);
    if (!users) return std::unexpected(std::move(users.error()));
    auto self = query(**connection, "SELECT SUSER_SNAME(), USER_NAME(), DB_NAME()");
    if (!self) return std::unexpected(std::move(self.error()));
    // Login and user names are kept apart because they can differ in one session: login app may be
    // user dbo. Each is compared only with entries of its own kind.
    const std::string current_login =
        self->rows.empty() ? std::string() : cell_text(self->rows.front(), 0);
    const std::string current_user =
        self->rows.empty() ? std::string() : cell_text(self->rows.front(), 1);

    std::set<std::string> login_sids;
    std::vector<driver::UserEntry> out;
    for (const auto& row : logins->rows) {
        const NamedRow r(*logins, row);
        // Remembered so that the second loop can recognise users that belong to a login already
        // listed.
        if (auto sid = r.text("sid"); !sid.empty()) login_sids.insert(sid);
        driver::SqlServerAccountAttributes a;
        a.principal_type = r.text("type_desc");
        a.has_login = true;
        a.disabled = r.flag("is_disabled");
        if (auto db = r.text("default_database_name"); !db.empty())
            a.default_database = std::move(db);
        // The value comes from a LEFT JOIN with sys.sql_logins, so it is NULL for Windows logins
        // and groups, which have no row there.
        a.check_policy = r.flag("is_policy_checked");
        const std::string name = r.text("name");
        out.push_back({name, std::nullopt, a, name == current_login});
    }
    for (const auto& row : users->rows) {
        const NamedRow r(*users, row);
        // A user whose sid belongs to a listed login is that login's presence in this database and
        // would appear twice. What remains are users without such a login, for example contained
        // users with their own password. A user without a sid is kept as well.
        if (auto sid = r.text("sid"); !sid.empty() && login_sids.contains(sid)) continue;
        driver::SqlServerAccountAttributes a;
        a.principal_type = "DATABASE_USER";
        const std::string name = r.text("name");
        out.push_back({name, std::nullopt, a, name == current_user});
    }
    // Logins were added first and the sort is stable, so where a login and a database user share a
    // name, the login comes first.
    std::stable_sort(
        out.begin(), out.end(),
        [](const driver::UserEntry& a, const driver::UserEntry& b) { return a.name < b.name; });
    return driver::UserListing{std::move(out), {driver::UserDialect::SqlServer{}}, false};
}

DbResult<driver::UserDetails> SqlServerDriver::user_details(
    const std::string& user, const std::optional<std::string>& host) const {
    (void)host;  // SQL Server keys accounts by name alone
    auto connection = pooled();
    if (!connection) return std::unexpected(std::move(connection.error()));
    SqlServerConnection& c = **connection;
    // Finds the database user for an account that may be either a login or a user. The name is
    // tried directly and through the login's sid, since a login can be mapped to a user of another
    // name; when both give a row, the ORDER BY prefers the matching name.
    auto mapped = query(
        c,
        "SELECT TOP 1 d.name FROM sys.database_principals d WHERE d.name = @P1 OR d.sid = (SELECT "
        "sid FROM sys.server_principals WHERE name = @P1) ORDER BY CASE WHEN d.name = @P1 THEN 0 "
        "ELSE 1 END",
        text_param(user));
    if (!mapped) return std::unexpected(std::move(mapped.error()));
    const std::string mapped_user =
        mapped->rows.empty() ? std::string() : cell_text(mapped->rows.front(), 0);
    driver::UserDetails details;
    // Server roles belong to the login, so this query uses the name as given and not the mapped
    // user. For an account that exists only in the database it finds nothing.
    auto server_roles = query(
        c,
        "SELECT r.name FROM sys.server_role_members m JOIN sys.server_principals r ON "
        "r.principal_id = m.role_principal_id JOIN sys.server_principals u ON u.principal_id = "
        "m.member_principal_id WHERE u.name = @P1 ORDER BY r.name",
        text_param(user));
    if (!server_roles) return std::unexpected(std::move(server_roles.error()));
    // Server roles carry the text "SERVER" in their second field, while the database roles below
    // leave it unset; that is what tells the two apart in one list.
    for (const auto& row : server_roles->rows)
        if (auto role = cell_text(row, 0); !role.empty())
            details.memberships.push_back({role, "SERVER", false, true, true, false});
    // A login without a user in the current database has neither roles nor permissions there, so
    // its server roles are the complete answer.
    if (mapped_user.empty()) return details;
    auto roles = query(
        c,
        "SELECT r.name FROM sys.database_role_members m JOIN sys.database_principals r ON "
        "r.principal_id = m.role_principal_id JOIN sys.database_principals u ON u.principal_id = "
        "m.member_principal_id WHERE u.name = @P1 ORDER BY r.name",
        text_param(mapped_user));
    if (!roles) return std::unexpected(std::move(roles.error()));
    for (const auto& row : roles->rows)
        if (auto role = cell_text(row, 0); !role.empty())
            details.memberships.push_back({role, std::nullopt, false, true, true, false});
    // Grants are stored under the database user, so the mapped name serves both as the search key
    // and as the grantee in the raw lines.
    auto permissions = query(c, kPermissionQuery, text_param(mapped_user));
    if (!permissions) return std::unexpected(std::move(permissions.error()));
    for (const auto& row : permissions->rows) read_permission_row(row, mapped_user, details);
    // Orders by kind of scope, then by the scope's texts, then by privilege, with a plain grant
    // ahead of a grantable one. Together this puts equal entries side by side, which std::unique
    // below relies on.
    std::stable_sort(details.privileges.begin(), details.privileges.end(),
                     [](const driver::PrivilegeGrant& a, const driver::PrivilegeGrant& b) {
                         if (a.scope.value.index() != b.scope.value.index())
                             return a.scope.value.index() < b.scope.value.index();
                         if (!(a.scope == b.scope))
                             return scope_texts(a.scope) < scope_texts(b.scope);
                         if (a.privilege != b.privilege) return a.privilege < b.privilege;
                         return !a.grantable && b.grantable;
                     });
    // The same permission can come from several grantors, each with its own row, and should be
    // listed once. A plain and a grantable entry differ and both stay.
    details.privileges.erase(std::unique(details.privileges.begin(), details.privileges.end()),
                             details.privileges.end());
    return details;
}

// Builds the statements only; the users tab shows their previews before they run.
DbResult<std::vector<driver::AccountStatement>> SqlServerDriver::account_change_statements(
    const driver::UserChange& change) const {
    return sql::users::sqlserver::sqlserver_user_change_statements(change);
}

// A failure names the first statement that did not take effect: the first of a group that rolled
// back, or the login statement itself; what ran before it stays.
DbResult<void> SqlServerDriver::apply_user_changes(
    const std::vector<driver::AccountStatement>& statements) const {
    // The whole run stays on one connection, because a transaction and SET XACT_ABORT belong to
    // the session and span several batches here.
    auto opened = pool_->open_dedicated();
    if (!opened) return std::unexpected(std::move(opened.error()));
    SqlServerConnection& c = **opened;
    // Holds indexes into statements, as the index is also the position reported on failure.
    std::vector<std::size_t> pending;
    // For statements 0 to 2, where 0 has taken effect and 1 and 2 form a group, an error in 2 is
    // reported with position 1, as both were rolled back. Were 0 itself to fail, its error would
    // come back without a position.
    const auto failed = [&](std::size_t first_not_applied,
                            const driver::AccountStatement* statement, DbError error) {
        // The server's message can repeat parts of the statement, which may contain a password, so
        // it is redacted against that statement. Errors from BEGIN and COMMIT have no account
        // statement and pass null.
        if (statement) error = sql::users::redact_secrets(*statement, std::move(error));
        // Only a failure after something took effect carries a position: the users tab then
        // says so and reloads; before that the server's own error is the whole story.
        if (first_not_applied == 0) return std::unexpected(std::move(error));
        return std::unexpected(DbError::change(first_not_applied, std::move(error)));
    };
    // Runs the collected statements as one transaction, so that they take effect together or not
    // at all.
    auto flush = [&]() -> DbResult<void> {
        // Makes it harmless to flush between two neighbouring server-level statements or at the
        // end, when nothing is waiting.
        if (pending.empty()) return {};
        const std::size_t first = pending.front();
        // With XACT_ABORT on, a run-time error ends the whole transaction instead of leaving it
        // open with only one statement undone.
        if (auto begun = simple_batch(c, "SET XACT_ABORT ON; BEGIN TRANSACTION;"); !begun)
            return failed(first, nullptr, std::move(begun.error()));
        // After an error the server may already have rolled back, and a second ROLLBACK would
        // itself fail, hence the @@TRANCOUNT test. The result of this cleanup is ignored, so the
        // caller gets the original error.
        for (const std::size_t i : pending)
            if (auto done = simple_batch(c, statements[i].sql); !done) {
                (void)simple_batch(c,
                                   "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION; SET XACT_ABORT OFF;");
                return failed(first, &statements[i], std::move(done.error()));
            }
        // Emptied before the commit, since these statements have all run; the position for a
        // failed commit was saved in first.
        pending.clear();
        if (auto committed = simple_batch(c, "COMMIT TRANSACTION; SET XACT_ABORT OFF;"); !committed)
            return failed(first, nullptr, std::move(committed.error()));
        return {};
    };
    // Keeps the given order while grouping. With a login statement at 0, user statements at 1 and
    // 2 and a login statement at 3, number 0 runs alone, 1 and 2 wait, and reaching 3 commits them
    // before it runs.
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const auto& s = statements[i];
        if (!sql::users::sqlserver::is_server_level_statement(s.sql)) {
            pending.push_back(i);
            continue;
        }
        // Waiting statements go first because a later server-level one may depend on them, and
        // because a failure position is only true if all before it has taken effect.
        if (auto flushed = flush(); !flushed) return flushed;
        if (auto done = simple_batch(c, s.sql); !done)
            return failed(i, &s, std::move(done.error()));
    }
    // Commits the group left over when the list does not end with a server-level statement.
    return flush();
}

}  // namespace velmo::db::sqlserver
