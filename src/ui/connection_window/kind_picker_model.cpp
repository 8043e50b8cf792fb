/*
 * Answers what the picker shows and does from three pieces of state: the folded query, the
 * detected address and the highlighted kind. A new search text sets the first two and may move the
 * highlight; the list itself is never stored but filtered afresh on each call. The flat list and
 * the rows both come from the visible groups, so all of them agree on order. A detected address
 * switches the filter off and takes precedence over the highlight in the confirm event and the
 * footer.
 */
#include "ui/connection_window/kind_picker_model.h"

#include <algorithm>

#include "lib/fuzzy/search_fold.h"
#include "lib/i18n.h"
#include "storage/text_trim.h"
#include "ui/connection_window/kind_catalogue.h"

namespace velmo::ui::connection_window {
namespace {

using storage::DbKind;

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

KindPickerModel::KindPickerModel(AddressParser parse_address)
    : parse_address_(std::move(parse_address)) {}

bool KindPickerModel::passes(DbKind kind) const {
    if (detected_ || query_.empty()) return true;
    // The query is already folded, so the label must be folded too. Aliases are compared as they
    // stand and match only if stored in folded form.
    if (contains(lib::search_fold(kind_entry(kind).label), query_)) return true;
    // The alias must contain the query, not the query the alias.
    const auto aliases = kind_aliases(kind);
    return std::any_of(aliases.begin(), aliases.end(),
                       [this](std::string_view alias) { return contains(alias, query_); });
}

std::vector<VisibleGroup> KindPickerModel::visible_groups() const {
    std::vector<VisibleGroup> groups;
    for (const auto& group : KIND_GROUPS) {
        VisibleGroup visible{group.title_key, {}};
        for (const auto& entry : group.kinds)
            if (passes(entry.kind)) visible.kinds.push_back(entry.kind);
        // A group without a match is dropped, so no title stands alone and no caller meets an
        // empty group.
        if (!visible.kinds.empty()) groups.push_back(std::move(visible));
    }
    return groups;
}

std::vector<DbKind> KindPickerModel::flat_kinds() const {
    std::vector<DbKind> flat;
    for (const auto& group : visible_groups())
        flat.insert(flat.end(), group.kinds.begin(), group.kinds.end());
    return flat;
}

std::vector<std::vector<DbKind>> KindPickerModel::rows() const {
    std::vector<std::vector<DbKind>> rows;
    // A row never spans two groups: six kinds in one group give a row of four and a row of two,
    // the last cut at the group's end.
    for (const auto& group : visible_groups())
        for (std::size_t i = 0; i < group.kinds.size(); i += kKindsPerRow)
            rows.emplace_back(group.kinds.begin() + static_cast<std::ptrdiff_t>(i),
                              group.kinds.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                        i + kKindsPerRow, group.kinds.size())));
    return rows;
}

void KindPickerModel::on_search_changed(std::string_view text) {
    const std::string_view trimmed = storage::trim_white_space(text);
    query_ = lib::search_fold(trimmed);
    // Cleared first, because an empty text or an absent parser would otherwise leave the previous
    // address in force.
    detected_.reset();
    // The parser's message is not shown: a text that is no address simply detects nothing.
    if (!trimmed.empty() && parse_address_) detected_ = parse_address_(trimmed);
    if (detected_) {
        selected_ = detected_->kind;
        return;
    }
    if (query_.empty()) return;  // an emptied field keeps the highlight
    const auto flat = flat_kinds();
    // A highlight that still passes the filter stays; otherwise the first match takes it, or
    // nothing when there is no match.
    if (!selected_ || std::find(flat.begin(), flat.end(), *selected_) == flat.end())
        selected_ = flat.empty() ? std::nullopt : std::optional<DbKind>(flat.front());
}

void KindPickerModel::move_selection(int delta) {
    const auto flat = flat_kinds();
    if (flat.empty()) {
        selected_.reset();
        return;
    }
    const auto it = selected_ ? std::find(flat.begin(), flat.end(), *selected_) : flat.end();
    // With no highlight in the list, the first key press only lands on the first kind, whatever
    // the delta.
    if (it == flat.end()) {
        selected_ = flat.front();
        return;
    }
    // Clamped, not wrapped: one step past the last kind stays on it.
    const auto index = std::clamp<std::ptrdiff_t>((it - flat.begin()) + delta, 0,
                                                  static_cast<std::ptrdiff_t>(flat.size()) - 1);
    selected_ = flat[static_cast<std::size_t>(index)];
}

void KindPickerModel::move_selection_by_row(int delta) {
    const auto all_rows = rows();
    if (selected_) {
        for (std::size_t r = 0; r < all_rows.size(); ++r) {
            const auto& row = all_rows[r];
            const auto it = std::find(row.begin(), row.end(), *selected_);
            if (it == row.end()) continue;
            const auto column = static_cast<std::size_t>(it - row.begin());
            const auto target = static_cast<std::size_t>(
                std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(r) + delta, 0,
                                           static_cast<std::ptrdiff_t>(all_rows.size()) - 1));
            const auto& to = all_rows[target];
            // The column is kept where the target row is long enough: from the fourth card down to
            // a row of two, min(3, 1) lands on its second. Rows are never empty, so size() - 1
            // cannot underflow.
            selected_ = to[std::min(column, to.size() - 1)];
            return;
        }
    }
    const auto flat = flat_kinds();
    selected_ = flat.empty() ? std::nullopt : std::optional<DbKind>(flat.front());
}

std::optional<KindPickerEvent> KindPickerModel::confirm() const {
    // The address wins even if the arrow keys have moved the highlight since it was detected.
    if (detected_)
        return KindPickerEvent{KindPickerEvent::Type::UseAddress, detected_->kind, detected_};
    if (!selected_) return std::nullopt;
    const auto flat = flat_kinds();
    // Enter must not choose a kind the list does not show.
    if (std::find(flat.begin(), flat.end(), *selected_) == flat.end()) return std::nullopt;
    return KindPickerEvent{KindPickerEvent::Type::Chosen, *selected_, std::nullopt};
}

std::string KindPickerModel::footer_line() const {
    if (detected_)
        return lib::i18n::t("connection.connection_window.url_detected",
                            {{"summary", detected_->summary}});
    if (!selected_) return {};
    const KindEntry& entry = kind_entry(*selected_);
    const std::string hint =
        entry.port
            ? lib::i18n::t("connection.connection_window.hint_server", {{"port", *entry.port}})
            : lib::i18n::t("connection.connection_window.local_db_file");
    return std::string(entry.label) + " · " + hint;
}

}  // namespace velmo::ui::connection_window
