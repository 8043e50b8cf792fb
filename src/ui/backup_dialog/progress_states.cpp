/*
 * Turns one copy of a backup's shared progress into what the running page shows. snapshot_of is
 * the one function here that takes the record's mutex; the others compute from the plan and the
 * copy, so they all see the same moment. object_states and extras_state come first, because
 * overall_fraction and status_line take their results. The states must be built from the same plan
 * that is passed along with them, since both are read by the same index.
 */
#include "ui/backup_dialog/progress_states.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "lib/decimal_text.h"
#include "ui/backup_dialog/backup_view.h"
#include "ui/kit/text.h"

namespace velmo::ui::backup_dialog::progress {

namespace {

std::unordered_set<std::string> plan_names(const std::vector<BackupPlanEntry>& plan) {
    std::unordered_set<std::string> names;
    for (const auto& object : plan) names.insert(object.name);
    return names;
}

}  // namespace

Snapshot snapshot_of(const transfer::backup::BackupProgress& progress) {
    std::lock_guard lock(progress.mutex);
    Snapshot copy;
    // Without current_started the name stays unset, so no object is shown as running.
    if (progress.current_started) copy.current = progress.current_object;
    copy.current_rows = progress.current_rows;
    copy.finished = progress.finished;
    copy.total = progress.total_objects;
    return copy;
}

// With the plan a, b, a, one finished a and a current a, the finished one claims index 0 and the
// current one index 2: Done, Pending, Running.
std::vector<ObjectState> object_states(const std::vector<BackupPlanEntry>& plan,
                                       const Snapshot& snapshot) {
    std::vector<ObjectState> states(plan.size());
    std::unordered_map<std::string, std::deque<std::size_t>> positions;
    for (std::size_t i = 0; i < plan.size(); ++i) positions[plan[i].name].push_back(i);
    const auto claim = [&](const std::string& name) -> std::optional<std::size_t> {
        const auto found = positions.find(name);
        // A name outside the plan, or one finished more often than it is planned, claims nothing
        // and leaves the states as they are.
        if (found == positions.end() || found->second.empty()) return std::nullopt;
        const std::size_t at = found->second.front();
        found->second.pop_front();
        return at;
    };
    for (const auto& done : snapshot.finished)
        if (const auto at = claim(done.name)) states[*at] = {Stage::Done, done.rows, done.elapsed};
    // Has to follow the finished entries: claimed first, a current object with a repeated name
    // would take the place of one already done.
    if (snapshot.current)
        if (const auto at = claim(*snapshot.current))
            states[*at] = {Stage::Running, snapshot.current_rows, {}};
    return states;
}

ExtrasState extras_state(const std::vector<BackupPlanEntry>& plan, const Snapshot& snapshot) {
    const auto names = plan_names(plan);
    ExtrasState extras;
    for (const auto& done : snapshot.finished)
        if (!names.contains(done.name)) ++extras.count;
    // An object being written outside the plan settles the stage whatever the count is, once the
    // total is known.
    if (snapshot.current && !names.contains(*snapshot.current)) {
        extras.stage = snapshot.total != 0 ? Stage::Running : Stage::Pending;
        return extras;
    }
    if (snapshot.total == 0) return extras;
    // Both numbers are unsigned, so the comparison keeps the difference from wrapping: total 5
    // with 3 planned expects 2, total 2 with 3 planned expects 0.
    const std::uint64_t expected = snapshot.total > plan.size() ? snapshot.total - plan.size() : 0;
    // When nothing beyond the plan is expected, 0 equals 0 and the stage is Done as soon as the
    // total is known.
    if (extras.count == expected)
        extras.stage = Stage::Done;
    else if (extras.count > 0)
        extras.stage = Stage::Running;
    return extras;
}

std::optional<float> overall_fraction(const std::vector<BackupPlanEntry>& plan,
                                      const std::vector<ObjectState>& states,
                                      const Snapshot& snapshot) {
    if (snapshot.total == 0) return std::nullopt;
    // One object without an estimate turns the whole run to counting objects. The empty check is
    // needed because all_of is true for an empty plan.
    const bool all_estimated = !plan.empty() && std::ranges::all_of(plan, [](const auto& o) {
        return o.estimate.has_value();
    });
    if (all_estimated) {
        double sum = 0;
        double written = 0;
        // A finished object counts with its estimate, not its real rows, so it fills exactly its
        // share. Estimates of 100 and 300, the first done and the second at 150 rows, give (100 +
        // 150) / 400 = 0.625.
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const auto estimate = static_cast<double>(plan[i].estimate.value_or(0));
            sum += estimate;
            if (states[i].stage == Stage::Running)
                written += static_cast<double>(states[i].rows);
            else if (states[i].stage == Stage::Done)
                written += estimate;
        }
        // The cap holds the bar at full when a table has more rows than estimated. If all
        // estimates are 0, the object count below is used instead of dividing by zero.
        if (sum > 0) return static_cast<float>(std::min(1.0, written / sum));
    }
    return static_cast<float>(snapshot.finished.size()) / static_cast<float>(snapshot.total);
}

