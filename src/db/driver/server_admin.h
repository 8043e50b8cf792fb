#pragma once

// Records of the processes view and the users tab.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmo::db::driver {

// One server session of a process list.
struct ProcessRow {
    std::uint64_t id = 0;
    std::string user;
    std::string client;  // client address, with ":" and the port when known
    std::optional<std::string> database;
    std::string state;
    std::optional<std::uint64_t> seconds;  // running time
    std::optional<std::string> statement;
    bool is_current = false;  // the driver's own connection
    // A statement runs now; an idle session may still show its last one in `statement`.
    bool running = false;
    // What tells this row's statement and session from later ones under the same id, as the list
    // read them (PostgreSQL: when the query and the backend started; MariaDB: the query id). A
    // cancel or kill acts only while they still hold. Empty where the list has none.
    std::string statement_mark{};  // initialised so that rows listed without marks are whole
    std::string session_mark{};

    friend bool operator==(const ProcessRow&, const ProcessRow&) = default;
};

// The session a cancel or kill is for, with the marks of the row it was picked from (empty marks:
// whatever runs under the id now).
struct ProcessTarget {
    std::uint64_t id = 0;
    std::string statement_mark{};  // initialised here so that {id} alone is whole
    std::string session_mark{};

    static ProcessTarget of(const ProcessRow& row) {
        return {row.id, row.statement_mark, row.session_mark};
    }
};

// The engine's attributes of an account; the variant matches the engine.
struct MySqlAccountAttributes {
    std::string auth_plugin;
    std::uint64_t max_queries_per_hour = 0;  // 0 = unlimited
    std::uint64_t max_updates_per_hour = 0;
    std::uint64_t max_connections_per_hour = 0;
    std::uint64_t max_user_connections = 0;
    bool account_locked = false;
    bool password_expired = false;
    bool is_role = false;
    bool several_plugins = false;  // MariaDB: signs in through a chain of plugins (OR)
    friend bool operator==(const MySqlAccountAttributes&, const MySqlAccountAttributes&) = default;
};

struct PostgresAccountAttributes {
    std::optional<std::string> valid_until;
    std::optional<std::int32_t> connection_limit;
    bool superuser = false;
    bool login = false;
    bool inherit = false;
    bool createdb = false;
    bool createrole = false;
    bool replication = false;
    bool bypassrls = false;
    bool predefined = false;
    friend bool operator==(const PostgresAccountAttributes&,
                           const PostgresAccountAttributes&) = default;
};

struct ClickHouseAccountAttributes {
    std::string auth_method;
    std::string allowed_hosts;
    std::string storage;
    bool is_role = false;
    friend bool operator==(const ClickHouseAccountAttributes&,
                           const ClickHouseAccountAttributes&) = default;
};

struct SqlServerAccountAttributes {
    std::string principal_type;
    std::optional<std::string> default_database;
    bool has_login = false;
    bool disabled = false;
    bool check_policy = false;
    friend bool operator==(const SqlServerAccountAttributes&,
                           const SqlServerAccountAttributes&) = default;
};

using AccountAttributes = std::variant<MySqlAccountAttributes, PostgresAccountAttributes,
                                       ClickHouseAccountAttributes, SqlServerAccountAttributes>;

// One row of the account list.
struct UserEntry {
    std::string name;
    std::optional<std::string> host;  // MySQL family only
    AccountAttributes attributes;
    bool is_current = false;

    friend bool operator==(const UserEntry&, const UserEntry&) = default;
};

// The engine and flavour account statements are written for.
struct UserDialect {
    struct MySql {
        std::uint8_t flavor = 0;  // 0 MySQL before 8.0, 1 MySQL 8.0 or later, 2 MariaDB, 3 TiDB
        friend bool operator==(const MySql&, const MySql&) = default;
    };
    struct Postgres {
        bool membership_options = false;  // PostgreSQL 16 or later: INHERIT and SET of memberships
        bool cockroach = false;
        friend bool operator==(const Postgres&, const Postgres&) = default;
    };
    struct ClickHouse {
        // Servers before 20.1 have no SQL user management: their users live in config files.
        bool access_control = true;
        friend bool operator==(const ClickHouse&, const ClickHouse&) = default;
    };
    struct SqlServer {
        friend bool operator==(const SqlServer&, const SqlServer&) = default;
    };

    std::variant<MySql, Postgres, ClickHouse, SqlServer> value;

