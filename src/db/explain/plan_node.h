#pragma once

// One read explain plan, whatever engine it came from: a tree of operators with the figures the
// engine reported. Every reader fills this form and every plan view draws only it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::db::explain {

enum class PlanWarning : std::uint8_t { FullTableScan = 0, Sort = 1, TemporaryTable = 2 };

struct PlanNode {
    std::string operator_name;
    std::optional<std::string> object;
    std::optional<std::string> details;
    std::optional<double> est_rows;
    std::optional<double> cost;
    std::optional<double> actual_rows;
    std::optional<double> time_ms;  // per loop where the engine reports it so
    std::optional<double> loops;
    // The processes that ran the node side by side (a parallel plan's leader and workers), each
    // counted in its loops.
    std::optional<double> processes;
    // A CTE's plan (PostgreSQL's InitPlan "CTE name") runs inside the CTE Scans that read it,
    // not in the node it hangs under.
    std::optional<std::string> cte_plan;
    std::optional<std::string> cte_read;  // a CTE Scan: the CTE it reads
    // The operator's own share of time or cost; set only by `fill_self_values`.
    std::optional<double> self_value;
    std::vector<PlanWarning> warnings;
    std::vector<PlanNode> children;

    // The nodes strictly below this one.
    std::size_t descendant_count() const;

    friend bool operator==(const PlanNode&, const PlanNode&) = default;
};

}  // namespace velmo::db::explain
