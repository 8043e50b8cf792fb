/*
 * Derives what a key tab displays from plain values: the unit of the key's length, the state of
 * the string page and the state of the collection toolbar. The functions keep nothing between
 * calls, so a view must be computed again after its inputs change.
 */
#include "ui/redis/key_tab/key_state.h"

#include <algorithm>

#include "lib/i18n.h"

namespace velmo::ui::redis::key_tab {

using db::redis::KeyType;

std::optional<std::string> unit_of(const KeyType& type) {
    switch (type.kind) {
        case KeyType::Kind::String:
            return lib::i18n::translate("redis.key_tab.unit_bytes");
        case KeyType::Kind::List:
        case KeyType::Kind::ZSet:
            return lib::i18n::translate("redis.key_tab.unit_elements");
        case KeyType::Kind::Set:
            return lib::i18n::translate("redis.key_tab.unit_members");
        case KeyType::Kind::Hash:
            return lib::i18n::translate("redis.key_tab.unit_fields");
        case KeyType::Kind::Stream:
            return lib::i18n::translate("redis.key_tab.unit_entries");
        case KeyType::Kind::Other:
            break;
    }
    return std::nullopt;
}

StringView string_view(const ValueState& value, std::optional<std::string> refusal) {
    StringView view;
    view.mode = value.mode;
    view.loaded = value.value.has_value();
    // The refusal is tested here, before the next line moves it into the view.
    view.editable = view.loaded && value.mode != ValueViewMode::Hex && !refusal;
    view.refusal = std::move(refusal);
    // With 1,048,576 bytes loaded of 3,000,000, cut_total becomes 3,000,000; a value loaded whole
    // leaves it empty.
    if (view.loaded && value.value->size() < value.total) view.cut_total = value.total;
    return view;
}

ToolbarView toolbar_view(const ValueState& value, const std::vector<KeyRow>& rows,
                         std::optional<std::uint64_t> length, bool page_in_flight,
                         std::optional<std::string> refusal, std::optional<int> selected,
                         bool more) {
    using Kind = ValueState::Kind;
    ToolbarView view;
    view.kind = value.kind;
    view.descending = value.descending;
    view.groups = value.groups;
    view.shown = rows.size();
    view.page_in_flight = page_in_flight;
    if (value.kind == Kind::ZSet || value.kind == Kind::List) {
        // Staged new rows are shown on the page, so they count in its range and in the total.
        const auto staged_rows = static_cast<std::uint64_t>(
            std::count_if(rows.begin(), rows.end(), [](const KeyRow& row) { return row.pending; }));
        // Staged rows raise both sides of the test for a next page. At offset 600 with 100 loaded
        // and 2 staged rows and a length of 700, 702 < 702 is false, so there is no next page.
        // With no known length the total is the staged rows alone, and next stays false.
        const auto total = length.value_or(0) + staged_rows;
        view.range = page_range_summary(value.offset, view.shown, total);
        view.previous = value.offset > 0 && !page_in_flight;
        view.next = value.offset + view.shown < total && !page_in_flight;
    }
    view.refusal = std::move(refusal);
    view.has_selection = selected.has_value();
    // A selection beyond the rows at hand is not looked up and does not count as deleted.
    if (selected && static_cast<std::size_t>(*selected) < rows.size())
        view.selection_deleted =
            rows[static_cast<std::size_t>(*selected)].state == RowState::Deleted;
    view.more = more;
    return view;
}

}  // namespace velmo::ui::redis::key_tab
