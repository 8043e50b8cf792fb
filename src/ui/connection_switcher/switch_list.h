#pragma once

// The switcher's list state without a window: which items of each section match the search, which
// row is selected, and what Enter chooses.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/connection_switcher/switcher_model.h"

namespace velmo::ui::connection_switcher {

// A row counts within its section's matching rows.
struct RowPosition {
    std::size_t section = 0;
    std::size_t row = 0;
    bool operator==(const RowPosition&) const = default;
};

struct SwitchChoice {
    std::size_t section = 0;
    std::string value;
    bool current = false;
    bool operator==(const SwitchChoice&) const = default;
};

class SwitchList {
  public:
    // Every item matches; the selection is the first current row, else the first row.
    explicit SwitchList(std::vector<SwitchSection> sections);

    // Keeps the items whose label holds the trimmed query's characters in order (ignoring case),
    // in the model's order; the selection moves to the first matching row.
    void search(std::string_view query);

    const std::vector<SwitchSection>& sections() const { return sections_; }
    // One list of item indices per section, ascending.
    const std::vector<std::vector<std::size_t>>& matches() const { return matches_; }

    // Sections the list shows: one per section, at least one.
    std::size_t section_count() const;
    std::size_t row_count(std::size_t section) const;
    // True when no row matches anywhere ("No matching databases").
    bool empty() const;
    // Null when the position or the index found there is out of range.
    const SwitchItem* item_at(RowPosition position) const;
    // The header text, or nothing: no title, no matching rows or no such section.
    std::optional<std::string> section_title(std::size_t section) const;

    std::optional<RowPosition> selected() const { return selected_; }
    void set_selected(std::optional<RowPosition> position);
    // Up (-1) and Down (+1) across the matching rows of all sections; stops at the ends.
    void move_selection(int delta);

    // What Enter picks; nothing without a selection or with one out of range.
    std::optional<SwitchChoice> confirm() const;

    static std::optional<RowPosition> initial_selection(const std::vector<SwitchSection>& sections);

  private:
    std::vector<RowPosition> visible_rows() const;

    std::vector<SwitchSection> sections_;
    std::vector<std::vector<std::size_t>> matches_;
    std::optional<RowPosition> selected_;
};

// The text with Unicode white space removed from both ends.
std::string trim_unicode_space(std::string_view text);

}  // namespace velmo::ui::connection_switcher
