/*
 * Formats plan figures as text and copies a read plan into the views' node type. The copy walks
 * the tree recursively and keeps the order of roots and children, so a path of child indices leads
 * to the same node in both trees.
 */
#include "ui/content/plan_model/plan_figures.h"

#include <fmt/format.h>

namespace velmo::ui::content::plan_model {

// 1234.5 becomes "1234.5000", then "1234.5", then "1,234.5".
std::string format_decimal(double value) {
    std::string text = fmt::format("{:.4f}", value);
    if (text.find('.') != std::string::npos) {
        while (text.ends_with('0')) text.pop_back();
        while (text.ends_with('.')) text.pop_back();
    }
    // A tiny negative such as -0.00001 is rounded to "-0.0000" and trimmed to "-0". This check
    // must follow the trimming.
    if (text == "-0") text = "0";
    std::string sign;
    if (text.starts_with('-')) {
        sign = "-";
        text.erase(0, 1);
    }
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A comma goes in wherever the digits left are a multiple of three: "1234567" gets one
        // before the 2 and one before the 5. The sign was removed first so that it is not counted
        // as a digit.
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
        grouped += whole[i];
    }
    return sign + grouped + (point == std::string::npos ? std::string() : text.substr(point));
}

namespace {

// A missing text becomes a null pointer, which keeps it distinct from a text that is present but
// empty.
std::shared_ptr<const std::string> shared_text(const std::optional<std::string>& text) {
    return text ? std::make_shared<const std::string>(*text) : nullptr;
}

PlanNode view_node(const db::explain::PlanNode& node) {
    PlanNode out;
    // The measures are filled by position, so this order must match the one their type declares.
    out.measures = {node.est_rows, node.cost, node.actual_rows, node.time_ms, node.loops};
    for (const auto flag : node.warnings) out.warnings.push_back(static_cast<std::uint8_t>(flag));
    out.op = std::make_shared<const std::string>(node.operator_name);
    out.object = shared_text(node.object);
    out.details = shared_text(node.details);
    out.children.reserve(node.children.size());
    for (const auto& child : node.children) out.children.push_back(view_node(child));
    return out;
}

std::size_t count_nodes(const PlanNode& node) {
    std::size_t count = 1;
    for (const auto& child : node.children) count += count_nodes(child);
    return count;
}

}  // namespace

std::vector<PlanNode> view_nodes(const std::vector<db::explain::PlanNode>& roots) {
    std::vector<PlanNode> out;
    out.reserve(roots.size());
    for (const auto& root : roots) out.push_back(view_node(root));
    return out;
}

std::size_t node_count(const std::vector<PlanNode>& roots) {
    std::size_t count = 0;
    for (const auto& root : roots) count += count_nodes(root);
    return count;
}

}  // namespace velmo::ui::content::plan_model
