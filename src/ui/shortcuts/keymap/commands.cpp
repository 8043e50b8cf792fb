/*
 * Holds the table of commands with changeable keys and derives from it, under a given override
 * map, the bindings to install and the verdict on a proposed keystroke. Both read
 * effective_keystrokes, so a check judges the same keys that get bound. Keystrokes are compared in
 * normalised form and contexts by the written form of their predicate. A new keystroke is tested
 * for syntax and modifiers, then against the reserved texts, the other commands and the fixed
 * lists, and the first failure is the answer. The override map is passed in on each call and never
 * stored or changed.
 */
#include "ui/shortcuts/keymap/commands.h"

#include <algorithm>
#include <array>

#include "ui/actions/catalogue.h"
#include "ui/shortcuts/keymap/fixed_bindings.h"

namespace velmo::ui::shortcuts::keymap {
namespace {

namespace a = velmo::ui::actions;
// Spelled as an empty optional, so a binding made from it carries no predicate.
constexpr std::optional<std::string_view> kEverywhere = std::nullopt;
using G = ShortcutGroup;

// Row order matters: bindings are produced in it, and the earliest conflicting row is the one a
// check names. The vector is built once and never changed, so pointers and spans into it stay
// valid while the program runs.
const std::vector<ShortcutCommand>& table() {
    static const std::vector<ShortcutCommand> commands = {
        {"query.execute",
         "prefs.shortcuts.cmd.execute",
         {"secondary-enter", "ctrl-enter"},
         {kEverywhere},
         a::sql_editor::ExecuteSql,
         G::Query},
        {"query.execute_all",
         "prefs.shortcuts.cmd.execute_all",
         {"secondary-shift-enter"},
         {kEverywhere},
         a::sql_editor::ExecuteAllSql,
         G::Query},
        {"query.cancel",
         "prefs.shortcuts.cmd.cancel_query",
         {"secondary-."},
         {kEverywhere, "Input"},
         a::sql_editor::CancelQuery,
         G::Query},
        {"query.format",
         "prefs.shortcuts.cmd.format_sql",
         {"secondary-i"},
         {"QueryTab"},
         a::sql_editor::FormatSql,
         G::Query},
        {"query.explain",
         "prefs.shortcuts.cmd.explain",
         {"secondary-shift-e"},
         {"QueryTab"},
         a::sql_editor::ExplainSql,
         G::Query},
        {"query.explain_analyze",
         "prefs.shortcuts.cmd.explain_analyze",
         {"alt-secondary-shift-e"},
         {"QueryTab"},
         a::sql_editor::ExplainAnalyzeSql,
         G::Query},
        {"data.commit",
         "prefs.shortcuts.cmd.commit",
         {"secondary-s"},
         {kEverywhere},
         a::table_tab::CommitChanges,
         G::Data},
        {"data.discard",
         "prefs.shortcuts.cmd.discard",
         {"secondary-shift-backspace"},
         {kEverywhere},
         a::table_tab::DiscardChanges,
         G::Data},
        // In the table tab only: Format has the same key in the query tab.
        {"data.add_row",
         "prefs.shortcuts.cmd.add_row",
         {"secondary-i"},
         {"TableTab"},
         a::table_tab::AddRow,
         G::Data},
        {"data.duplicate_row",
         "prefs.shortcuts.cmd.duplicate_row",
         {"secondary-d"},
         {kEverywhere},
         a::table_tab::DuplicateRow,
         G::Data},
        {"data.delete_row",
         "prefs.shortcuts.cmd.delete_row",
         {"secondary-backspace"},
         {kEverywhere},
         a::table_tab::DeleteRow,
         G::Data},
        {"data.set_null",
         "prefs.shortcuts.cmd.set_null",
         {"alt-n"},
         {kEverywhere},
         a::sql_editor::SetNull,
         G::Data},
        {"data.toggle_detail",
         "prefs.shortcuts.cmd.toggle_detail",
         {"secondary-shift-d"},
         {kEverywhere},
         a::table_tab::ToggleRowDetail,
         G::Data},
        {"data.toggle_filter",
         "prefs.shortcuts.cmd.toggle_filter",
         {"secondary-f"},
         {kEverywhere, "FilterBar > Input"},
         a::table_tab::ToggleFilter,
         G::Data},
        {"data.refresh",
         "prefs.shortcuts.cmd.refresh",
         {"secondary-r"},
         {kEverywhere},
         a::content_tabs::RefreshTab,
         G::Data},
        {"tabs.new_query",
         "prefs.shortcuts.cmd.new_query_tab",
         {"secondary-t"},
         {kEverywhere},
         a::content_tabs::NewQueryTab,
         G::Tabs},
        {"tabs.close",
         "prefs.shortcuts.cmd.close_tab",
         {"secondary-w"},
         {kEverywhere},
         a::content_tabs::CloseTab,
         G::Tabs},
        {"tabs.next",
         "prefs.shortcuts.cmd.next_tab",
         {"secondary-shift-]"},
         {kEverywhere},
         a::content_tabs::NextTab,
         G::Tabs},
        {"tabs.prev",
         "prefs.shortcuts.cmd.prev_tab",
         {"secondary-shift-["},
         {kEverywhere},
         a::content_tabs::PrevTab,
         G::Tabs},
        {"tabs.back",
         "prefs.shortcuts.cmd.go_back",
         {"secondary-["},
         {kEverywhere},
         a::content_tabs::GoBack,
         G::Tabs},
        {"tabs.forward",
         "prefs.shortcuts.cmd.go_forward",
         {"secondary-]"},
         {kEverywhere},
         a::content_tabs::GoForward,
         G::Tabs},
        {"tabs.split",
         "prefs.shortcuts.cmd.split_query_pane",
         {"secondary-\\"},
         {kEverywhere},
         a::content_tabs::SplitQueryPane,
         G::Tabs},
        {"global.quick_open",
         "prefs.shortcuts.cmd.quick_open",
         {"secondary-p"},
         {kEverywhere},
         a::quick_open::QuickOpenTable,
         G::Global},
        {"global.switch_database",
         "prefs.shortcuts.cmd.switch_database",
         {"secondary-k"},
         {kEverywhere},
         a::quick_open::SwitchDatabase,
         G::Global},
        {"global.focus_sidebar_filter",
         "prefs.shortcuts.cmd.focus_sidebar_filter",
         {"secondary-shift-f"},
         {kEverywhere},
         a::workspace::FocusSidebarFilter,
         G::Global},
        {"global.show_connections",
         "prefs.shortcuts.cmd.show_connections",
         {"secondary-shift-n"},
         {kEverywhere},
         a::app::ShowConnections,
         G::Global},
        {"global.add_connection",
         "prefs.shortcuts.cmd.add_connection",
         {"secondary-shift-k"},
         {kEverywhere},
         a::connection_host::AddConnection,
         G::Global},
        {"global.toggle_console",
         "prefs.shortcuts.cmd.toggle_console",
         {"secondary-shift-c"},
         {kEverywhere},
         a::workspace::ToggleConsole,
         G::Global},
        {"global.toggle_sidebar",
         "prefs.shortcuts.cmd.toggle_sidebar",
         {"ctrl-b"},
         {kEverywhere},
         a::workspace::ToggleSidebar,
         G::Global},
    };
    return commands;
}

// The size is written out: an extra text fails to compile, while a missing one would leave an
// empty text at the end.
constexpr std::array<std::string_view, 17> kReserved = {
    "secondary-q", "secondary-,",       "secondary-c", "secondary-v", "secondary-x", "secondary-a",
    "secondary-z", "secondary-shift-z", "secondary-1", "secondary-2", "secondary-3", "secondary-4",
    "secondary-5", "secondary-6",       "secondary-7", "secondary-8", "secondary-9",
};
// Checked together with the list above, with no test of the platform.
constexpr std::array<std::string_view, 2> kReservedWindows = {"ctrl-y", "alt-f4"};

// Contexts compare by their predicate's written form; none is a context of its own.
std::optional<std::string> context_key(std::optional<std::string_view> context) {
    // Parsing first makes spacing irrelevant: "FilterBar>Input" and "FilterBar > Input" both give
    // "FilterBar > Input". A text that does not parse stands for itself.
    if (!context) return std::nullopt;
    auto predicate = ContextPredicate::parse(*context);
    return predicate ? predicate->text() : std::string(*context);
}

// Tests equality, not nesting: no context equals only no context, and "Input" does not equal
// "FilterBar > Input".
bool shares_context(const ShortcutCommand& command, std::optional<std::string_view> context) {
    const auto key = context_key(context);
    return std::any_of(command.contexts.begin(), command.contexts.end(),
                       [&](const auto& own) { return context_key(own) == key; });
}

}  // namespace

// The test is symmetric. Format in "QueryTab" and add row in "TableTab" do not meet, which is why
// both can default to secondary-i; toggle detail is bound everywhere and so meets both.
bool contexts_meet(const ShortcutCommand& a, const ShortcutCommand& b) {
    // A command bound everywhere is reachable inside every context of the other.
    const auto everywhere = [](const ShortcutCommand& c) {
        return std::any_of(c.contexts.begin(), c.contexts.end(),
                           [](const auto& context) { return !context.has_value(); });
    };
    if (everywhere(a) || everywhere(b)) return true;
    return std::any_of(b.contexts.begin(), b.contexts.end(),
                       [&](const auto& context) { return shares_context(a, context); });
}

namespace {

bool function_key_alone_allowed(std::string_view key) {
    // At most three characters means at most two digits, so the number below cannot overflow.
    if (key.size() < 2 || key.size() > 3 || key[0] != 'f') return false;
    int number = 0;
    for (const char c : key.substr(1)) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    // "f12" gives 1 * 10 + 2 = 12 and passes; "f13" is out of range, "f0" gives 0, and "f05" is
    // refused for its leading zero.
    return number >= 1 && number <= 12 && key[1] != '0';
}

// Expects text that is already canonical, since only the reserved side is normalised here. A
// reserved text that did not parse would normalise to none and match nothing.
bool is_reserved(const std::string& canonical) {
    const auto matches = [&](std::string_view text) {
        return normalize_keystroke(text) == canonical;
    };
    return std::any_of(kReserved.begin(), kReserved.end(), matches) ||
           std::any_of(kReservedWindows.begin(), kReservedWindows.end(), matches);
}

// The first binding other than the command's own that `canonical` already has in one of the
// command's contexts: other commands in table order, then the fixed lists.
ShortcutCheck first_conflict(const ShortcutCommand& command, const std::string& canonical,
                             const ShortcutOverrides& overrides) {
    // Other commands count with their effective keys, not their defaults: once new_query has a
    // valid override, its default secondary-t no longer blocks anyone. The command itself is
    // skipped, so recording the key it already has is no conflict.
    for (const auto& other : table()) {
        if (other.id == command.id || !contexts_meet(command, other)) continue;
        for (const auto& keys : effective_keystrokes(other, overrides))
            if (normalize_keystroke(keys) == canonical)
                return ShortcutCheck::used_by(std::string(other.id), std::string(other.action));
    }
    // Runs second, so a configurable command is named when both hold the key. A fixed binding
    // counts only when its context equals one of the command's; being bound everywhere does not
    // widen the match here as it does in contexts_meet.
    for (const auto& spec : all_fixed_key_specs()) {
        if (shares_context(command, spec.context) && normalize_keystroke(spec.keys) == canonical)
            return ShortcutCheck::used_by({}, std::string(spec.action));
    }
    return ShortcutCheck::accepted_check();
}

}  // namespace

std::span<const ShortcutCommand> shortcut_commands() {
    return table();
}

const ShortcutCommand* find_shortcut_command(std::string_view id) {
    const auto& commands = table();
    const auto it = std::find_if(commands.begin(), commands.end(),
                                 [&](const ShortcutCommand& c) { return c.id == id; });
    // Points into the static table, so callers may keep it but do not own it; null means an
    // unknown id.
    return it == commands.end() ? nullptr : &*it;
}

std::string_view group_label_key(ShortcutGroup group) {
    switch (group) {
        case ShortcutGroup::Query:
            return "prefs.shortcuts.category.query";
        case ShortcutGroup::Data:
            return "prefs.shortcuts.category.data";
        case ShortcutGroup::Tabs:
            return "prefs.shortcuts.category.tabs";
        case ShortcutGroup::Global:
            return "prefs.shortcuts.category.global";
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new group has no label.
    return {};
}

std::span<const std::string_view> reserved_shortcuts() {
    return kReserved;
}
std::span<const std::string_view> reserved_shortcuts_windows() {
    return kReservedWindows;
}

std::vector<std::string> effective_keystrokes(const ShortcutCommand& command,
                                              const ShortcutOverrides& overrides) {
    return effective_keystrokes(
        command.id, std::vector<std::string>(command.defaults.begin(), command.defaults.end()),
        overrides);
}

std::vector<std::string> effective_keystrokes(std::string_view command_id,
                                              std::vector<std::string> defaults,
                                              const ShortcutOverrides& overrides) {
    std::vector<std::string> candidates;
    const auto entry = overrides.find(std::string(command_id));
    // No entry and an entry that does not parse both end as none, so they take the same path to
    // the defaults.
    const auto parsed = entry == overrides.end() ? std::nullopt : parse_keystroke(entry->second);
    if (parsed && !parsed->platform) {
        // One override replaces the whole default list: query.execute has two default keystrokes
        // but only one once overridden.
        candidates.push_back(entry->second);
    } else {
        candidates = std::move(defaults);
    }
    std::vector<std::string> out;
    std::vector<std::optional<std::string>> seen;
    for (auto& keys : candidates) {
        // Normalise before the text is moved into the result. Should "secondary-enter" and
        // "ctrl-enter" normalise alike, only the first stays, in its original spelling, and the
        // key is not bound twice. Texts that do not parse all compare as none, so just the first
        // of them would remain.
        auto canonical = normalize_keystroke(keys);
        if (std::find(seen.begin(), seen.end(), canonical) != seen.end()) continue;
        seen.push_back(std::move(canonical));
        out.push_back(std::move(keys));
    }
    return out;
}

// Keystrokes multiply with contexts: query.cancel has one default key and two contexts, which
// makes two bindings. Overrides cannot trigger the abort in binding_with_context, because
// effective_keystrokes lets through only those that parse; a malformed default in the table would.
std::vector<Binding> bind_configurable_commands(const ShortcutOverrides& overrides) {
    std::vector<Binding> out;
    for (const auto& command : table())
        for (const auto& keys : effective_keystrokes(command, overrides))
            for (const auto& context : command.contexts)
                out.push_back(binding_with_context(keys, command.action, context));
    return out;
}

std::vector<std::pair<std::string, std::string>> ignored_overrides(
    const ShortcutOverrides& overrides) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [id, text] : overrides) {
        const auto parsed = parse_keystroke(text);
        // Apart from the unknown id, this is the condition under which effective_keystrokes falls
        // back to the defaults. Change the two together, or an override could be reported as
        // ignored while it is in use.
        if (!find_shortcut_command(id) || !parsed || parsed->platform) out.emplace_back(id, text);
    }
    return out;
}

