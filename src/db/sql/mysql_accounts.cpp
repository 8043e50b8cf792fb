#include "db/sql/mysql_accounts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <tuple>

#include "db/sql/user_statements.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql::users::mysql {
namespace {

using driver::DbError;
using driver::MySqlAccountAttributes;
using driver::ResultSet;
using driver::UserEntry;

constexpr std::uint16_t table_access_denied = 1142;
constexpr std::uint16_t database_access_denied = 1044;
constexpr std::uint16_t no_such_table = 1146;
constexpr std::uint16_t parse_error = 1064;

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

// The top-level members of one mysql.global_priv document, read with a small scanner of our own:
// a general JSON parser building a tree for each of thousands of accounts was most of the
// list's time. Strings are kept raw (only the plugin name is used, which has no escapes), nested
// values are skipped. Nothing is read from a document that is not a well-formed object's start.
class PrivScanner {
  public:
    explicit PrivScanner(std::string_view text) : text_(text) {}

    // Calls `member(key, value, quoted)` for each member; a value is its raw text (a string
    // without its quotes). Answers false where the text stops being JSON.
    template <typename Member>
    bool each(Member member) {
        skip_space();
        if (!take('{')) return false;
        skip_space();
        if (take('}')) return true;
        while (true) {
            skip_space();
            std::string_view key;
            if (!string(key)) return false;
            skip_space();
            if (!take(':')) return false;
            skip_space();
            std::string_view value;
            bool quoted = false;
            if (!this->value(value, quoted)) return false;
            member(key, value, quoted);
            skip_space();
            if (take(',')) continue;
            return take('}');
        }
    }

  private:
    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool take(char c) {
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool string(std::string_view& out) {
        if (!take('"')) return false;
        const std::size_t start = at_;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '\\') {
                if (at_ >= text_.size()) return false;
                ++at_;
            } else if (c == '"') {
                out = text_.substr(start, at_ - 1 - start);
                return true;
            }
        }
        return false;
    }
    // An array or object, strings inside it included, up to its matching close.
    bool nested() {
        int depth = 0;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"') {
                std::string_view ignored;
                if (!string(ignored)) return false;
                continue;
            }
            ++at_;
            if (c == '[' || c == '{') ++depth;
            if ((c == ']' || c == '}') && --depth == 0) return true;
        }
        return false;
    }
    bool value(std::string_view& out, bool& quoted) {
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '"') {
            quoted = true;
            return string(out);
        }
        const std::size_t start = at_;
        if (c == '[' || c == '{') {
            if (!nested()) return false;
        } else {
            while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' &&
                   text_[at_] != ' ' && text_[at_] != '\t' && text_[at_] != '\n' &&
                   text_[at_] != '\r')
                ++at_;
            if (at_ == start) return false;
        }
        out = text_.substr(start, at_ - start);
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// A JSON number's integer part; none for other values or one past the 64 bits.
std::optional<std::int64_t> json_integer(std::string_view value) {
    std::int64_t out = 0;
    const char* begin = value.data();
    const char* end = begin + value.size();
    const auto [stop, error] = std::from_chars(begin, end, out);
    if (error != std::errc() || stop == begin) return std::nullopt;
    if (stop != end && *stop != '.' && *stop != 'e' && *stop != 'E') return std::nullopt;
    return out;
}

// A flag as the server's own mysql.user view reads it: true or a number other than 0.
bool json_flag(std::string_view value, bool quoted) {
    if (quoted) return false;
    if (value == "true") return true;
    const auto number = json_integer(value);
    return number && *number != 0;
}

std::uint64_t json_limit(std::string_view value, bool quoted) {
    if (quoted) return 0;
    const auto number = json_integer(value);
    return number && *number > 0 ? static_cast<std::uint64_t>(*number) : 0;
}

// The attributes of one mysql.global_priv document, read here rather than through mysql.user,
// whose view extracts every column from the document on the server, row by row. The
// authentication string is never kept. A document that does not read leaves the defaults.
MySqlAccountAttributes attributes_of_priv(std::string_view text) {
    MySqlAccountAttributes read;
    const bool whole =
        PrivScanner(text).each([&](std::string_view key, std::string_view value, bool quoted) {
            if (key == "plugin") {
                if (quoted) read.auth_plugin = std::string(value);
            } else if (key == "account_locked") {
                read.account_locked = json_flag(value, quoted);
            } else if (key == "password_last_changed") {
                // The view's rule: a password changed at time 0 has expired; none recorded has not.
                const auto when = quoted ? std::nullopt : json_integer(value);
                read.password_expired = when && *when == 0;
            } else if (key == "max_questions") {
                read.max_queries_per_hour = json_limit(value, quoted);
            } else if (key == "max_updates") {
                read.max_updates_per_hour = json_limit(value, quoted);
            } else if (key == "max_connections") {
                read.max_connections_per_hour = json_limit(value, quoted);
            } else if (key == "max_user_connections") {
                read.max_user_connections = json_limit(value, quoted);
            } else if (key == "is_role") {
                read.is_role = json_flag(value, quoted);
            } else if (key == "auth_or") {
                read.several_plugins = !quoted && value != "[]";
            }
        });
    return whole ? read : MySqlAccountAttributes{};
}

