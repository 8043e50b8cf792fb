#pragma once

// Binding the values typed into the parameter form to the markers of one statement: the text is
// rewritten into the placeholder form the driver's parameterised execution expects and the
// values come back in placeholder order.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"
#include "db/driver/sql_with_params.h"

namespace velmo::db::sql_params {

// Key -> value; an absent value stands for SQL NULL.
using ParamValues = std::map<std::string, std::optional<std::string>, std::less<>>;

struct ParamPrompt {
    std::string key;
    std::string label;
    std::optional<std::string> clickhouse_type;
    friend bool operator==(const ParamPrompt&, const ParamPrompt&) = default;
};

struct ParamBinding {
    std::string name;
    std::optional<std::string> value;
    friend bool operator==(const ParamBinding&, const ParamBinding&) = default;
};

struct BoundStatement {
    std::string sql;
    std::vector<ParamBinding> bindings;
    friend bool operator==(const BoundStatement&, const BoundStatement&) = default;
};

std::string param_key(std::size_t statement_count, std::size_t statement_index,
                      std::string_view name);

std::vector<ParamPrompt> collect_prompts(std::uint8_t dialect,
                                         const std::vector<std::string>& statements);

// Fails with "Parameter {} has no value" when the key is not in the table.
std::expected<ParamBinding, driver::DbError> lookup_value(const ParamValues& values,
                                                          std::size_t statement_count,
                                                          std::size_t statement_index,
                                                          std::string_view name);

// None when the statement has no markers (run it unchanged with the plain execute).
std::expected<std::optional<BoundStatement>, driver::DbError> bind_parameters(
    std::uint8_t dialect, std::size_t statement_count, std::size_t statement_index,
    std::string_view sql, const ParamValues& values);

// Int or Float only when the text is exactly that number's rendering; else Text.
driver::CellValue typed_value(const std::optional<std::string>& value);

// The statement with its bound values written in as literals, for logs and displays.
std::string inline_params(std::uint8_t dialect, const driver::SqlWithParams& statement);

// The same with each value written for its column, (name, type) for each value in order (an
// empty type where unknown): a ClickHouse composite as its own literal, a MySQL BIT value as a
// number. Fails naming the column and type of a value that has no literal of its type.
// `floats_as_bytes`: as sql_literal_of_type's.
std::expected<std::string, driver::DbError> inline_typed_params(
    std::uint8_t dialect, const driver::SqlWithParams& statement,
    std::span<const std::pair<std::string, std::string>> column_types,
    bool floats_as_bytes = false);

// A DuckDB statement with each bound text of a column whose type holds JSON inside it cast to the
// type its text reads as (duckdb_text_read_type), the value still bound; (name, type) for each
// value in order.
driver::SqlWithParams cast_duckdb_read_types(
    const driver::SqlWithParams& statement,
    std::span<const std::pair<std::string, std::string>> column_types);

}  // namespace velmo::db::sql_params
