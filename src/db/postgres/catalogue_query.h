#pragma once

// The small query layer that the catalogue readers share: text-format statements with bound
// parameters on a libpq connection, typed reads of the result cells and a transaction that is
// rolled back unless committed. Every failure is a DbError; nothing throws.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"

struct pg_conn;
struct pg_result;

namespace velmo::db::postgres {

template <typename T>
using Result = std::expected<T, driver::DbError>;

}  // namespace velmo::db::postgres

namespace velmo::db::postgres::catalog {

// One bound parameter in text form; absent is SQL NULL.
using Param = std::optional<std::string>;
using Params = std::vector<Param>;

// A successful result of one statement. Reads never fail on a cell the statement casts: a NULL
// where a value is required reads as the empty or zero value.
class Rows {
  public:
    explicit Rows(pg_result* result);
    Rows(Rows&& other) noexcept;
    Rows& operator=(Rows&& other) noexcept;
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    ~Rows();

    int size() const;
    bool is_null(int row, int column) const;
    std::string text(int row, int column) const;
    std::optional<std::string> optional_text(int row, int column) const;
    bool boolean(int row, int column) const;
    std::int64_t int64(int row, int column) const;
    std::optional<std::int64_t> optional_int64(int row, int column) const;
    std::uint32_t oid(int row, int column) const;
    // A one-dimensional array; NULL elements are absent.
    std::vector<std::optional<std::string>> array(int row, int column) const;
    // The same with NULL elements read as empty texts; a NULL array is empty.
    std::vector<std::string> text_array(int row, int column) const;

  private:
    pg_result* result_ = nullptr;
};

// Runs one statement with its parameters (extended protocol, text format, server-inferred types).
Result<Rows> query(pg_conn* connection, std::string_view sql, const Params& params = {});
// The same, expecting exactly one row; any other count is the client error of an unexpected row
// count.
Result<Rows> query_one(pg_conn* connection, std::string_view sql, const Params& params = {});
// Runs one or more statements through the simple protocol.
Result<void> command(pg_conn* connection, std::string_view sql);

// One statement that commits on its own and reads no rows: a trigger's or function's move of the
// client encoding does not undo it, the encoding is set back.
Result<void> autocommitted(pg_conn* connection, std::string_view sql, const Params& params);

// Column 1 of every row as text.
Result<std::vector<std::string>> text_column(pg_conn* connection, std::string_view sql,
                                             const Params& params = {});

// "{1,2,3}" for an oid[] parameter.
std::string oid_array_param(const std::vector<std::uint32_t>& oids);
Param bool_param(bool value);
Param oid_param(std::uint32_t oid);

// Parses the text form of a one-dimensional PostgreSQL array; NULL elements are absent.
std::vector<std::optional<std::string>> parse_array(std::string_view text);

// A transaction that is rolled back when it goes out of scope without commit().
class Transaction {
  public:
    static Result<Transaction> begin(pg_conn* connection, bool read_only);
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    pg_conn* connection() const { return connection_; }
    Result<void> commit();
    void rollback();

  private:
    explicit Transaction(pg_conn* connection) : connection_(connection) {}
    pg_conn* connection_ = nullptr;
};

// "SET LOCAL search_path TO " with the schema quoted: generated texts then name the schema's own
// objects without it.
Result<void> set_local_search_path(pg_conn* connection, std::string_view schema);

// Keeps objects that an extension created out of a statement: `catalog` is the catalogue table
// of the objects, `oid` the column holding their oid.
std::string extension_member_filter(std::string_view catalog, std::string_view oid);

// Whether the error, looked at through change and row-write wrappers, is a server serialization
// failure (SQLSTATE 40001), by which CockroachDB asks for the transaction to be retried.
bool is_serialization_failure(const driver::DbError& error);

// The words of a text split at runs of Unicode white space; empty words are dropped.
std::vector<std::string_view> split_words(std::string_view text);

// "CASCADE", "SET NULL", "RESTRICT", "SET DEFAULT" or "NO ACTION" for a confupdtype/confdeltype.
std::string referential_action(std::string_view code);

}  // namespace velmo::db::postgres::catalog
