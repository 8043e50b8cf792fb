#pragma once

// The one error of every driver operation, query session and SQL builder. Each kind carries what
// it needs for one line of user-facing text (display()). Client-library errors are held as plain
// values so that no area including this header pulls in libpq or Connector/C.

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmo::db::driver {

enum class DbErrorKind : std::uint8_t {
    Connection = 0,
    Query = 1,
    NoDatabaseSelected = 2,
    MySql = 3,
    Sqlite = 4,
    Postgres = 5,
    InvalidData = 6,
    Validation = 7,
    DuplicateRowsWithoutKey = 8,
    UniqueViolation = 9,
    NoMatchingRow = 10,
    Unsupported = 11,
    Other = 12,
    Cancelled = 13,
    SessionLost = 14,
    WriteRows = 15,
    Change = 16,
};

// A user-entered value that does not fit its column.
struct ValidationError {
    struct NotNull {
        std::string column;
        friend bool operator==(const NotNull&, const NotNull&) = default;
    };
    struct InvalidValue {
        std::string column;
        std::string expected_type;
        std::string value;
        std::string reason;
        friend bool operator==(const InvalidValue&, const InvalidValue&) = default;
    };
    struct InvalidDateTime {
        std::string column;
        std::string value;
        std::string reason;
        friend bool operator==(const InvalidDateTime&, const InvalidDateTime&) = default;
    };

    std::variant<NotNull, InvalidValue, InvalidDateTime> value;

    std::string text() const;
    friend bool operator==(const ValidationError&, const ValidationError&) = default;
};

// What Connector/C reports, sorted into the classes the display distinguishes.
struct MySqlError {
    enum class Class : std::uint8_t {
        Server = 0,         // an error returned by the server: code, SQLSTATE, message
        ConnectFailed = 1,  // a failed connect naming the address: address, message (the reason)
        Driver = 2,         // another client-library or input/output error: message as it stands
        Other = 3,          // anything else of the client: "MySQL: " and the message
    };

    Class error_class = Class::Other;
    std::uint16_t code = 0;
    std::string sqlstate;
    std::string message;
    std::string address;

    static MySqlError server(std::uint16_t code, std::string sqlstate, std::string message);
    static MySqlError connect_failed(std::string address, std::string reason);
    static MySqlError driver(std::string message);
    static MySqlError other(std::string message);
    // Sorts what mysql_errno/mysql_sqlstate/mysql_error gave: client-library codes (2000-2999 and
    // the 5000 range) are driver errors, every other code comes from the server.
    static MySqlError from_client(unsigned int code, std::string_view sqlstate,
                                  std::string_view message);

    std::string text() const;
    friend bool operator==(const MySqlError&, const MySqlError&) = default;
};

// What the SQLite library reports: the (extended) result code and its message.
struct SqliteError {
    int code = 0;
    std::string message;

    std::string text() const;
    friend bool operator==(const SqliteError&, const SqliteError&) = default;
};

// A libpq error: the server's report when there is one, else the client's own text with the
// texts of the errors that caused it, nearest first.
struct PostgresError {
    struct ServerReport {
        std::string sqlstate;
        std::string message;
        std::optional<std::string> detail;
        std::optional<std::string> hint;
        // Where in the statement the error lies: a 1-based character count, when the server says.
        std::optional<std::size_t> position = std::nullopt;
        std::optional<std::string> column = std::nullopt;  // the column the error is about
        friend bool operator==(const ServerReport&, const ServerReport&) = default;
    };

    std::optional<ServerReport> report;
    std::string client_message;
    std::vector<std::string> sources;
    bool password_needed = false;  // the server asked for a password and none was given

    std::string text() const;
    friend bool operator==(const PostgresError&, const PostgresError&) = default;
};

class DbError;

// An owned inner error that copies deeply (WriteRows and Change wrap one).
class BoxedDbError {
  public:
    explicit BoxedDbError(DbError error);
    BoxedDbError(const BoxedDbError& other);
    BoxedDbError(BoxedDbError&& other) noexcept;
    BoxedDbError& operator=(const BoxedDbError& other);
    BoxedDbError& operator=(BoxedDbError&& other) noexcept;
    ~BoxedDbError();

    const DbError& get() const { return *inner_; }
    const DbError& operator*() const { return *inner_; }
    const DbError* operator->() const { return inner_.get(); }

  private:
    std::unique_ptr<DbError> inner_;
};

class DbError {
  public:
    struct Connection {
        std::string message;
    };
    struct Query {
        std::string message;
        // The line of the sent text where the server met the error, counted from 1; 0 when it
        // does not say (or speaks of another text, a called procedure's).
        std::uint32_t line = 0;
    };
    struct NoDatabaseSelected {};
    struct MySql {
        MySqlError error;
    };
    struct Sqlite {
        SqliteError error;
    };
    struct Postgres {
        PostgresError error;
    };
    struct InvalidData {
        std::string message;
    };
    struct Validation {
        ValidationError error;
    };
    struct DuplicateRowsWithoutKey {
        std::string table;
        std::string detail;
    };
    struct UniqueViolation {
        std::string message;
    };
    struct NoMatchingRow {};
    struct Unsupported {
        std::string text;
    };
    struct Other {
        std::string text;
    };
    struct Cancelled {};
    struct SessionLost {
        std::string message;
    };
    struct WriteRows {
        BoxedDbError error;
        std::uint64_t first_row = 0;
        std::uint64_t last_row = 0;
    };
    struct Change {
        std::uint64_t index = 0;  // counted from 0
        BoxedDbError error;
    };

    // Alternatives in the order of DbErrorKind.
    using Value =
        std::variant<Connection, Query, NoDatabaseSelected, MySql, Sqlite, Postgres, InvalidData,
                     Validation, DuplicateRowsWithoutKey, UniqueViolation, NoMatchingRow,
                     Unsupported, Other, Cancelled, SessionLost, WriteRows, Change>;

    DbError(Value value) : value(std::move(value)) {}  // NOLINT(google-explicit-constructor)

    static DbError connection(std::string message) { return {Connection{std::move(message)}}; }
    static DbError query(std::string message) { return {Query{std::move(message), 0}}; }
    static DbError query_at(std::string message, std::uint32_t line) {
        return {Query{std::move(message), line}};
    }
    static DbError no_database_selected() { return {NoDatabaseSelected{}}; }
    static DbError mysql(MySqlError error) { return {MySql{std::move(error)}}; }
    static DbError sqlite(SqliteError error) { return {Sqlite{std::move(error)}}; }
    static DbError postgres(PostgresError error) { return {Postgres{std::move(error)}}; }
    static DbError invalid_data(std::string message) { return {InvalidData{std::move(message)}}; }
    static DbError validation(ValidationError error) { return {Validation{std::move(error)}}; }
    static DbError duplicate_rows_without_key(std::string table, std::string detail) {
        return {DuplicateRowsWithoutKey{std::move(table), std::move(detail)}};
    }
    static DbError unique_violation(std::string message) {
        return {UniqueViolation{std::move(message)}};
    }
    static DbError no_matching_row() { return {NoMatchingRow{}}; }
    static DbError unsupported(std::string text) { return {Unsupported{std::move(text)}}; }
    static DbError other(std::string text) { return {Other{std::move(text)}}; }
    static DbError cancelled() { return {Cancelled{}}; }
    static DbError session_lost(std::string message) { return {SessionLost{std::move(message)}}; }
    static DbError write_rows(DbError inner, std::uint64_t first_row, std::uint64_t last_row);
    static DbError change(std::uint64_t index, DbError inner);

    // A unique violation (SQLSTATE 23505), else the Postgres kind. A query_canceled (57014) is
    // the server's own words: a statement timeout reads so too, and only the session knows
    // whether the cancel was its own.
    static DbError from_postgres(PostgresError error);

    DbErrorKind kind() const { return static_cast<DbErrorKind>(value.index()); }
    bool is_cancelled() const { return kind() == DbErrorKind::Cancelled; }
    bool is_session_lost() const { return kind() == DbErrorKind::SessionLost; }
    bool is_unsupported() const { return kind() == DbErrorKind::Unsupported; }
    bool is_connection() const { return kind() == DbErrorKind::Connection; }

    template <typename T>
    const T* as() const {
        return std::get_if<T>(&value);
    }

    // Whether the server, or the driver in its place, refused a NULL in a NOT NULL column, in any
    // engine's report (inside a failed batch or change too).
    bool not_null_violation() const;
    // Whether that refusal names `column` of `table` as the one refused; none where the report
    // does not say which with certainty (a message in another language).
    std::optional<bool> not_null_refused(std::string_view table, std::string_view column) const;
    // The one line of text the user sees, the note after it.
    std::string display() const;

    Value value;
    // What the driver did after the failure that the caller must hear of (it closed the
    // session's connection, with its transaction).
    std::string note;
};

// A client library reads its connection settings as C strings: a NUL would cut one short there
// and sign in with the part before it. The refusal naming the setting, or none.
std::optional<DbError> nul_in_setting(std::string_view setting, std::string_view value);

}  // namespace velmo::db::driver

template <>
struct fmt::formatter<velmo::db::driver::DbError> : fmt::formatter<std::string_view> {
    auto format(const velmo::db::driver::DbError& error, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(error.display(), ctx);
    }
};
