#pragma once

// A key tab's state as its parts read it, with no widget in it: what is loaded, and for each
// part (header, string page, collection toolbar, detail pane) the view it is drawn from.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "db/redis/kv_driver.h"
#include "ui/redis/key_tab/key_rows.h"
#include "ui/redis/key_tab/value_text.h"

namespace velmo::ui::redis::key_tab {

// Bytes of a string value read at most.
inline constexpr std::uint64_t kStringPreviewLimit = 1'048'576;
inline constexpr std::uint64_t kScanCount = 500;
inline constexpr std::uint64_t kPageSize = 300;

enum class KeyStatus : std::uint8_t { Loading, Missing, Failed, Loaded };

// What the key's length counts ("bytes", "fields", …) in the active language.
std::optional<std::string> unit_of(const db::redis::KeyType& type);

struct ValueState {
    enum class Kind : std::uint8_t { None, Unsupported, String, Hash, Set, ZSet, List, Stream };
    Kind kind = Kind::None;
    // String
    ValueViewMode mode = ValueViewMode::Text;
    std::optional<std::string> value;
    bool utf8 = true;  // of the loaded bytes
    std::uint64_t total = 0;
    // Hash, Set
    bool started = false;
    std::uint64_t cursor = 0;
    std::unordered_set<std::string> seen;
    // ZSet, List
    bool descending = false;
    std::uint64_t offset = 0;
    // Stream
    bool groups = false;
    bool all_loaded = false;
    std::optional<std::string> last_id;
};

// The title line, chips and notices above the value.
struct HeaderView {
    const std::string* key = nullptr;
    const db::redis::KeyDetails* details = nullptr;  // none while loading
    bool read_only = false;
    bool renaming = false;
    bool rename_running = false;
    bool editing_ttl = false;
    QString ttl;  // "Never expires", "5s", …
    const std::optional<std::string>* error_notice = nullptr;
    const std::optional<std::string>* commit_error = nullptr;
};

// The string page: the view mode and whether the shown value may be edited.
struct StringView {
    ValueViewMode mode = ValueViewMode::Text;
    bool loaded = false;
    std::optional<std::string> refusal;  // why the key may not be edited
    bool editable = false;
    // The value's whole size when only its first bytes are shown.
    std::optional<std::uint64_t> cut_total;
};
StringView string_view(const ValueState& value, std::optional<std::string> refusal);

// The collection toolbar and the load-more bar under the grid.
struct ToolbarView {
    ValueState::Kind kind = ValueState::Kind::None;
    bool descending = false;
    bool groups = false;
    std::uint64_t shown = 0;  // rows in the grid
    // Lists and sorted sets: the page's range with its staged rows counted, and where it may go.
    std::string range;
    bool previous = false;
    bool next = false;
    std::optional<std::string> refusal;
    bool has_selection = false;
    bool selection_deleted = false;  // the selected row is marked for deletion
    bool more = false;               // another page may follow
    bool page_in_flight = false;
};
ToolbarView toolbar_view(const ValueState& value, const std::vector<KeyRow>& rows,
                         std::optional<std::uint64_t> length, bool page_in_flight,
                         std::optional<std::string> refusal, std::optional<int> selected,
                         bool more);

// The detail pane: a hint without a chosen row, else the row's value.
struct DetailView {
    bool filled = false;
    std::string noun;   // what the hint asks to choose ("fields", "members", …)
    std::string title;  // the chosen row's name
    ValueViewMode mode = ValueViewMode::Text;
    bool may_edit = false;
    std::optional<std::string> refusal;
};

}  // namespace velmo::ui::redis::key_tab
