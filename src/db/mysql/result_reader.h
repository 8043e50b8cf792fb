#pragma once

// Reads every result set of one run, row by row, over the text protocol (a statement text that
// may hold several statements) or the prepared protocol (one statement with bound values), and
// hands the rows to a visitor that decides what to keep.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"
#include "db/driver/query_result.h"
#include "db/mysql/connection.h"
#include "db/mysql/values.h"

namespace velmo::db::mysql {

class ResultVisitor {
  public:
    virtual ~ResultVisitor() = default;
    // `origins`: one per column, absent where the column is not a plain table column.
    virtual void begin_rows(std::vector<driver::ResultColumn> columns,
                            std::vector<std::optional<driver::ColumnOrigin>> origins) = 0;
    // False discards the rest of the current result set (read, not kept).
    virtual bool accept_row() = 0;
    // The rows an accepted row is appended to and filled in, its long values in their arena.
    virtual driver::ResultSet& rows_to_fill() = 0;
    // False stops the whole run at once.
    virtual bool row_filled() = 0;
    virtual void end_rows() = 0;
    virtual void affected(std::uint64_t rows) = 0;
};

enum class RunEnd { Completed, Stopped };

struct RunRequest {
    std::string_view sql;
    // None: text protocol; a list (maybe empty): prepared protocol.
    const std::vector<driver::CellValue>* params = nullptr;
    // Called when the visitor stops the run, before the open result is let go (the stream kills
    // its connection there, so that the server stops sending).
    std::function<void()> on_stop;
    // Set, when given, to the warning count of the run's last statement once it completed; none
    // when the client library does not tell it.
    std::optional<unsigned int>* warnings = nullptr;
    // Called after each result of the run, while the server's report on it can still be read.
    std::function<void()> after_each;
};

// The first word of a statement after white space and comments, lower-cased; "(" for a
// parenthesised query, empty when the text starts with anything else.
std::string statement_keyword(std::string_view sql);

// Texts without bound values that read rows (SELECT, WITH, VALUES, TABLE) go over the prepared
// protocol when the server can prepare them, the rest over the text protocol.
std::expected<RunEnd, driver::DbError> run_and_read(Connection& connection,
                                                    const RunRequest& request,
                                                    ResultVisitor& visitor);

// Keeps at most `max_rows` rows per result set, marking the set truncated when more came.
class CollectingVisitor final : public ResultVisitor {
  public:
    explicit CollectingVisitor(std::uint64_t max_rows) : max_rows_(max_rows) {}

    void begin_rows(std::vector<driver::ResultColumn> columns,
                    std::vector<std::optional<driver::ColumnOrigin>> origins) override;
    bool accept_row() override;
    driver::ResultSet& rows_to_fill() override;
    bool row_filled() override { return true; }
    void end_rows() override;
    void affected(std::uint64_t rows) override;

    std::vector<driver::StatementResult> take() { return std::move(results_); }

  private:
    std::uint64_t max_rows_;
    std::optional<driver::ResultSet> current_;
    std::vector<driver::StatementResult> results_;
};

// Keeps the result sets when any statement gave rows, else every count; an empty run counts 0.
driver::QueryResult choose_results(std::vector<driver::StatementResult> results);

// Runs over the text protocol (params null) or the prepared one and keeps up to max_rows rows
// per result set. `warnings`, when given, gets the warning count of the last statement (as
// RunRequest::warnings).
std::expected<driver::QueryResult, driver::DbError> collect_results(
    Connection& connection, std::string_view sql, const std::vector<driver::CellValue>* params,
    std::uint64_t max_rows, std::optional<unsigned int>* warnings = nullptr,
    const std::function<void()>& after_each = {});

// Every row of every statement of `sql`, over the text protocol even where the text reads rows:
// for catalogue reads of text columns, where a prepare and an execute are two round trips for one
// and several statements in one text are one.
std::expected<driver::QueryResult, driver::DbError> collect_text_results(Connection& connection,
                                                                         std::string_view sql);

// As collect_results, with the server's warnings of the last statement as the result's messages
// when it reported any. Warnings the server cannot list leave the result as it is.
// `statement_ended` runs once the statement's answer is read, before the warnings are asked;
// false from it: nothing more is sent on the connection.
std::expected<driver::QueryResult, driver::DbError> collect_with_warnings(
    Connection& connection, std::string_view sql, const std::vector<driver::CellValue>* params,
    std::uint64_t max_rows, const std::function<bool()>& statement_ended = {},
    const std::function<void()>& after_each = {});

// The statements of an import's batches, each prepared once and run again with new values: a
// batch costs one execute, not a prepare of thousands of placeholders, and the parameter binds
// keep their storage from batch to batch. Keeps the last two texts (the full batch and the single
// row that a skipping import retries with).
class ReusedStatements {
  public:
    explicit ReusedStatements(Connection& connection);
    ~ReusedStatements();
    ReusedStatements(const ReusedStatements&) = delete;
    ReusedStatements& operator=(const ReusedStatements&) = delete;

    // Runs a statement that gives no rows with `params` bound, preparing its text only the
    // first time.
    std::expected<void, driver::DbError> run(const std::string& sql,
                                             const std::vector<driver::CellValue>& params);

  private:
    struct Prepared;
    Connection& connection_;
    std::vector<std::unique_ptr<Prepared>> prepared_;
};

}  // namespace velmo::db::mysql
