#pragma once

// PostgreSQL's EXPLAIN (FORMAT JSON) read in one pass straight into what the plan reader takes
// of it: each node object's own members (a text, a number, the string items of an array, or
// something else), its child nodes and its workers' times. No general JSON tree is built.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velmo::db::explain {

// A text, a number, an array's string items, or anything else (none).
using PgMember = std::variant<std::monostate, std::string, double, std::vector<std::string>>;

struct PgWorkerTimes {
    std::optional<double> total_time;
    std::optional<double> loops;
};

struct PgNodeObject {
    bool is_object = true;  // a "Plans" item that is no object reads as an empty node
    // In document order; a repeated key keeps its first place and its last value.
    std::vector<std::pair<std::string, PgMember>> members;
    std::vector<PgNodeObject> plans;                    // "Plans" when it is an array
    std::optional<std::vector<PgWorkerTimes>> workers;  // "Workers" when it is an array

    const PgMember* member(std::string_view key) const;
    // As the other JSON plan readers take values: a string, or an array's string items joined
    // by ", "; a number, or a string that is exactly one.
    std::optional<std::string> text(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
};

// The first element of the document when it is a non-empty array, else the document itself.
struct PgPlanDocument {
    bool has_plan = false;  // that value is an object with "Plan"
    PgNodeObject plan;      // is_object false when "Plan" is no object
    bool has_execution_time = false;
    std::optional<double> execution_time;
};

// The error is the JSON parser's message.
std::expected<PgPlanDocument, std::string> read_pg_plan_document(const std::string& text);

}  // namespace velmo::db::explain
