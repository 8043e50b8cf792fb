/*
 * Turns the errors of several database engines into readable text and answers whether a failure
 * was a NOT NULL refusal. A DbError holds one alternative of a variant plus a separate note;
 * WriteRows and Change box another DbError, so questions about the cause recurse through them to
 * the innermost error. display joins line and note, and the wrapping factories move the note
 * outwards so that it appears once, at the end. Refusals are recognised by code or SQLSTATE where
 * the error carries one, and otherwise by the English words of its message.
 */
#include "db/driver/db_error.h"

#include <utility>

#include "db/driver/nul_in_statement.h"

namespace velmo::db::driver {

BoxedDbError::BoxedDbError(DbError error) : inner_(std::make_unique<DbError>(std::move(error))) {}
// Copies the boxed error itself, so two boxes never share one. The source must still hold an
// error: a moved-from box has a null pointer.
BoxedDbError::BoxedDbError(const BoxedDbError& other)
    : inner_(std::make_unique<DbError>(*other.inner_)) {}
BoxedDbError::BoxedDbError(BoxedDbError&& other) noexcept = default;
BoxedDbError& BoxedDbError::operator=(const BoxedDbError& other) {
    // The new copy is complete before the old error is dropped, so a throwing allocation leaves
    // this box unchanged.
    if (this != &other) inner_ = std::make_unique<DbError>(*other.inner_);
    return *this;
}
BoxedDbError& BoxedDbError::operator=(BoxedDbError&& other) noexcept = default;
BoxedDbError::~BoxedDbError() = default;

// std::visit compiles only if the visitor accepts every alternative, so a new kind of validation
// error needs its own overload here.
std::string ValidationError::text() const {
    struct Visitor {
        std::string operator()(const NotNull& e) const {
            return fmt::format("Column '{}' cannot be NULL", e.column);
        }
        std::string operator()(const InvalidValue& e) const {
            return fmt::format("Column '{}' expects type {}, value '{}' is invalid: {}", e.column,
                               e.expected_type, e.value, e.reason);
        }
        std::string operator()(const InvalidDateTime& e) const {
            return fmt::format(
                "Column '{}' has an invalid date/time format: value '{}', reason: {}", e.column,
                e.value, e.reason);
        }
    };
    return std::visit(Visitor{}, value);
}

MySqlError MySqlError::server(std::uint16_t code, std::string sqlstate, std::string message) {
    return {Class::Server, code, std::move(sqlstate), std::move(message), {}};
}

// The reason takes the message slot and the address goes last, where text reads it for this class
// alone.
MySqlError MySqlError::connect_failed(std::string address, std::string reason) {
    return {Class::ConnectFailed, 0, {}, std::move(reason), std::move(address)};
}

MySqlError MySqlError::driver(std::string message) {
    return {Class::Driver, 0, {}, std::move(message), {}};
}

MySqlError MySqlError::other(std::string message) {
    return {Class::Other, 0, {}, std::move(message), {}};
}

// Sorts an error into Driver or Server by its number. 2006 lies in the client ranges and becomes a
// Driver error that keeps its code and SQLSTATE; 1048 becomes a Server error, the class
// not_null_violation asks for.
MySqlError MySqlError::from_client(unsigned int code, std::string_view sqlstate,
                                   std::string_view message) {
    const bool client_code = (code >= 2000 && code <= 2999) || (code >= 5000 && code <= 5999);
    if (client_code || code > 0xFFFF) {
        MySqlError error = driver(std::string(message));
        // A code too large for 16 bits becomes 0 instead of wrapping: 70000 would turn into 4464,
        // which looks like a real code.
        error.code = static_cast<std::uint16_t>(code <= 0xFFFF ? code : 0);
        error.sqlstate = std::string(sqlstate);
        return error;
    }
    return server(static_cast<std::uint16_t>(code), std::string(sqlstate), std::string(message));
}

std::string MySqlError::text() const {
    switch (error_class) {
        case Class::Server:
            return fmt::format("ERROR {} ({}): {}", code, sqlstate, message);
        case Class::ConnectFailed:
            return fmt::format("Could not connect to {}: {}", address, message);
        case Class::Driver:
            return message;
        case Class::Other:
            break;
    }
    return "MySQL: " + message;
}

std::string SqliteError::text() const {
    if (!message.empty()) return message;
    return fmt::format("SQLite result code {}", code);
}

// A server report takes precedence, with its detail and hint on lines of their own; without one
// the text is the client's message followed by its causes.
std::string PostgresError::text() const {
    if (report) {
        std::string out = report->message;
        if (report->detail) out += "\nDetail: " + *report->detail;
        if (report->hint) out += "\nHint: " + *report->hint;
        return out;
    }
    std::string out = client_message;
    for (const std::string& source : sources) {
        // The search covers the text built so far, so a cause that repeats the message or an
        // earlier cause is skipped: "connect failed" with "timed out" twice gives "connect failed:
        // timed out".
        if (out.find(source) == std::string::npos) out += ": " + source;
    }
    return out;
}

// Returns the error to report, or nullopt when the value holds no NUL. The text names the setting
// but leaves out its value.
std::optional<DbError> nul_in_setting(std::string_view setting, std::string_view value) {
    if (value.find('\0') == std::string_view::npos) return std::nullopt;
    return DbError::connection(
        fmt::format("The {} holds a NUL character, which cannot be passed on", setting));
}

std::optional<DbError> nul_in_statement(std::string_view sql) {
    if (sql.find('\0') == std::string_view::npos) return std::nullopt;
    return DbError::query(
        "The statement holds a NUL character, where it would be cut short: nothing was run");
}

// The inner error's note is the outer one's, so that it still ends the text and is kept whole
// where the text is cut.
DbError DbError::write_rows(DbError inner, std::uint64_t first_row, std::uint64_t last_row) {
    // Taken out before inner moves into the box. Left there, the note would be shown by the inner
    // display and again by the outer one.
    std::string note = std::exchange(inner.note, {});
    DbError outer{WriteRows{BoxedDbError(std::move(inner)), first_row, last_row}};
    outer.note = std::move(note);
    return outer;
}

// Wraps the error of one change and lifts its note as write_rows does. The index counts from 0 and
// is shown from 1.
DbError DbError::change(std::uint64_t index, DbError inner) {
    std::string note = std::exchange(inner.note, {});
    DbError outer{Change{index, BoxedDbError(std::move(inner))}};
    outer.note = std::move(note);
    return outer;
}

DbError DbError::from_postgres(PostgresError error) {
    // 23505 is PostgreSQL's unique violation. What is passed on is the finished text, detail and
    // hint included, not the report.
    if (error.report && error.report->sqlstate == "23505") return unique_violation(error.text());
    return postgres(std::move(error));
}

namespace {

// The English words of each engine's NOT NULL refusal: the words before the names it gives, and
// the words that end the message; another language's are not read.
struct NotNullWords {
    std::string_view before;
    std::string_view after;
};
// SQLite and DuckDB: "table.column", as declared, ends the message.
constexpr NotNullWords kConstraintFailed{"NOT NULL constraint failed: ", ""};
// SQL Server: the quoted column, then ", table '...'"; the driver ends its text with the number.
constexpr NotNullWords kSqlServerNull{"Cannot insert the value NULL into column ", "(error 515)"};
// The MySQL family: the column alone.
constexpr NotNullWords kMySqlNull{"Column '", "' cannot be null"};

}  // namespace

// The wrappers come first, so the answer is about the innermost error however deeply it is nested.
// An error without a recognised code, SQLSTATE or wording gives false, which therefore also covers
// a refusal worded in another language on the engines read by message.
bool DbError::not_null_violation() const {
    // SQLITE_CONSTRAINT_NOTNULL, ER_BAD_NULL_ERROR, and SQL Server's error 515.
    constexpr int kSqliteNotNull = 1299;
    constexpr std::uint16_t kMySqlBadNull = 1048;
    if (const auto* rows = as<WriteRows>()) return rows->error->not_null_violation();
    if (const auto* change = as<Change>()) return change->error->not_null_violation();
    if (const auto* sqlite = as<Sqlite>()) return sqlite->error.code == kSqliteNotNull;
    // The driver's own refusal where the server would store something else (ClickHouse).
    if (const auto* validation = as<Validation>())
        return std::holds_alternative<ValidationError::NotNull>(validation->error.value);
    // The class is checked too, because driver errors can also carry a code.
    if (const auto* mysql = as<MySql>())
        return mysql->error.error_class == MySqlError::Class::Server &&
               mysql->error.code == kMySqlBadNull;
    // An error raised by the client has no report and so no SQLSTATE to test.
    if (const auto* postgres = as<Postgres>())
        return postgres->error.report && postgres->error.report->sqlstate == "23502";
    // DuckDB's constraint error, and the SQL Server driver's server error with its number.
    if (const auto* query = as<Query>())
        return query->message.find(kConstraintFailed.before) != std::string::npos ||
               (query->message.ends_with(kSqlServerNull.after) &&
                query->message.starts_with(kSqlServerNull.before));
    return false;
}

// Gives true when the refusal names this column, false when it names another or the error is no
// NOT NULL refusal at all, and nullopt when the column cannot be read. The table is compared only
// for the "table.column" form; the other forms are matched by column alone.
std::optional<bool> DbError::not_null_refused(std::string_view table,
                                              std::string_view column) const {
    // Also makes the std::get below valid: past this point a Validation error is known to hold
    // NotNull.
    if (!not_null_violation()) return false;
    if (const auto* rows = as<WriteRows>()) return rows->error->not_null_refused(table, column);
    if (const auto* change = as<Change>()) return change->error->not_null_refused(table, column);
    const auto named = [&](const std::string& message) -> std::optional<bool> {
        // The compared ending starts at the fixed words, so for table "orders" and column "total"
        // a message about "old_orders.total" does not match.
        if (message.find(kConstraintFailed.before) != std::string::npos)
            return message.ends_with(std::string(kConstraintFailed.before) + std::string(table) +
                                     "." + std::string(column));
        // The opening quote added here and the closing one before ", table " enclose the whole
        // name, so "id" does not match "id2".
        const std::string sql_server = std::string(kSqlServerNull.before) + "'";
        if (message.starts_with(sql_server))
            return message.starts_with(sql_server + std::string(column) + "', table ");
        // The whole message must be equal, as in "Column 'total' cannot be null".
        if (message.starts_with(kMySqlNull.before) && message.ends_with(kMySqlNull.after))
            return message == std::string(kMySqlNull.before) + std::string(column) +
                                  std::string(kMySqlNull.after);
        // A refusal known by its code, such as MySQL's 1048, can still be worded in another
        // language, and then the column stays unknown.
        return std::nullopt;
    };
    if (const auto* sqlite = as<Sqlite>()) return named(sqlite->error.message);
    if (const auto* validation = as<Validation>())
        return std::get<ValidationError::NotNull>(validation->error.value).column == column;
    if (const auto* mysql = as<MySql>()) return named(mysql->error.message);
    if (const auto* postgres = as<Postgres>()) {
        // The column is an optional field of the report, so a refusal may arrive without it.
        if (!postgres->error.report || !postgres->error.report->column) return std::nullopt;
        return *postgres->error.report->column == column;
    }
    if (const auto* query = as<Query>()) return named(query->message);
    return std::nullopt;
}

// Builds the text without this error's own note. Wrapped errors are shown through display, so a
// note still inside one would appear in the middle; write_rows and change empty it beforehand.
std::string DbError::line() const {
    struct Visitor {
        std::string operator()(const Connection& e) const {
            return "Connection failed: " + e.message;
        }
        std::string operator()(const Query& e) const { return "Query failed: " + e.message; }
        std::string operator()(const NoDatabaseSelected&) const {
            return "No database selected and the table does not specify one";
        }
        // No prefix is added here, since MySqlError::text chooses one by class, such as "ERROR
        // 1048 (23000): ".
        std::string operator()(const MySql& e) const { return e.error.text(); }
        std::string operator()(const Sqlite& e) const { return "SQLite error: " + e.error.text(); }
        std::string operator()(const Postgres& e) const {
            return "PostgreSQL error: " + e.error.text();
        }
        std::string operator()(const InvalidData& e) const {
            return "Invalid data format: " + e.message;
        }
        std::string operator()(const Validation& e) const {
            return "Validation failed: " + e.error.text();
        }
        std::string operator()(const DuplicateRowsWithoutKey& e) const {
            return fmt::format(
                "Table '{}' has no primary key and contains duplicate rows, refusing to update: {}",
                e.table, e.detail);
        }
        std::string operator()(const UniqueViolation& e) const {
            return "Unique constraint violation: " + e.message;
        }
        std::string operator()(const NoMatchingRow&) const {
            return "No matching target row found";
        }
        std::string operator()(const Unsupported& e) const { return e.text; }
        std::string operator()(const Other& e) const { return e.text; }
        std::string operator()(const Cancelled&) const { return "Query cancelled"; }
        std::string operator()(const SessionLost& e) const {
            return "Session connection lost (session variables, temporary tables and uncommitted "
                   "transactions were discarded): " +
                   e.message;
        }
        std::string operator()(const WriteRows& e) const {
            return fmt::format("Failed to write rows {}\u2013{}: {}", e.first_row, e.last_row,
                               e.error->display());
        }
        std::string operator()(const Change& e) const {
            return fmt::format("Change {} failed: {}", e.index + 1, e.error->display());
        }
    };
    return std::visit(Visitor{}, value);
}

// Takes the line as a parameter, so a caller can shorten it first and still end with the full
// note. "Query cancelled" with the note "Nothing was saved" gives "Query cancelled. Nothing was
// saved"; an empty note adds nothing.
std::string DbError::with_note(std::string line) const {
    if (!note.empty()) line += ". " + note;
    return line;
}

std::string DbError::display() const {
    return with_note(line());
}

}  // namespace velmo::db::driver