ShortcutCheck check_new_shortcut(std::string_view command_id, std::string_view keystroke,
                                 const ShortcutOverrides& overrides) {
    const auto parsed = parse_keystroke(keystroke);
    // Text that does not parse gets the same answer as a key without a modifier; there is no
    // separate kind for it.
    if (!parsed) return ShortcutCheck::needs_modifier();
    // Shift does not count as a modifier here, so Shift with a letter is refused, while F5 passes
    // with or without one.
    if (!function_key_alone_allowed(parsed->key) && !parsed->control && !parsed->alt &&
        !parsed->platform)
        return ShortcutCheck::needs_modifier();
    // Must follow the modifier test, which accepts the Windows key: such a keystroke is then
    // answered as reserved, not as lacking a modifier. This also keeps recorded keys in line with
    // effective_keystrokes, which discards overrides that use it.
    if (parsed->platform) return ShortcutCheck::reserved();
    const std::string canonical = canonical_text(*parsed);
    if (is_reserved(canonical)) return ShortcutCheck::reserved();
    const auto* command = find_shortcut_command(command_id);
    // An unknown id has no contexts to compare, so it is accepted once the modifier and reserved
    // tests have passed.
    if (!command) return ShortcutCheck::accepted_check();
    return first_conflict(*command, canonical, overrides);
}

// The command's own override need not be removed from the map first, because first_conflict never
// looks at the command being checked. Only conflicts are tested, not modifiers or reserved texts.
// If data.commit was overridden to secondary-shift-e, restoring query.explain reports data.commit,
// which is bound everywhere.
ShortcutCheck check_restore_default(std::string_view command_id,
                                    const ShortcutOverrides& overrides) {
    const auto* command = find_shortcut_command(command_id);
    if (!command) return ShortcutCheck::accepted_check();
    for (const auto keys : command->defaults) {
        const auto canonical = normalize_keystroke(keys);
        // A default without a canonical form cannot be compared, so it is passed over.
        if (!canonical) continue;
        auto check = first_conflict(*command, *canonical, overrides);
        // One taken default is enough to refuse, since restoring brings all of them back at once.
        if (!check.accepted()) return check;
    }
    return ShortcutCheck::accepted_check();
}

}  // namespace velmo::ui::shortcuts::keymap
