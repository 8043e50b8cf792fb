#include "db/sql/mysql_accounts.h"

#include <algorithm>
#include <array>
#include <map>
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

bool locked_by_global_priv(const driver::CellValue& cell) {
    const std::string text = mysql_cell_text(cell);
    return ascii_iequals(text, "true") || text == "1";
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

    if (flavor == MySqlFlavor::MariaDb) {
        // MariaDB keeps the locked state in mysql.global_priv, not in the account table.
        auto locks = rows_of(
            connection,
            "SELECT User, Host, JSON_VALUE(Priv, '$.account_locked') FROM mysql.global_priv");
        if (!locks && !is_access_refusal(locks.error())) return std::unexpected(locks.error());
        if (locks) {
            // Matched through an index: thousands of accounts must not cost a scan each.
            std::map<std::pair<std::string_view, std::string_view>, UserEntry*> by_key;
            for (UserEntry& entry : list.accounts)
                by_key.emplace(
                    std::pair<std::string_view, std::string_view>(entry.name, *entry.host), &entry);
            for (std::size_t r = 0; r < locks->row_count(); ++r) {
                const std::string user = mysql_cell_text(cell_or_null(*locks, r, 0));
                const std::string host = mysql_cell_text(cell_or_null(*locks, r, 1));
                const auto account = by_key.find({user, host});
                if (account == by_key.end()) continue;
                std::get<MySqlAccountAttributes>(account->second->attributes).account_locked =
                    locked_by_global_priv(cell_or_null(*locks, r, 2));
            }
        }
    }
    return list;
}

}  // namespace velmo::db::sql::users::mysql
