/*
 * Converts remembered window bounds to JSON and back. Reading goes from text to document to record
 * fields to single bounds, and the first error at any step is passed up as a string, so the caller
 * gets a complete WindowStates or none. The key names stand in the shapes, the writers and the
 * readers alike, so a change to one has to be made in all three.
 */
#include "window_state/window_state_json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "storage/record_reader.h"

namespace velmo::window_state {
namespace {

using storage::Json;
using storage::RecordFields;
using storage::RecordShape;

const RecordShape kBoundsShape{"SavedBounds",
                               {"display", "x", "y", "width", "height", "maximized"},
                               {"x", "y", "width", "height"},
                               {"display", "x", "y", "width", "height"}};
const RecordShape kStatesShape{"WindowStates", {"welcome", "workspaces"}, {}, {"welcome"}};

Json bounds_json(const SavedBounds& b) {
    Json out = Json::object();
    out["display"] = b.display ? Json(*b.display) : Json(nullptr);
    out["x"] = float_json(b.x);
    out["y"] = float_json(b.y);
    out["width"] = float_json(b.width);
    out["height"] = float_json(b.height);
    out["maximized"] = b.maximized;
    return out;
}

std::expected<float, std::string> read_f32(const Json& value) {
    auto number = storage::read_f64(value);
    if (!number) return std::unexpected(number.error());
    // Past a float's range the bound would be infinite, which is written as null and refused
    // at the next start; within half a step of the largest float it rounds to that float.
    const double limit = double{std::numeric_limits<float>::max()} + std::ldexp(1.0, 103);
    // The limit is 2^128 - 2^103, halfway between the largest float and 2^128. A value exactly on
    // it would round to infinity, hence the strict comparison: 3.4028235e38 passes and 3.5e38 is
    // refused. Written as a negation, the test also refuses NaN, for which every comparison is
    // false.
    if (!(std::fabs(*number) < limit))
        return std::unexpected("invalid value: " + std::to_string(*number) +
                               ", expected a number within a float's range");
    return static_cast<float>(*number);
}

std::expected<SavedBounds, std::string> read_bounds(const Json& value) {
    auto fields = RecordFields::open(value, kBoundsShape);
    if (!fields) return std::unexpected(fields.error());
    SavedBounds b;
    auto display = fields->get_optional("display", storage::read_integer<std::uint64_t>);
    if (!display) return std::unexpected(display.error());
    b.display = *display;
    // The first pair is spelled out so that the list's element type can be deduced; the bare
    // braces after it convert to that type. Each pointer leads into `b`, so a new bound needs just
    // one more pair here.
    for (auto [key, target] :
         {std::pair{"x", &b.x}, {"y", &b.y}, {"width", &b.width}, {"height", &b.height}}) {
        auto number = fields->get(key, read_f32, 0.0f);
        if (!number) return std::unexpected(number.error());
        *target = *number;
    }
    auto maximized = fields->get("maximized", storage::read_bool, false);
    if (!maximized) return std::unexpected(maximized.error());
    b.maximized = *maximized;
    // Comes after the last field is read; an error here refuses the bounds even though each field
    // was fine.
    if (auto done = fields->finish(); !done) return std::unexpected(done.error());
    return b;
}

}  // namespace

Json float_json(float value) {
    char buf[32];
    // to_chars writes no terminator but strtod needs one, so the last byte of the buffer is held
    // back for it.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 1, value);
    if (ec != std::errc{}) return Json(static_cast<double>(value));
    *end = '\0';
    // The double nearest the float's shortest digits prints as those digits.
    return Json(std::strtod(buf, nullptr));
}

// With nothing remembered this gives "welcome" as null and "workspaces" as an empty object, so
// both keys are present in either case.
void to_json(Json& out, const WindowStates& states) {
    out = Json::object();
    out["welcome"] = states.welcome ? bounds_json(*states.welcome) : Json(nullptr);
    Json workspaces = Json::object();
    for (const auto& [id, bounds] : states.workspaces) workspaces[id] = bounds_json(bounds);
    out["workspaces"] = std::move(workspaces);
}

std::expected<WindowStates, std::string> parse_window_states(std::string_view text) {
    auto document = storage::parse_json_keeping_duplicates(text);
    if (!document) return std::unexpected(document.error());
    auto fields = RecordFields::open(*document, kStatesShape);
    if (!fields) return std::unexpected(fields.error());
    WindowStates states;
    auto welcome = fields->get_optional("welcome", read_bounds);
    if (!welcome) return std::unexpected(welcome.error());
    states.welcome = *welcome;
    // The values of the map go through the same read_bounds as the welcome entry, so the range
    // check on floats holds for both.
    auto workspaces = fields->get(
        "workspaces", [](const Json& v) { return storage::read_string_map(v, read_bounds); },
        std::map<std::string, SavedBounds>{});
    if (!workspaces) return std::unexpected(workspaces.error());
    states.workspaces = std::move(*workspaces);
    if (auto done = fields->finish(); !done) return std::unexpected(done.error());
    return states;
}

}  // namespace velmo::window_state
