/*
 * Reads a PostgreSQL JSON plan from parser events straight into node objects, without building a
 * general JSON tree first. A stack of frames mirrors the open objects and arrays, and each event
 * acts on the top one: a key chooses where the next value goes, and the value then fills that
 * place or is read past. Child nodes and worker times are kept apart from the other members, which
 * the lookups at the end search by key. A quick pass over plain JSON comes first, with the
 * library's parser as the fallback.
 */
#include "db/explain/pg_plan_document.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <tuple>

#include "db/explain/json_values.h"
#include "db/explain/plain_json.h"

namespace velmo::db::explain {

namespace {

using Json = nlohmann::ordered_json;

// A text holding a number counts as one, so "12.5" in quotes reads as 12.5. An empty member or a
// list gives none.
std::optional<double> number_of(const PgMember& value) {
    if (const auto* number = std::get_if<double>(&value)) return *number;
    if (const auto* text = std::get_if<std::string>(&value)) return number_from_text(*text);
    return std::nullopt;
}

// What an open object or array of the document is to the reader.
enum class Open : unsigned char {
    Skipped,   // read past
    Document,  // the outer array: its first element is the document
    Top,       // the document object
    Node,      // a plan node object
    Array,     // an array member of a node ("Plans", "Workers" or another)
    Worker,    // one item of "Workers"
};

// The pointers lead into vectors that grow while reading. They hold because a node's "Plans" or
// "Workers" gets its next item only after the frame of the previous item is closed. The member is
// an index instead, since the member list grows while its node is still open.
struct Frame {
    Open open;
    PgNodeObject* node = nullptr;
    std::size_t member = 0;  // Node, Array: the member the value goes to
    PgWorkerTimes* worker = nullptr;
    std::optional<double>* worker_value = nullptr;  // Worker: where the key's value goes
    bool first_taken = false;                       // Document
    std::string key{};                              // Top
};

// The handler for both parsers: a callback returns true to go on and false to stop, with `error`
// set before each false. Starts and ends must come in pairs, as each start that is let through
// pushes one frame and each end pops one.
class DocumentReader {
  public:
    PgPlanDocument document;
    std::string error;

    // Null, a boolean and binary data all arrive as a member without a value, so all they can tell
    // is that the key was there.
    bool null() { return scalar(PgMember{}); }
    bool boolean(bool) { return scalar(PgMember{}); }
    // All numbers become doubles, so an integer beyond 2^53 may lose its last digits.
    bool number_integer(std::int64_t value) { return number(static_cast<double>(value)); }
    bool number_unsigned(std::uint64_t value) { return number(static_cast<double>(value)); }
    bool number_float(double value, const std::string&) { return number(value); }
    bool string(std::string& value) { return scalar(PgMember(std::move(value))); }
    bool binary(Json::binary_t&) { return scalar(PgMember{}); }

    bool start_object(std::size_t) {
        if (too_deep()) return false;
        if (frames_.empty()) {
            frames_.push_back({Open::Top});
            return true;
        }
        Frame& frame = frames_.back();
        switch (frame.open) {
            case Open::Document: {
                // Of [{"Plan": ...}, {"Plan": ...}] the second object is read past.
                const bool first = !frame.first_taken;
                frame.first_taken = true;
                frames_.push_back({first ? Open::Top : Open::Skipped});
                return true;
            }
            case Open::Top:
                if (frame.key == "Plan") {
                    frames_.push_back({Open::Node, &document.plan});
                    return true;
                }
                break;
            case Open::Array: {
                const std::string& key = frame.node->members[frame.member].first;
                if (key == "Plans") {
                    frames_.push_back({Open::Node, &frame.node->plans.emplace_back()});
                    return true;
                }
                if (key == "Workers" && frame.node->workers) {
                    frames_.push_back(
                        {Open::Worker, nullptr, 0, &frame.node->workers->emplace_back()});
                    return true;
                }
                break;
            }
            case Open::Worker:
                if (frame.worker_value) *frame.worker_value = std::nullopt;
                break;
            case Open::Node:
                // Must come before the push below, which may move the frames and leave `frame`
                // dangling.
                drop_unasked(frame);
                break;
            case Open::Skipped:
                break;
        }
        // What is read past gets a frame too, so that its end pops this one and not its parent's.
        frames_.push_back({Open::Skipped});
        return true;
    }

