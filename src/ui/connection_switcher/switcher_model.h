#pragma once

// What an owner hands the connection switcher: sections of databases or schemas, an optional
// create entry, an optional error line and the callback for a chosen entry. The panel knows
// nothing of what the entries are.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace velmo::ui::connection_switcher {

struct SwitchItem {
    std::string value;  // what the select callback receives
    std::string label;  // shown and searched
    std::optional<std::string> detail;
    bool current = false;

    // The label is a copy of the value; no detail.
    SwitchItem(std::string value, bool current);
    SwitchItem with_detail(std::string text) &&;
};

struct SwitchSection {
    std::vector<SwitchItem> items;
    std::optional<std::string> title;  // no title: no header
};

// Callbacks receive the window the switcher was opened in.
using SelectCallback =
    std::function<void(std::uint64_t section, std::string value, QWidget* window)>;
using CreateCallback = std::function<void(QWidget* window)>;

struct SwitchCreateEntry {
    std::string label;
    CreateCallback on_create;
    bool disabled = false;

    // An enabled entry.
    SwitchCreateEntry(std::string label, CreateCallback on_create);
};

struct SwitcherModel {
    std::vector<SwitchSection> sections;
    std::optional<SwitchCreateEntry> create;
    std::optional<std::string> error;
    SelectCallback on_select;
};

// The connection card's laid-out width in px, written by the card and read by the panel.
using CardWidth = std::shared_ptr<double>;
inline CardWidth make_card_width() {
    return std::make_shared<double>(0.0);
}

// The panel's width: 15 rem, or the card's width less 14 px when that is larger.
int switcher_width_px(double rem_px, double card_width_px);

}  // namespace velmo::ui::connection_switcher
