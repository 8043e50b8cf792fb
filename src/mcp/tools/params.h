/*
 * Each record is a plain struct with a spec() that describes its fields and a from_arguments()
 * that returns either a filled record or an error text. Records own their strings, while FieldSpec
 * and RecordSpec only view theirs. An optional member is nullopt when the argument was absent or
 * null.
 */
#pragma once

// The parameter records of the tools and their reader. One field table per record is the source
// of both the reader and the published input schema, so the two cannot disagree.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/tools/tool_error.h"

namespace velmo::mcp::tools {

// U64 takes integers from 0 up, TextList an array of strings only. A new enumerator needs a case
// in read_value and, if it is mandatory, a place in required().
enum class FieldType : std::uint8_t { Text, OptionalText, U64, OptionalU64, TextList };

// The views must outlive the spec, as string literals do. name is compared exactly, case included,
// with the JSON member name.
struct FieldSpec {
    std::string_view name;
    FieldType type;
    std::string_view description;
};

// fields does not own its array, which must live as long as the spec. Its order fixes the slot
// indexes used by from_arguments and which missing field is reported first.
struct RecordSpec {
    std::string_view title;
    std::span<const FieldSpec> fields;
};

// The reading error text, without the "failed to deserialize parameters: " prefix.
using ReadError = std::string;

struct ListTablesParams {
    std::string connection_id;
    std::optional<std::string> database;
    static const RecordSpec& spec();
    // A null pointer is allowed and reads as no arguments given.
    static std::expected<ListTablesParams, ReadError> from_arguments(const Json* arguments);
};

struct DescribeTableParams {
    std::string connection_id;
    std::string table;
    std::optional<std::string> database;
    static const RecordSpec& spec();
    static std::expected<DescribeTableParams, ReadError> from_arguments(const Json* arguments);
};

struct SearchObjectsParams {
    std::string connection_id;
    std::string pattern;
    std::optional<std::string> database;
    static const RecordSpec& spec();
    static std::expected<SearchObjectsParams, ReadError> from_arguments(const Json* arguments);
};

struct SampleRowsParams {
    std::string connection_id;
    std::string table;
    std::optional<std::string> database;
    std::optional<std::uint64_t> limit;
    static const RecordSpec& spec();
    static std::expected<SampleRowsParams, ReadError> from_arguments(const Json* arguments);
};

struct RunSelectParams {
    std::string connection_id;
    std::string sql;
    std::optional<std::string> database;
    std::optional<std::uint64_t> max_rows;
    static const RecordSpec& spec();
    static std::expected<RunSelectParams, ReadError> from_arguments(const Json* arguments);
};

struct ExplainParams {
    std::string connection_id;
    std::string sql;
    std::optional<std::string> database;
    static const RecordSpec& spec();
    static std::expected<ExplainParams, ReadError> from_arguments(const Json* arguments);
};

struct RunCommandParams {
    std::string connection_id;
    std::string command;
    std::optional<std::string> database;
    std::optional<std::string> reason;
    std::optional<std::uint64_t> wait_seconds;
    static const RecordSpec& spec();
    static std::expected<RunCommandParams, ReadError> from_arguments(const Json* arguments);
};

struct ProposeChangeParams {
    std::string connection_id;
    // May be empty: the reader sets no minimum length.
    std::vector<std::string> statements;
    std::string reason;
    std::optional<std::string> database;
    std::optional<std::uint64_t> wait_seconds;
    static const RecordSpec& spec();
    static std::expected<ProposeChangeParams, ReadError> from_arguments(const Json* arguments);
};

struct GetChangeStatusParams {
    // The 0 only serves default construction; from_arguments sets the field or fails.
    std::uint64_t proposal_id = 0;
    std::optional<std::uint64_t> wait_seconds;
    static const RecordSpec& spec();
    static std::expected<GetChangeStatusParams, ReadError> from_arguments(const Json* arguments);
};

// True for the field types that must be given.
bool field_is_required(FieldType type);

}  // namespace velmo::mcp::tools