    bool key(std::string& key) {
        Frame& frame = frames_.back();
        switch (frame.open) {
            case Open::Top:
                frame.key = std::move(key);
                // A repeated "Plan" starts afresh, so nothing of the earlier one mixes into the
                // later. has_plan is set before the value is seen, whatever that turns out to be.
                if (frame.key == "Plan") {
                    document.has_plan = true;
                    document.plan = PgNodeObject{};
                } else if (frame.key == "Execution Time") {
                    document.has_execution_time = true;
                    document.execution_time = std::nullopt;
                }
                return true;
            case Open::Node:
                frame.member = member_at(*frame.node, std::move(key));
                return true;
            case Open::Worker:
                // A key other than these two leaves a null pointer, and its value is then ignored.
                frame.worker_value = key == "Actual Total Time" ? &frame.worker->total_time
                                     : key == "Actual Loops"    ? &frame.worker->loops
                                                                : nullptr;
                if (frame.worker_value) *frame.worker_value = std::nullopt;
                return true;
            default:
                return true;
        }
    }

    bool end_object() { return close(); }

    bool start_array(std::size_t) {
        if (too_deep()) return false;
        if (frames_.empty()) {
            frames_.push_back({Open::Document});
            return true;
        }
        Frame& frame = frames_.back();
        switch (frame.open) {
            case Open::Document:
                // Any first element uses up the place, so in [[], {"Plan": ...}] the object is not
                // taken as the document.
                frame.first_taken = true;
                break;
            case Open::Top:
                if (frame.key == "Plan") document.plan.is_object = false;
                break;
            case Open::Node: {
                auto& [key, member] = frame.node->members[frame.member];
                // The member becomes a list before its items arrive, because scalar and end_array
                // fetch it as one without asking.
                member = std::vector<std::string>();
                // Present even with no items, which sets an empty "Workers" apart from a missing
                // one.
                if (key == "Workers") frame.node->workers.emplace();
                frames_.push_back({Open::Array, frame.node, frame.member});
                return true;
            }
            case Open::Array:
                not_an_object(frame);
                break;
            case Open::Worker:
                if (frame.worker_value) *frame.worker_value = std::nullopt;
                break;
            case Open::Skipped:
                break;
        }
        frames_.push_back({Open::Skipped});
        return true;
    }

    bool end_array() {
        // If a node is on top after this, the array just closed was the value of its current
        // member: a node answers each array with an Array frame. That member therefore holds a
        // list.
        close();
        // An array without string items under a key never asked for ("Plans" read apart).
        if (!frames_.empty() && frames_.back().open == Open::Node &&
            std::get<std::vector<std::string>>(
                frames_.back().node->members[frames_.back().member].second)
                .empty())
            drop_unasked(frames_.back());
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) {
        error = failure.what();
        return false;
    }

  private:
    std::vector<Frame> frames_;

    // The nodes are read into plan nodes by recursion later; the reading stops here.
    bool too_deep() {
        // Objects and arrays that are read past count towards the depth as well.
        if (frames_.size() < kMaxPlanJsonDepth) return false;
        error = plan_json_too_deep();
        return true;
    }

    // The place of `key` among the node's members, its value emptied for the one that follows.
    static std::size_t member_at(PgNodeObject& node, std::string&& key) {
        if (key == "Plans") node.plans.clear();
        if (key == "Workers") node.workers.reset();
        // A repeated key takes over its earlier place, so a lookup, which stops at the first
        // match, finds the latest value.
        for (std::size_t i = 0; i < node.members.size(); ++i)
            if (node.members[i].first == key) {
                node.members[i].second.emplace<std::monostate>();
                return i;
            }
        node.members.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                                  std::forward_as_tuple());
        return node.members.size() - 1;
    }

