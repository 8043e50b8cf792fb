#include "db/sql/mysql_accounts.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

namespace velmo::db::sql::users::mysql {
namespace {

using driver::DbError;
using driver::MySqlAccountAttributes;
using driver::ResultSet;
using driver::UserEntry;

constexpr std::uint16_t table_access_denied = 1142;
constexpr std::uint16_t database_access_denied = 1044;

struct OptionalColumn {
    std::string_view name;
    std::string_view default_value;
};

// In select-list order after User and Host.
constexpr std::array<OptionalColumn, 8> optional_columns = {{
    {"plugin", "''"},
    {"account_locked", "'N'"},
    {"password_expired", "'N'"},
    {"max_questions", "0"},
    {"max_updates", "0"},
    {"max_connections", "0"},
    {"max_user_connections", "0"},
    {"is_role", "'N'"},
}};

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

bool is_access_refusal(const DbError& error) {
    const auto code = mysql_server_error_code(error);
    return code == table_access_denied || code == database_access_denied;
}

std::expected<ResultSet, DbError> rows_of(const MySqlConnection& connection, std::string_view sql) {
    auto result = connection(sql);
    if (!result) return std::unexpected(result.error());
    if (const ResultSet* rows = result->first_rows()) return *rows;
    return ResultSet{};
}

const driver::CellValue& cell_or_null(const ResultSet& rows, std::size_t row, std::size_t column) {
    static const driver::CellValue null;
    return column < rows.column_count() ? rows.cell(row, column) : null;
}

bool yes_flag(const driver::CellValue& cell) {
    const std::string text = mysql_cell_text(cell);
    return text == "Y" || text == "y";
}

std::uint64_t limit_value(const driver::CellValue& cell) {
    const auto value = mysql_cell_integer(cell);
    return value && *value > 0 ? static_cast<std::uint64_t>(*value) : 0;
}

MySqlAccountList signed_in_only(const CurrentAccount& current, MySqlFlavor flavor) {
    MySqlAccountList list;
    list.flavor = flavor;
    list.limited = true;
    list.accounts.push_back({current.user, current.host, MySqlAccountAttributes{}, true});
    return list;
}

// A flag of a global_priv document as the server's own mysql.user view reads it: true or a
// number other than 0.
bool json_flag(const nlohmann::json& document, const char* key) {
    const auto found = document.find(key);
    if (found == document.end()) return false;
    if (found->is_boolean()) return found->get<bool>();
    if (found->is_number()) return found->get<double>() != 0;
    return false;
}

std::uint64_t json_limit(const nlohmann::json& document, const char* key) {
    const auto found = document.find(key);
    if (found == document.end()) return 0;
    if (found->is_number_unsigned()) return found->get<std::uint64_t>();
    if (found->is_number_integer()) {
        const auto value = found->get<std::int64_t>();
        return value > 0 ? static_cast<std::uint64_t>(value) : 0;
    }
    return 0;
}

// The attributes of one mysql.global_priv document, read here rather than through mysql.user,
// whose view extracts every column from the document on the server, row by row. The
// authentication string is never kept. A document that does not parse leaves the defaults.
MySqlAccountAttributes attributes_of_priv(std::string_view text) {
    MySqlAccountAttributes attributes;
    const auto document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object()) return attributes;
    if (const auto plugin = document.find("plugin");
        plugin != document.end() && plugin->is_string())
        attributes.auth_plugin = plugin->get<std::string>();
    attributes.account_locked = json_flag(document, "account_locked");
    // The view's rule: a password changed at time 0 has expired; none recorded has not.
    if (const auto changed = document.find("password_last_changed");
        changed != document.end() && changed->is_number())
        attributes.password_expired = changed->get<double>() == 0;
    attributes.max_queries_per_hour = json_limit(document, "max_questions");
    attributes.max_updates_per_hour = json_limit(document, "max_updates");
    attributes.max_connections_per_hour = json_limit(document, "max_connections");
    attributes.max_user_connections = json_limit(document, "max_user_connections");
    attributes.is_role = json_flag(document, "is_role");
    return attributes;
}

}  // namespace

