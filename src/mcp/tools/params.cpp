/*
 * Turns the JSON arguments of a tool call into typed parameter records. Each record's spec() holds
 * a static field table; from_arguments goes through read_as to read_fields, which fills one Value
 * per table entry, and a small lambda then moves those values into the struct by index. The
 * lambda's indexes and getters must therefore match the order and types of the table beside it.
 * The first failure comes back as a ReadError text, and no record is built.
 */
#include "mcp/tools/params.h"

#include <fmt/format.h>

#include <array>
#include <utility>
#include <variant>

namespace velmo::mcp::tools {
namespace {

using Value = std::variant<std::monostate, std::string, std::uint64_t, std::vector<std::string>>;

// Shared by several field tables, so those tools describe the same parameter in the same words.
constexpr std::string_view kConnectionId = "Connection id from list_connections.";
constexpr std::string_view kDatabase =
    "Database or schema. Omit to use the connection's default (as Velmo's sidebar would pick).";
constexpr std::string_view kTable = "Table or view name.";

// What a refused JSON value is called in the reading error.
std::string found(const Json& value) {
    // Scalars are quoted with their value; arrays and objects are named by kind alone, so their
    // content does not enter the error.
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_float:
            // dump() keeps the JSON form of the number: 2.0 reads as `2.0`, where plain formatting
            // would give `2`.
            return fmt::format("floating point `{}`", value.dump());
        case Json::value_t::string:
            // The default handler of dump() throws on invalid UTF-8; replace lets even such a
            // string be named in the error. The dump also supplies the quotes and escapes, and -1
            // keeps it on one line.
            return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
        case Json::value_t::array:
            return "sequence";
        default:
            return "map";
    }
}

// The number 5 in a text field gives: invalid type: integer `5`, expected a string.
std::string invalid_type(const Json& value, std::string_view wanted) {
    return fmt::format("invalid type: {}, expected {}", found(value), wanted);
}

// The JSON library stores integers as signed or unsigned, and both are accepted.
// is_number_integer() is true for unsigned values as well, so the unsigned test must come first;
// otherwise a number above the int64 maximum would be read as a negative one. A float is refused
// as a wrong type, even 3.0.
std::expected<Value, ReadError> read_u64(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        // -1 has the right type but the wrong range, hence "invalid value" rather than "invalid
        // type". The cast below is reached only with v >= 0.
        if (v < 0)
            return std::unexpected(fmt::format("invalid value: {}, expected u64", found(value)));
        return static_cast<std::uint64_t>(v);
    }
    return std::unexpected(invalid_type(value, "u64"));
}

// An optional type differs from its required twin only in taking null, which gives the empty
// Value; after that test it falls through to the same check. Null for a required type is refused
// as a wrong type.
std::expected<Value, ReadError> read_value(FieldType type, const Json& value) {
    switch (type) {
        case FieldType::OptionalText:
            if (value.is_null()) return Value{};
            [[fallthrough]];
        case FieldType::Text:
            if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
            return value.get<std::string>();
        case FieldType::OptionalU64:
            if (value.is_null()) return Value{};
            [[fallthrough]];
        case FieldType::U64:
            return read_u64(value);
        case FieldType::TextList: {
            if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
            std::vector<std::string> items;
            for (const auto& item : value) {
                // One element that is not a string refuses the whole list, and the error describes
                // that element, not the array. An empty array passes as an empty list.
                if (!item.is_string()) return std::unexpected(invalid_type(item, "a string"));
                items.push_back(item.get<std::string>());
            }
            return items;
        }
    }
    // Reached only if type holds no named enumerator, since each case above returns.
    return Value{};
}

// A new mandatory type must be listed here. Otherwise read_fields lets an absent member through as
// an empty Value, and the std::get in the record's lambda throws std::bad_variant_access.
bool required(FieldType type) {
    return type == FieldType::Text || type == FieldType::U64 || type == FieldType::TextList;
}

