// The record files read at start, of any bytes: the session, the window bounds, the last
// databases, the preferences, the sidebar state, the favourites and the history. Each is read or
// refused with a message, never by throwing; what was read, written back as the program writes it,
// reads back to the same text. The first byte chooses the file.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "last_database/last_databases.h"
#include "library/records.h"
#include "session_state/session_json.h"
#include "storage/json_text.h"
#include "storage/sidebar_state.h"
#include "support/fuzz_check.h"
#include "ui/app_state/preferences.h"
#include "window_state/window_state_json.h"

namespace {

using namespace velmo;
using storage::Json;

std::string text_of(const Json& json) {
    auto text = storage::to_pretty_json(json);
    VELMO_FUZZ_CHECK(text.has_value());
    return *text;
}

// Reads `bytes`; when that succeeds, its written text must read back and write the same text.
template <class Record>
void round_trip(std::string_view bytes,
                const std::function<std::expected<Record, std::string>(std::string_view)>& read,
                const std::function<std::string(const Record&)>& write) {
    auto first = read(bytes);
    if (!first) {
        VELMO_FUZZ_CHECK(!first.error().empty());
        return;
    }
    const std::string written = write(*first);
    auto second = read(written);
    VELMO_FUZZ_CHECK(second.has_value());
    VELMO_FUZZ_CHECK(write(*second) == written);
}

template <class Record>
std::string json_text(const Record& record) {
    Json json;
    to_json(json, record);
    return text_of(json);
}

// A list file as the library reads it: a JSON array of records, one bad entry refusing all.
template <class Record>
std::function<std::expected<std::vector<Record>, std::string>(std::string_view)> list_reader(
    std::expected<Record, std::string> (*read)(const Json&)) {
    return [read](std::string_view text) -> std::expected<std::vector<Record>, std::string> {
        auto document = storage::parse_json_keeping_duplicates(text);
        if (!document) return std::unexpected(document.error());
        if (!document->is_array()) return std::unexpected(std::string("not a list"));
        std::vector<Record> items;
        for (const auto& value : *document) {
            auto item = read(value);
            if (!item) return std::unexpected(item.error());
            items.push_back(std::move(*item));
        }
        return items;
    };
}

template <class Record>
std::function<std::string(const std::vector<Record>&)> list_writer(Json (*write)(const Record&)) {
    return [write](const std::vector<Record>& items) {
        Json document = Json::array();
        for (const auto& item : items) document.push_back(write(item));
        return text_of(document);
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Front input(data, size);
    const std::uint8_t which = input.byte() % 7;
    const std::string_view bytes = input.rest();
    switch (which) {
        case 0:
            round_trip<session_state::SessionState>(
                bytes, session_state::parse_session,
                [](const auto& s) { return text_of(session_state::serialize_session(s)); });
            break;
        case 1:
            round_trip<window_state::WindowStates>(bytes, window_state::parse_window_states,
                                                   json_text<window_state::WindowStates>);
            break;
        case 2:
            round_trip<last_database::LastDatabases>(bytes, last_database::parse_last_databases,
                                                     json_text<last_database::LastDatabases>);
            break;
        case 3:
            round_trip<ui::app_state::Preferences>(
                bytes, ui::app_state::parse_preferences,
                [](const auto& p) { return ui::app_state::serialize(p); });
            break;
        case 6:
            round_trip<storage::SidebarState>(
                bytes,
                [](std::string_view text) -> std::expected<storage::SidebarState, std::string> {
                    auto document = storage::parse_json_keeping_duplicates(text);
                    if (!document) return std::unexpected(document.error());
                    return storage::read_sidebar_state_json(*document);
                },
                json_text<storage::SidebarState>);
            break;
        case 4:
            round_trip<std::vector<library::SavedQuery>>(bytes,
                                                         list_reader(library::favorite_from_json),
                                                         list_writer(library::favorite_to_json));
            break;
        case 5:
            round_trip<std::vector<library::HistoryEntry>>(
                bytes, list_reader(library::history_entry_from_json),
                list_writer(library::history_entry_to_json));
            break;
    }
    return 0;
}