std::expected<CurrentAccount, DbError> current_account(const MySqlConnection& connection) {
    auto rows = rows_of(connection, "SELECT CURRENT_USER()");
    if (!rows) return std::unexpected(rows.error());
    const std::string answer =
        rows->empty() ? std::string() : mysql_cell_text(cell_or_null(*rows, 0, 0));
    const std::size_t at = answer.rfind('@');
    if (at == std::string::npos) return CurrentAccount{answer, ""};
    return CurrentAccount{answer.substr(0, at), answer.substr(at + 1)};
}

const char* const mariadb_account_query =
    "SELECT User, Host, Priv FROM mysql.global_priv ORDER BY User, Host";

std::string account_query(const std::vector<std::string>& account_table_columns) {
    std::string list = "User, Host";
    for (const auto& column : optional_columns) {
        const bool present =
            std::any_of(account_table_columns.begin(), account_table_columns.end(),
                        [&](const std::string& name) { return ascii_iequals(name, column.name); });
        list += ", ";
        if (present) {
            list += column.name;
        } else {
            list += column.default_value;
            list += " AS ";
            list += column.name;
        }
    }
    return "SELECT " + list + " FROM mysql.user ORDER BY User, Host";
}

std::expected<MySqlAccountList, DbError> list_accounts(const MySqlConnection& connection) {
    auto version = rows_of(connection, "SELECT VERSION()");
    if (!version) return std::unexpected(version.error());
    const MySqlFlavor flavor = mysql_flavor_from_version(
        version->empty() ? std::string() : mysql_cell_text(cell_or_null(*version, 0, 0)));

    auto current = current_account(connection);
    if (!current) return std::unexpected(current.error());

    if (flavor == MySqlFlavor::MariaDb) {
        // One read of the documents, parsed here. An account allowed only the view gets the
        // view's columns, where MariaDB keeps no locked state.
        auto documents = rows_of(connection, mariadb_account_query);
        if (!documents && !is_access_refusal(documents.error()))
            return std::unexpected(documents.error());
        if (documents) {
            MySqlAccountList list;
            list.flavor = flavor;
            list.accounts.reserve(documents->row_count());
            for (std::size_t r = 0; r < documents->row_count(); ++r) {
                UserEntry entry{mysql_cell_text(cell_or_null(*documents, r, 0)),
                                mysql_cell_text(cell_or_null(*documents, r, 1)),
                                attributes_of_priv(mysql_cell_text(cell_or_null(*documents, r, 2))),
                                false};
                entry.is_current = entry.name == current->user && entry.host == current->host;
                list.accounts.push_back(std::move(entry));
            }
            return list;
        }
    }

    auto columns = rows_of(connection, "SHOW COLUMNS FROM mysql.user");
    if (!columns) {
        if (is_access_refusal(columns.error())) return signed_in_only(*current, flavor);
        return std::unexpected(columns.error());
    }
    std::vector<std::string> column_names;
    for (std::size_t r = 0; r < columns->row_count(); ++r)
        column_names.push_back(mysql_cell_text(cell_or_null(*columns, r, 0)));

    auto accounts = rows_of(connection, account_query(column_names));
    if (!accounts) {
        if (is_access_refusal(accounts.error())) return signed_in_only(*current, flavor);
        return std::unexpected(accounts.error());
    }

    MySqlAccountList list;
    list.flavor = flavor;
    for (std::size_t r = 0; r < accounts->row_count(); ++r) {
        auto cell = [&](std::size_t column) -> const driver::CellValue& {
            return cell_or_null(*accounts, r, column);
        };
        MySqlAccountAttributes attributes;
        attributes.auth_plugin = mysql_cell_text(cell(2));
        attributes.account_locked = yes_flag(cell(3));
        attributes.password_expired = yes_flag(cell(4));
        attributes.max_queries_per_hour = limit_value(cell(5));
        attributes.max_updates_per_hour = limit_value(cell(6));
        attributes.max_connections_per_hour = limit_value(cell(7));
        attributes.max_user_connections = limit_value(cell(8));
        attributes.is_role = yes_flag(cell(9));
        UserEntry entry{mysql_cell_text(cell(0)), mysql_cell_text(cell(1)), attributes, false};
        entry.is_current = entry.name == current->user && entry.host == current->host;
        list.accounts.push_back(std::move(entry));
    }

    return list;
}

}  // namespace velmo::db::sql::users::mysql