// Members in request order; a wrong type stops at once, then required fields in field order.
std::expected<std::vector<Value>, ReadError> read_fields(const RecordSpec& spec,
                                                         const Json* arguments) {
    // Both vectors run parallel to spec.fields. A slot that is never filled stays std::monostate,
    // which the optional getters turn into nullopt.
    std::vector<Value> values(spec.fields.size());
    std::vector<bool> given(spec.fields.size(), false);
    // Null or non-object arguments count as an object without members, so a record with required
    // fields then reports the first of them as missing.
    if (arguments && arguments->is_object()) {
        for (const auto& [name, value] : arguments->items()) {
            // A member whose name matches no field leaves this loop without effect: unknown
            // arguments are ignored, not refused.
            for (std::size_t i = 0; i < spec.fields.size(); ++i) {
                if (spec.fields[i].name != name) continue;
                auto read = read_value(spec.fields[i].type, value);
                if (!read) return std::unexpected(std::move(read.error()));
                values[i] = std::move(*read);
                given[i] = true;
                break;
            }
        }
    }
    // For DescribeTableParams, {"table": 5} has already failed above on the type of table,
    // although connection_id is absent too; {"table": "t"} gets here and gives: missing field
    // `connection_id`.
    for (std::size_t i = 0; i < spec.fields.size(); ++i)
        if (required(spec.fields[i].type) && !given[i])
            return std::unexpected(fmt::format("missing field `{}`", spec.fields[i].name));
    return values;
}

// Moves the string out, so a slot should be read once. It throws if the slot holds no string; for
// a Text field read_fields has ruled that out.
std::string text(Value& v) {
    return std::move(std::get<std::string>(v));
}
// Null and an absent member both become nullopt, while an empty string stays a given value.
std::optional<std::string> optional_text(Value& v) {
    if (auto* s = std::get_if<std::string>(&v)) return std::move(*s);
    return std::nullopt;
}
// Only for a U64 slot: an OptionalU64 one may be empty and needs optional_number.
std::uint64_t number(const Value& v) {
    return std::get<std::uint64_t>(v);
}
// A given 0 comes back as 0, distinct from nullopt.
std::optional<std::uint64_t> optional_number(const Value& v) {
    if (auto* n = std::get_if<std::uint64_t>(&v)) return *n;
    return std::nullopt;
}

// make runs only after read_fields has succeeded, so the lambdas may use std::get unchecked on
// required slots. It gets the vector by reference to move strings out of it; the vector is local
// to this call.
template <typename Record, typename Make>
std::expected<Record, ReadError> read_as(const Json* arguments, Make make) {
    auto values = read_fields(Record::spec(), arguments);
    if (!values) return std::unexpected(std::move(values.error()));
    return make(*values);
}

}  // namespace

// The table must be static because RecordSpec keeps only a span over it. The returned reference
// thus stays valid after the call. The other spec() functions follow the same pattern.
const RecordSpec& ListTablesParams::spec() {
    static constexpr std::array<FieldSpec, 2> fields{{
        {"connection_id", FieldType::Text, kConnectionId},
        {"database", FieldType::OptionalText, kDatabase},
    }};
    static const RecordSpec s{"ListTablesParams", fields};
    return s;
}

// Slot 0 fills connection_id and slot 1 database, as the braces initialise members in declaration
// order. A new field means changing the table, the struct and this lambda together.
std::expected<ListTablesParams, ReadError> ListTablesParams::from_arguments(const Json* arguments) {
    return read_as<ListTablesParams>(arguments, [](std::vector<Value>& v) {
        return ListTablesParams{text(v[0]), optional_text(v[1])};
    });
}

const RecordSpec& DescribeTableParams::spec() {
    static constexpr std::array<FieldSpec, 3> fields{{
        {"connection_id", FieldType::Text, kConnectionId},
        {"table", FieldType::Text, kTable},
        {"database", FieldType::OptionalText, kDatabase},
    }};
    static const RecordSpec s{"DescribeTableParams", fields};
    return s;
}