    friend bool operator==(const UserDialect&, const UserDialect&) = default;
};

// What list_users answers: the accounts in server order, the statement dialect, and whether the
// connection's account could not read the list (then `accounts` holds that account alone).
struct UserListing {
    std::vector<UserEntry> accounts;
    UserDialect dialect;
    bool restricted = false;

    friend bool operator==(const UserListing&, const UserListing&) = default;
};

// The object of a privilege, in sort order of the alternatives.
struct PrivilegeScope {
    struct Global {
        friend bool operator==(const Global&, const Global&) = default;
    };
    struct Database {
        std::string database;
        friend bool operator==(const Database&, const Database&) = default;
    };
    struct Schema {
        std::string schema;
        friend bool operator==(const Schema&, const Schema&) = default;
    };
    struct Table {
        std::string schema;
        std::string table;
        friend bool operator==(const Table&, const Table&) = default;
    };
    struct Sequence {
        std::string schema;
        std::string sequence;
        friend bool operator==(const Sequence&, const Sequence&) = default;
    };
    struct Function {
        std::string schema;
        std::string name;
        std::string args;
        friend bool operator==(const Function&, const Function&) = default;
    };

    std::variant<Global, Database, Schema, Table, Sequence, Function> value;

    friend bool operator==(const PrivilegeScope&, const PrivilegeScope&) = default;
};

struct PrivilegeGrant {
    std::string privilege;
    PrivilegeScope scope;
    bool grantable = false;

    friend bool operator==(const PrivilegeGrant&, const PrivilegeGrant&) = default;
};

struct RoleMembership {
    std::string role;
    std::optional<std::string> host;
    bool admin = false;
    bool inherit = false;
    bool set = false;
    bool is_default = false;  // "default" is a C++ keyword

    friend bool operator==(const RoleMembership&, const RoleMembership&) = default;
};

enum class DefaultObjectType : std::uint8_t {
    Table = 0,
    Sequence = 1,
    Function = 2,
    Type = 3,
    Schema = 4
};

struct DefaultPrivilegeRule {
    std::string owner;
    std::string privilege;
    std::optional<std::string> schema;  // absent = all schemas
    bool grantable = false;
    DefaultObjectType object_type = DefaultObjectType::Table;

    friend bool operator==(const DefaultPrivilegeRule&, const DefaultPrivilegeRule&) = default;
};

// The grants of one account as `user_details` reads them.
struct UserDetails {
    std::vector<PrivilegeGrant> privileges;
    std::vector<RoleMembership> memberships;
    std::vector<DefaultPrivilegeRule> default_privileges;  // PostgreSQL family only
    std::vector<std::string> raw_grants;  // statement lines that would recreate the grants

    friend bool operator==(const UserDetails&, const UserDetails&) = default;
};

// The complete editable state of one account, as the users tab keeps it.
struct UserState {
    std::string name;
    std::optional<std::string> host;
    AccountAttributes attributes;
    std::vector<PrivilegeGrant> privileges;
    std::vector<RoleMembership> memberships;
    std::vector<DefaultPrivilegeRule> default_privileges;

    friend bool operator==(const UserState&, const UserState&) = default;
};

// One staged account change: a save (the edited state, the loaded state when the account
// exists, an optional new password) or a drop.
struct UserChange {
    struct Save {
        UserState edited;
        std::optional<UserState> loaded;
        std::optional<std::string> new_password;
        friend bool operator==(const Save&, const Save&) = default;
    };
    struct Drop {
        UserEntry account;
        friend bool operator==(const Drop&, const Drop&) = default;
    };

    std::variant<Save, Drop> value;

    friend bool operator==(const UserChange&, const UserChange&) = default;
};

// One statement of an account change: the text to run, the text to show (each secret as
// '********') and the secrets it holds, so that a failure's text can be cleaned of them.
struct AccountStatement {
    std::string sql;
    std::string preview;
    std::vector<std::string> secrets;

    friend bool operator==(const AccountStatement&, const AccountStatement&) = default;
};

// One privilege of an effective-privileges listing: its name and whether the account holds it
// (through membership, PUBLIC or ownership included).
struct PrivilegeRow {
    std::string privilege;
    bool granted = false;

    friend bool operator==(const PrivilegeRow&, const PrivilegeRow&) = default;
};

}  // namespace velmo::db::driver