QString status_line(const std::vector<BackupPlanEntry>& plan,
                    const std::vector<ObjectState>& states, const ExtrasState& extras,
                    const Snapshot& snapshot, bool cancelling, bool duckdb) {
    // The order of the checks is the priority: cancelling hides every other state, and the DuckDB
    // text comes before the total is looked at.
    if (cancelling) return kit::tr("admin.backup_dialog.cancelling");
    if (duckdb) return kit::tr("admin.backup_dialog.duckdb_exporting");
    if (snapshot.total == 0) return kit::tr("admin.backup_dialog.preparing");
    const auto running = std::ranges::find(states, Stage::Running, &ObjectState::stage);
    // The position is shown counting from 1, so a running object at index 2 of 5 reads as 3 of 5.
    if (running != states.end())
        return kit::tr("admin.backup_dialog.progress_line",
                       {{"current", running - states.begin() + 1},
                        {"total", plan.size()},
                        {"rows", lib::format_thousands(running->rows)}});
    if (extras.stage == Stage::Running)
        return kit::tr("admin.backup_dialog.progress_extras", {{"written", extras.count}});
    const auto done = std::ranges::count(states, Stage::Done, &ObjectState::stage);
    return kit::tr("admin.backup_dialog.progress_listed", {{"done", done}, {"total", plan.size()}});
}

RowText object_row_text(const BackupPlanEntry& object, const ObjectState& state,
                        const QString& view_text) {
    const auto thousands = [](std::uint64_t n) { return lib::format_thousands(n); };
    switch (state.stage) {
        case Stage::Pending:
            if (object.is_view) return {view_text, std::nullopt};
            if (!object.estimate) return {};
            return {kit::tr("admin.backup_dialog.row_estimate",
                            {{"rows", thousands(*object.estimate)}}),
                    std::nullopt};
        case Stage::Running:
            // An estimate of 0 takes the plain row count, which avoids a division by zero. At
            // 1,500 rows of an estimated 1,000 the text keeps both numbers while the bar stops at
            // 1.0.
            if (!object.is_view && object.estimate && *object.estimate > 0)
                return {
                    kit::tr(
                        "admin.backup_dialog.rows_of",
                        {{"done", thousands(state.rows)}, {"total", thousands(*object.estimate)}}),
                    static_cast<float>(std::min(1.0, static_cast<double>(state.rows) /
                                                         static_cast<double>(*object.estimate)))};
            return {kit::tr("admin.backup_dialog.rows_written", {{"rows", thousands(state.rows)}}),
                    std::nullopt};
        case Stage::Done:
            if (object.is_view) return {view_text, std::nullopt};
            return {
                kit::tr("admin.backup_dialog.row_done", {{"rows", thousands(state.rows)},
                                                         {"elapsed", elapsed_text(state.elapsed)}}),
                std::nullopt};
    }
    return {};
}

}  // namespace velmo::ui::backup_dialog::progress