std::expected<DescribeTableParams, ReadError> DescribeTableParams::from_arguments(
    const Json* arguments) {
    return read_as<DescribeTableParams>(arguments, [](std::vector<Value>& v) {
        return DescribeTableParams{text(v[0]), text(v[1]), optional_text(v[2])};
    });
}

const RecordSpec& SearchObjectsParams::spec() {
    static constexpr std::array<FieldSpec, 3> fields{{
        {"connection_id", FieldType::Text, kConnectionId},
        {"pattern", FieldType::Text,
         "Text to find in table and view names. Case-insensitive substring; must not be blank."},
        {"database", FieldType::OptionalText,
         "Database or schema to search. Omit to search up to 50 browsable databases or schemas."},
    }};
    static const RecordSpec s{"SearchObjectsParams", fields};
    return s;
}

std::expected<SearchObjectsParams, ReadError> SearchObjectsParams::from_arguments(
    const Json* arguments) {
    return read_as<SearchObjectsParams>(arguments, [](std::vector<Value>& v) {
        return SearchObjectsParams{text(v[0]), text(v[1]), optional_text(v[2])};
    });
}

const RecordSpec& SampleRowsParams::spec() {
    static constexpr std::array<FieldSpec, 4> fields{{
        {"connection_id", FieldType::Text, kConnectionId},
        {"table", FieldType::Text, kTable},
        {"database", FieldType::OptionalText, kDatabase},
        {"limit", FieldType::OptionalU64,
         "Rows to return, at most 50. Can only lower the server-side limit."},
    }};
    static const RecordSpec s{"SampleRowsParams", fields};
    return s;
}

// limit is passed on as given: the reader checks that it is a u64 and does not compare it with the
// 50 named in the description, so 1000 arrives as 1000.
std::expected<SampleRowsParams, ReadError> SampleRowsParams::from_arguments(const Json* arguments) {
    return read_as<SampleRowsParams>(arguments, [](std::vector<Value>& v) {
        return SampleRowsParams{text(v[0]), text(v[1]), optional_text(v[2]), optional_number(v[3])};
    });
}

const RecordSpec& RunSelectParams::spec() {
    static constexpr std::array<FieldSpec, 4> fields{{
        {"connection_id", FieldType::Text, kConnectionId},
        {"sql", FieldType::Text,
         "One read-only statement: SELECT, WITH, SHOW, DESCRIBE or EXPLAIN without ANALYZE."},
        {"database", FieldType::OptionalText, kDatabase},
        {"max_rows", FieldType::OptionalU64,
         "Maximum rows to return. Can only lower the server-side limit."},
    }};
    static const RecordSpec s{"RunSelectParams", fields};
    return s;
}

// sql is plain text to the reader; it is not parsed here, so a failure can only concern the JSON
// types or a missing field.
std::expected<RunSelectParams, ReadError> RunSelectParams::from_arguments(const Json* arguments) {
    return read_as<RunSelectParams>(arguments, [](std::vector<Value>& v) {
        return RunSelectParams{text(v[0]), text(v[1]), optional_text(v[2]), optional_number(v[3])};
    });
}

const RecordSpec& ExplainParams::spec() {
    static constexpr std::array<FieldSpec, 3> fields{{
        {"connection_id", FieldType::Text, kConnectionId},
        {"sql", FieldType::Text,
         "One SELECT-style query to plan. It is not executed; only its plan is returned."},
        {"database", FieldType::OptionalText, kDatabase},
    }};
    static const RecordSpec s{"ExplainParams", fields};
    return s;
}

std::expected<ExplainParams, ReadError> ExplainParams::from_arguments(const Json* arguments) {
    return read_as<ExplainParams>(arguments, [](std::vector<Value>& v) {
        return ExplainParams{text(v[0]), text(v[1]), optional_text(v[2])};
    });
}

