/*
 * Turns the sidebar's state into JSON and back, and keeps it in a file beside the connection file.
 * A read goes from path to text, UTF-8 check, parse and shape check, and a failure at any of these
 * steps gives a default state. A write hands the struct to write_json_atomic and passes its error
 * back to the caller.
 */
#include "storage/sidebar_state.h"

#include <chrono>

#include "storage/atomic_json.h"
#include "storage/connection_file_location.h"
#include "storage/record_file.h"
#include "storage/record_reader.h"

namespace velmo::storage {
namespace {

// These two keys must match the names to_json writes and the ones read_sidebar_state_json asks
// for.
const RecordShape kSidebarShape{"SidebarState", {"collapsed_groups", "last_opened"}, {}};

std::expected<std::map<std::string, std::int64_t>, std::string> read_last_opened(
    const Json& value) {
    return read_string_map(value, read_integer<std::int64_t>);
}

}  // namespace

void to_json(Json& out, const SidebarState& state) {
    out = Json::object();
    out["collapsed_groups"] = state.collapsed_groups;
    // Starts as an object, so an empty map is still written as an object and not as null.
    Json last_opened = Json::object();
    for (const auto& [id, seconds] : state.last_opened) last_opened[id] = seconds;
    out["last_opened"] = std::move(last_opened);
}

std::expected<SidebarState, std::string> read_sidebar_state_json(const Json& value) {
    auto fields = RecordFields::open(value, kSidebarShape);
    if (!fields) return std::unexpected(fields.error());
    SidebarState state;
    // Both fields and finish() are taken before err is looked at, so a partly filled state is not
    // returned.
    FirstError err;
    err.take(state.collapsed_groups, fields->get("collapsed_groups", read_string_list, {}));
    err.take(state.last_opened, fields->get("last_opened", read_last_opened, {}));
    err.take(fields->finish());
    if (err) return std::unexpected(err.message());
    return state;
}

std::filesystem::path sidebar_state_path(const std::filesystem::path& connection_file) {
    return beside_connection_file(connection_file, "sidebar_state.json");
}

SidebarState read_sidebar_state(const std::filesystem::path& connection_file) {
    const auto path = sidebar_state_path(connection_file);
    // A state file that cannot be read is the defaults, silently: the state is a convenience,
    // rewritten whole by the next change.
    auto text = read_record_file(path);
    // The read can fail, and a read that succeeds can still hold no content, hence the second test
    // below.
    if (!text) return {};
    const auto& content = *text;
    if (!content || !is_valid_utf8(*content)) return {};
    // Duplicates are kept so that the record reader can refuse a key given twice.
    auto document = parse_json_keeping_duplicates(*content);
    if (!document) return {};
    auto state = read_sidebar_state_json(*document);
    if (!state) return {};
    return std::move(*state);
}

std::int64_t opened_at_now() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // The cast drops fractions: 1.9 s gives 1, and a clock at -5 s gives 0.
    return seconds > 0 ? seconds : 0;
}

std::expected<void, StorageError> write_sidebar_state(const std::filesystem::path& connection_file,
                                                      const SidebarState& state) {
    return write_json_atomic(sidebar_state_path(connection_file), state);
}

}  // namespace velmo::storage
