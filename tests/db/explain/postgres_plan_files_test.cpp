// Every PostgreSQL plan in postgres_plans/ (plans the test server gave, and documents made odd or
// broken by hand) reads as recorded in postgres_plans/read.txt: each node's every field, or the
// error. On a difference the reading is written to read.actual.txt in the build folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "db/explain/parse_plan.h"

namespace velmo::db::explain {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are, so the comparison with the recording is byte for byte.
// A file that cannot be opened reads as an empty string, so a missing read.txt shows up as a
// difference and not as an error of its own.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An absent value writes nothing, which keeps "none" apart from zero: a count of 0 gives "
// loops=0". Seventeen digits are enough to tell any two doubles apart.
void put(std::ostream& out, const char* name, const std::optional<double>& value) {
    if (value) out << ' ' << name << '=' << std::setprecision(17) << *value;
}

// Quoting escapes quotes and backslashes, so an empty text and one with spaces stay readable as
// one field.
void put(std::ostream& out, const char* name, const std::optional<std::string>& value) {
    if (value) out << ' ' << name << '=' << std::quoted(*value);
}

void describe(std::ostream& out, const PlanNode& node, int depth) {
    out << std::string(depth * 2, ' ') << std::quoted(node.operator_name);
    put(out, "object", node.object);
    put(out, "details", node.details);
    put(out, "est_rows", node.est_rows);
    put(out, "cost", node.cost);
    put(out, "actual_rows", node.actual_rows);
    put(out, "time_ms", node.time_ms);
    put(out, "loops", node.loops);
    put(out, "passed_share", node.passed_share);
    put(out, "processes", node.processes);
    put(out, "slowest_process_ms", node.slowest_process_ms);
    put(out, "init_plan", node.init_plan);
    if (node.init_plan_of_cte) out << " init_plan_of_cte";
    for (const auto& key : node.reads_init_plans) out << " reads=" << std::quoted(key);
    if (node.own_time_only) out << " own_time_only";
    put(out, "self", node.self_value);
    // Warnings are written as the enum's numbers, so reordering PlanWarning changes the reading
    // even where the parser has not changed.
    for (const auto warning : node.warnings) out << " warning=" << static_cast<int>(warning);
    out << '\n';
    for (const auto& child : node.children) describe(out, child, depth + 1);
}

std::string describe(const std::expected<ExplainPlan, std::string>& plan) {
    std::ostringstream out;
    if (!plan) {
        out << "error " << plan.error() << '\n';
        return out.str();
    }
    put(out, "total_time_ms", plan->total_time_ms);
    out << " analyzed=" << plan->analyzed << " rows_per_loop=" << plan->rows_per_loop
        << " truncated=" << plan->truncated
        << " self_metric=" << static_cast<int>(plan->self_metric) << '\n';
    for (const auto& root : plan->roots) describe(out, root, 1);
    return out.str();
}

TEST(PostgresPlanFiles, ReadAsRecorded) {
    const fs::path folder = fs::path(VELMO_TEST_SOURCE_DIR) / "postgres_plans";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    // A directory iterator promises no order; without the sort the reading could differ from one
    // machine to the next.
    std::ranges::sort(files);
    // Guards against a folder that has lost its plans.
    ASSERT_GE(files.size(), 10u);
    std::string reading;
    for (const auto& file : files) {
        // The whole document goes into one cell of one row, under a column without a type.
        driver::ResultSet rows({driver::ResultColumn{"QUERY PLAN", std::nullopt}});
        rows.append_row(
            std::vector<driver::CellValue>{driver::CellValue::from_text(read_file(file))});
        reading += "== " + file.filename().string() + '\n' +
                   describe(parse_plan(ExplainFormat::PostgresJson, rows));
    }
    const std::string recorded = read_file(folder / "read.txt");
    // The path is relative, so the file lands in the directory the test runs in.
    if (reading != recorded) std::ofstream("read.actual.txt", std::ios::binary) << reading;
    EXPECT_EQ(reading, recorded);
}

}  // namespace
}  // namespace velmo::db::explain
