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
    // The share of its actual rows it passed on, where those are the rows it read before its own
    // condition (MariaDB's r_filtered).
    std::optional<double> passed_share;
    // The processes that ran the node side by side (a parallel plan's leader and workers), each
    // counted in its loops.
    std::optional<double> processes;
    // With per-process times (PostgreSQL's VERBOSE), the loops of the process that spent most.
    std::optional<double> slowest_process_ms;
    // An InitPlan (PostgreSQL) runs inside the nodes that read what it returns, not in the node
    // it hangs under: its key, and the keys a node reads. A CTE's plan read by no node ran
    // apart from the others, after them.
    std::optional<std::string> init_plan;
    bool init_plan_of_cte = false;
    std::vector<std::string> reads_init_plans;
    // Its time leaves out its children's (MariaDB: a sort over a temporary table filled before,
    // the read of a table materialised before).
    bool own_time_only = false;
    // The operator's own share of time or cost; set only by `fill_self_values`.
    std::optional<double> self_value;
    std::vector<PlanWarning> warnings;
    std::vector<PlanNode> children;

    // The nodes strictly below this one.
    std::size_t descendant_count() const;

    friend bool operator==(const PlanNode&, const PlanNode&) = default;
};

}  // namespace velmo::db::explain