// connection_id has its own text here instead of kConnectionId, since it names the connection
// kinds that fit. reason is optional, unlike in ProposeChangeParams, so its slot is read with
// optional_text.
const RecordSpec& RunCommandParams::spec() {
    static constexpr std::array<FieldSpec, 5> fields{{
        {"connection_id", FieldType::Text,
         "Connection id from list_connections (a Redis, Valkey or MongoDB connection)."},
        {"command", FieldType::Text,
         "Redis or Valkey: one redis-cli line, e.g. `GET user:1` or `HGETALL \"cart:9\"`. Quotes "
         "and escapes work as in redis-cli. MongoDB: one mongosh statement, e.g. "
         "`db.users.find({age: {$gt: 30}}).limit(10)`, with `database` as the database."},
        {"database", FieldType::OptionalText,
         "Redis or Valkey: logical database number. MongoDB: database name. Omit to use the "
         "connection's default."},
        {"reason", FieldType::OptionalText,
         "Why the command is needed. Shown to the user when a write needs approval."},
        {"wait_seconds", FieldType::OptionalU64,
         "Seconds to wait for the user's approval of a write, at most 60. Default 30."},
    }};
    static const RecordSpec s{"RunCommandParams", fields};
    return s;
}

std::expected<RunCommandParams, ReadError> RunCommandParams::from_arguments(const Json* arguments) {
    return read_as<RunCommandParams>(arguments, [](std::vector<Value>& v) {
        return RunCommandParams{text(v[0]), text(v[1]), optional_text(v[2]), optional_text(v[3]),
                                optional_number(v[4])};
    });
}

// reason stands before database in the table and in the struct, so slot 2 is a required text and
// slot 3 the optional one, the reverse of RunCommandParams.
const RecordSpec& ProposeChangeParams::spec() {
    static constexpr std::array<FieldSpec, 5> fields{{
        {"connection_id", FieldType::Text,
         "Connection id from list_connections (an SQL connection)."},
        {"statements", FieldType::TextList,
         "One write statement per entry, run in the order given."},
        {"reason", FieldType::Text,
         "Why the change is needed. Required; shown to the user when they review the change."},
        {"database", FieldType::OptionalText, kDatabase},
        {"wait_seconds", FieldType::OptionalU64,
         "Seconds to wait for the user's decision, at most 60. Default 30."},
    }};
    static const RecordSpec s{"ProposeChangeParams", fields};
    return s;
}

// The statement list is moved out whole and keeps the order of the JSON array, on which the
// promised run order rests. The bare std::get relies on TextList being a required type.
std::expected<ProposeChangeParams, ReadError> ProposeChangeParams::from_arguments(
    const Json* arguments) {
    return read_as<ProposeChangeParams>(arguments, [](std::vector<Value>& v) {
        return ProposeChangeParams{text(v[0]), std::move(std::get<std::vector<std::string>>(v[1])),
                                   text(v[2]), optional_text(v[3]), optional_number(v[4])};
    });
}

// The one record without a connection_id. A proposal_id sent as the string "7" is refused with:
// invalid type: string "7", expected u64.
const RecordSpec& GetChangeStatusParams::spec() {
    static constexpr std::array<FieldSpec, 2> fields{{
        {"proposal_id", FieldType::U64,
         "The proposal_id returned by propose_change or run_command."},
        {"wait_seconds", FieldType::OptionalU64,
         "Seconds to wait for a final status, at most 60. Default 30."},
    }};
    static const RecordSpec s{"GetChangeStatusParams", fields};
    return s;
}

std::expected<GetChangeStatusParams, ReadError> GetChangeStatusParams::from_arguments(
    const Json* arguments) {
    return read_as<GetChangeStatusParams>(arguments, [](std::vector<Value>& v) {
        return GetChangeStatusParams{number(v[0]), optional_number(v[1])};
    });
}

// Opens the test used by read_fields to other files, so whoever asks which fields are mandatory
// gets the reader's own answer.
bool field_is_required(FieldType type) {
    return required(type);
}

}  // namespace velmo::mcp::tools
