#pragma once

// What the plan graph's cards and its detail panel show, decided without a window: the lines of
// a node's text, a warning's icon, the caption and zoom texts, a card's fill and border, which
// cards are near enough to the viewport to be made, the figures the detail panel lists and how
// far a wheel turn zooms.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/explain/plan.h"
#include "ui/content/plan_model/plan_graph_layout.h"

namespace velmo::ui::content::plan_model {

// The text up to its first line break ("\r\n" counts as one).
std::string first_line(std::string_view text);
// Every line of the text, a closing line break adding no empty line.
std::vector<std::string> detail_lines(std::string_view text);

const char* warning_icon(std::uint8_t kind);
// The caption beside the zoom: what the cards' heat is measured by.
const char* caption_key(db::explain::SelfMetric metric);
// "125%".
std::string zoom_text(float zoom);

// A card's second line: the object it reads (in the monospace font), else its details' first line.
struct SecondLine {
    std::string text;
    bool mono = false;
};
SecondLine card_second_line(const db::explain::PlanNode& node);

// A card's colours as theme keys with an opacity laid over them (none: as the theme gives it).
// The heat tints a card red; the hottest card has a full red border, a selected one the primary.
struct CardLook {
    const char* fill = "background";
    std::optional<double> fill_opacity;
    const char* border = "border";
    std::optional<double> border_opacity;
    int border_width = 1;
    bool selected = false;
};
CardLook card_look(const db::explain::PlanNode& node, const CardHeat& heat, std::size_t index,
                   bool selected);

// Per laid-out edge, the layout index of the child's parent (0 when it is not laid out).
std::vector<std::size_t> edge_parents(const PlanGraphLayout& layout);

// A card is made once it comes within half the viewport's larger side of the viewport.
bool card_near_view(const LaidOutNode& laid, const LayoutMetrics& metrics,
                    const ScrollState& scroll);
// Whether a card reaches the viewport grown by `margin` on each side.
bool card_within(const LaidOutNode& laid, const LayoutMetrics& metrics, const ScrollState& scroll,
                 float margin);

// The detail panel's figures in order: own time or cost, share, then each measure the node has.
struct DetailFigure {
    const char* label_key = "";
    std::string value;
};
std::vector<DetailFigure> detail_figures(const db::explain::ExplainPlan& plan,
                                         const db::explain::PlanNode& node, const CardHeat& heat);

// The zoom step of a wheel turn of `dy` pixels while the platform key is held.
float wheel_zoom_factor(double dy);

}  // namespace velmo::ui::content::plan_model