// The list read from MariaDB's documents, sorted here: the server sorts the documents with their
// long text on disk, a third of the read's time. By name then host, byte by byte, as the binary
// collation of those columns does; the order is found first, so each entry is moved once.
MySqlAccountList accounts_of_documents(const ResultSet& documents, const CurrentAccount& current,
                                       MySqlFlavor flavor) {
    std::vector<UserEntry> read;
    read.reserve(documents.row_count());
    for (std::size_t r = 0; r < documents.row_count(); ++r) {
        UserEntry entry{mysql_cell_text(cell_or_null(documents, r, 0)),
                        mysql_cell_text(cell_or_null(documents, r, 1)),
                        attributes_of_priv(mysql_cell_text(cell_or_null(documents, r, 2))), false};
        entry.is_current = entry.name == current.user && entry.host == current.host;
        read.push_back(std::move(entry));
    }
    std::vector<std::size_t> order(read.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(read[a].name, read[a].host) < std::tie(read[b].name, read[b].host);
    });
    MySqlAccountList list;
    list.flavor = flavor;
    list.accounts.reserve(read.size());
    for (const std::size_t i : order) list.accounts.push_back(std::move(read[i]));
    return list;
}

}  // namespace

CurrentAccount split_account(const std::string& answer) {
    const std::size_t at = answer.rfind('@');
    if (at == std::string::npos) return CurrentAccount{answer, ""};
    return CurrentAccount{answer.substr(0, at), answer.substr(at + 1)};
}

std::expected<CurrentAccount, DbError> current_account(const MySqlConnection& connection) {
    auto rows = rows_of(connection, "SELECT CURRENT_USER()");
    if (!rows) return std::unexpected(rows.error());
    return split_account(rows->empty() ? std::string()
                                       : mysql_cell_text(cell_or_null(*rows, 0, 0)));
}

const char* const identity_query = "SELECT VERSION(), CURRENT_USER()";

const char* const mariadb_account_query = "SELECT User, Host, Priv FROM mysql.global_priv";

const char* const mariadb_list_query =
    "SELECT VERSION(), CURRENT_USER(); SELECT User, Host, Priv FROM mysql.global_priv";

std::expected<std::optional<MySqlAccountList>, DbError> list_mariadb_accounts(
    const MySqlConnection& connection) {
    auto answer = connection(mariadb_list_query);
    if (!answer) {
        // Only where the reads one by one may do better: a refusal they work around, a server
        // without the table or without several statements in one text. Anything else (a
        // time limit, a kill, a lost connection) would only be met again.
        const auto code = mysql_server_error_code(answer.error());
        if (is_access_refusal(answer.error()) || code == no_such_table || code == parse_error)
            return std::nullopt;
        return std::unexpected(std::move(answer.error()));
    }
    if (answer->statements.size() != 2) return std::nullopt;
    const auto* identity = std::get_if<ResultSet>(&answer->statements[0]);
    const auto* documents = std::get_if<ResultSet>(&answer->statements[1]);
    if (!identity || !documents || identity->empty()) return std::nullopt;
    const MySqlFlavor flavor =
        mysql_flavor_from_version(mysql_cell_text(cell_or_null(*identity, 0, 0)));
    if (flavor != MySqlFlavor::MariaDb) return std::nullopt;
    return accounts_of_documents(
        *documents, split_account(mysql_cell_text(cell_or_null(*identity, 0, 1))), flavor);
}

std::string account_query(const std::vector<std::string>& account_table_columns) {
    std::string list = "User, Host";
    for (const auto& column : optional_columns) {
        const bool present = std::any_of(
            account_table_columns.begin(), account_table_columns.end(),
            [&](const std::string& name) { return lib::ascii_iequal(name, column.name); });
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
    // The version and the signed-in account in one round trip.
    auto identity = rows_of(connection, identity_query);
    if (!identity) return std::unexpected(identity.error());
    const bool answered = !identity->empty();
    const MySqlFlavor flavor = mysql_flavor_from_version(
        answered ? mysql_cell_text(cell_or_null(*identity, 0, 0)) : std::string());
    const CurrentAccount current =
        split_account(answered ? mysql_cell_text(cell_or_null(*identity, 0, 1)) : std::string());

    if (flavor == MySqlFlavor::MariaDb) {
        // One read of the documents, parsed here. An account allowed only the view gets the
        // view's columns, where MariaDB keeps no locked state.
        auto documents = rows_of(connection, mariadb_account_query);
        if (!documents && !is_access_refusal(documents.error()))
            return std::unexpected(documents.error());
        if (documents) return accounts_of_documents(*documents, current, flavor);
    }

    auto columns = rows_of(connection, "SHOW COLUMNS FROM mysql.user");
    if (!columns) {
        if (is_access_refusal(columns.error())) return signed_in_only(current, flavor);
        return std::unexpected(columns.error());
    }
    std::vector<std::string> column_names;
    column_names.reserve(columns->row_count());
    for (std::size_t r = 0; r < columns->row_count(); ++r)
        column_names.push_back(mysql_cell_text(cell_or_null(*columns, r, 0)));

    auto statement = list_users_statement(driver::kDialectMySql, column_names);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto accounts = rows_of(connection, statement->sql);
    if (!accounts) {
        if (is_access_refusal(accounts.error())) return signed_in_only(current, flavor);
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
        entry.is_current = entry.name == current.user && entry.host == current.host;
        list.accounts.push_back(std::move(entry));
    }

    return list;
}

}  // namespace velmo::db::sql::users::mysql