    // A member that is no text nor holds any, of a key the reader takes no number or presence
    // of, goes unless an earlier place of its key holds it: it would read as absent.
    static void drop_unasked(const Frame& frame) {
        auto& members = frame.node->members;
        // Only the last member can go without shifting the others. After it goes, the frame's
        // index points past the end until the next key sets it anew.
        if (frame.member + 1 != members.size()) return;
        const std::string& key = members.back().first;
        // "Actual Rows": null stays, since its presence alone marks a plan as analyzed, and
        // "Output" tells that the plan is verbose. "Parallel Aware": false goes.
        if (key == "Plan Rows" || key == "Total Cost" || key == "Actual Rows" ||
            key == "Actual Total Time" || key == "Actual Loops" || key == "Output")
            return;
        members.pop_back();
    }

    // A "Plans" or "Workers" item that is no object.
    static void not_an_object(const Frame& array) {
        // The item keeps its place among its siblings: a "Plans" entry becomes an empty child node
        // later, and a worker without times makes the slowest process unknown.
        const std::string& key = array.node->members[array.member].first;
        if (key == "Plans") array.node->plans.emplace_back().is_object = false;
        if (key == "Workers" && array.node->workers) array.node->workers->emplace_back();
    }

    bool number(double value) { return scalar(PgMember(value)); }

    bool scalar(PgMember value) {
        // A document that is one bare value is accepted but fills in nothing.
        if (frames_.empty()) return true;
        Frame& frame = frames_.back();
        switch (frame.open) {
            case Open::Document:
                frame.first_taken = true;
                break;
            case Open::Top:
                if (frame.key == "Plan") document.plan.is_object = false;
                if (frame.key == "Execution Time") document.execution_time = number_of(value);
                break;
            case Open::Node: {
                // Noted before the move, which takes the value away.
                const bool text = std::holds_alternative<std::string>(value);
                frame.node->members[frame.member].second = std::move(value);
                if (!text) drop_unasked(frame);
                break;
            }
            case Open::Array:
                // Lists keep their texts only; a number among the items of "Sort Key" would be
                // lost.
                if (auto* text = std::get_if<std::string>(&value))
                    std::get<std::vector<std::string>>(frame.node->members[frame.member].second)
                        .push_back(std::move(*text));
                // Runs for texts too, as a text is no object either; under other keys than "Plans"
                // and "Workers" it does nothing.
                not_an_object(frame);
                break;
            case Open::Worker:
                if (frame.worker_value) *frame.worker_value = number_of(value);
                break;
            case Open::Skipped:
                break;
        }
        return true;
    }

    bool close() {
        frames_.pop_back();
        return true;
    }
};

}  // namespace

// Tells a key without a usable value, which gives a pointer, from an absent key, which gives null.
// The pointer holds only while the member list stays unchanged.
const PgMember* PgNodeObject::member(std::string_view key) const {
    for (const auto& [name, value] : members)
        if (name == key) return &value;
    return nullptr;
}

// A list is joined, so ["a", "b"] reads as "a, b". A list that joins to nothing counts as absent,
// while a plain empty text is returned as it is.
std::optional<std::string> PgNodeObject::text(std::string_view key) const {
    const PgMember* value = member(key);
    if (value == nullptr) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(value)) return *text;
    const auto* items = std::get_if<std::vector<std::string>>(value);
    if (items == nullptr) return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < items->size(); ++i) {
        if (i) joined += ", ";
        joined += (*items)[i];
    }
    if (joined.empty()) return std::nullopt;
    return joined;
}

std::optional<double> PgNodeObject::number(std::string_view key) const {
    const PgMember* value = member(key);
    if (value == nullptr) return std::nullopt;
    return number_of(*value);
}

std::expected<PgPlanDocument, std::string> read_pg_plan_document(const std::string& text) {
    // Most plans are plain; the library reads the rest, and names what is wrong.
    if (DocumentReader quick; read_plain_json(text, quick)) return std::move(quick.document);
    // A fresh reader, since the quick pass may have stopped with half a document and open frames.
    DocumentReader reader;
    // The message comes from parse_error or from the depth limit, whichever stopped the reading.
    if (!Json::sax_parse(text, &reader)) return std::unexpected(std::move(reader.error));
    return std::move(reader.document);
}

}  // namespace velmo::db::explain
