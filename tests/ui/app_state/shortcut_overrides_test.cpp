/*
 * Follows a shortcut from key press to stored override: keystrokes become canonical text, texts
 * become labels, and ShortcutRecorder turns a press or a reset into a new override map. The
 * recorder gets the current overrides and a check with each such call and returns the whole
 * changed map, or nullopt when there is nothing to store. What a nullopt meant has to be read from
 * problem() and recording() afterwards.
 */
#include "ui/app_state/shortcut_overrides.h"

#include <gtest/gtest.h>

namespace velmo::ui::app_state {
namespace {

// query.execute has two defaults, and its label shows the first one. In the texts expected below,
// `secondary` comes out as ctrl.
const std::vector<ConfigurableCommand> kTable = {
    {"query.execute", {"secondary-enter", "f5"}},
    {"editor.format", {"secondary-shift-f"}},
};

TEST(ShortcutOverrides, KeystrokeTextsCanonicalAndDisplayForms) {
    // The flags after the key are ctrl, alt, shift and win, in that order. The text orders them
    // differently, with win before shift, and lowercases the key.
    EXPECT_EQ(keystroke_text({"E", true, false, true}), "ctrl-shift-e");
    EXPECT_EQ(keystroke_text({"k", true, false, true, true}), "ctrl-win-shift-k");
    // A modifier alone or an empty key is no complete keystroke, so there is no text for it.
    EXPECT_EQ(keystroke_text({"shift", false, false, true}), std::nullopt);
    EXPECT_EQ(keystroke_text({"", true}), std::nullopt);

    struct Case {
        std::string_view text;
        std::optional<std::string> canonical;
        std::string display;
    };
    // The canonical form puts win before shift and the display form shift before win, whatever
    // order was typed: shift-win-x gives win-shift-x and Shift+Win+X. In "ctrl--" the last dash is
    // the key, while "ctrl-" has no key and fails to parse. A text that fails to parse is
    // displayed unchanged. "ctrl-shift" does parse, with shift as its key, although keystroke_text
    // gives nothing for a press of shift.
    const Case cases[] = {
        {"secondary-enter", "ctrl-enter", "Ctrl+Enter"},
        {"shift-ctrl-E", "ctrl-shift-e", "Ctrl+Shift+E"},
        {"win-alt-f12", "alt-win-f12", "Alt+Win+F12"},
        {"shift-win-x", "win-shift-x", "Shift+Win+X"},
        {"ctrl--", "ctrl--", "Ctrl+-"},
        {"f5", "f5", "F5"},
        {"ctrl-", std::nullopt, "ctrl-"},
        {"hyper-k", std::nullopt, "hyper-k"},
        {"ctrl-shift", "ctrl-shift", "Ctrl+Shift"},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_keystroke(c.text), c.canonical) << c.text;
        EXPECT_EQ(display_keystroke(c.text), c.display) << c.text;
    }
}

TEST(ShortcutOverrides, LabelsFollowOverridesThatParse) {
    EXPECT_EQ(shortcut_label("query.execute", {}, kTable), "Ctrl+Enter");
    EXPECT_EQ(shortcut_label("query.execute", {{"query.execute", "alt-r"}}, kTable), "Alt+R");
    // An unreadable override falls back to the default, so the command doesn't lose its label.
    EXPECT_EQ(shortcut_label("query.execute", {{"query.execute", "nonsense-"}}, kTable),
              "Ctrl+Enter");
    EXPECT_EQ(shortcut_label("query.execute", {{"query.execute", "ctrl-win-e"}}, kTable),
              "Ctrl+Enter")
        << "an override with the Windows key is ignored";
    EXPECT_EQ(shortcut_label("not.in.table", {}, kTable), "");
}

TEST(ShortcutOverrides, RecordingStoresRefusesAndCancels) {
    std::optional<std::string> refusal;
    // Captures `refusal` by reference, so setting or clearing that variable changes the answer of
    // the same check between presses.
    const ShortcutCheck check = [&](std::string_view, std::string_view, const ShortcutOverrides&) {
        return refusal;
    };
    ShortcutRecorder recorder;
    const ShortcutOverrides none;

    recorder.start("editor.format");
    EXPECT_EQ(recorder.record_keystroke({"shift", false, false, true}, none, kTable, check),
              std::nullopt);
    EXPECT_TRUE(recorder.recording()) << "a lone modifier keeps recording";

    refusal = "Already used by \"Run\"";
    // A refused press also returns nullopt, but it leaves a problem behind and keeps recording, so
    // another key can be tried.
    EXPECT_EQ(recorder.record_keystroke({"enter", true}, none, kTable, check), std::nullopt);
    EXPECT_EQ(recorder.problem(), (ShortcutProblem{"editor.format", *refusal}));
    EXPECT_TRUE(recorder.recording());

    refusal.reset();
    // The accepted press ends the recording and clears the problem left by the refused one.
    EXPECT_EQ(recorder.record_keystroke({"l", true, true}, none, kTable, check),
              (ShortcutOverrides{{"editor.format", "ctrl-alt-l"}}));
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(recorder.problem(), std::nullopt);

    // The command's own default removes the override instead of storing it.
    const ShortcutOverrides stored = {{"editor.format", "ctrl-alt-l"}, {"query.execute", "f9"}};
    recorder.start("editor.format");
    // Ctrl, shift and f make ctrl-shift-f, the same keystroke as the default secondary-shift-f.
    // The editor.format entry is dropped and the f9 entry of the other command stays.
    EXPECT_EQ(recorder.record_keystroke({"f", true, false, true}, stored, kTable, check),
              (ShortcutOverrides{{"query.execute", "f9"}}));

    recorder.start("query.execute");
    // Escape without modifiers ends the recording and stores nothing; the nullopt tells the caller
    // to leave its map alone.
    EXPECT_EQ(recorder.record_keystroke({"escape"}, stored, kTable, check), std::nullopt);
    EXPECT_FALSE(recorder.recording());
}

TEST(ShortcutOverrides, ResetClearsOnlyItsOwnCommandsProblem) {
    const ShortcutCheck refuse = [](std::string_view, std::string_view, const ShortcutOverrides&) {
        return std::optional<std::string>("Reserved by Windows or the menus");
    };
    const RestoreCheck allow = [](std::string_view, const ShortcutOverrides&) {
        return std::optional<std::string>();
    };
    ShortcutRecorder recorder;
    recorder.start("editor.format");
    (void)recorder.record_keystroke({"f4", false, true}, {}, kTable, refuse);
    ASSERT_TRUE(recorder.problem());

    const ShortcutOverrides stored = {{"editor.format", "alt-l"}, {"query.execute", "f9"}};
    // The result is a new map and `stored` keeps both entries, which is why the next reset still
    // finds query.execute in it.
    EXPECT_EQ(recorder.reset_shortcut("query.execute", stored, allow),
              (ShortcutOverrides{{"editor.format", "alt-l"}}));
    EXPECT_TRUE(recorder.problem()) << "the problem belongs to another command";
    EXPECT_EQ(recorder.reset_shortcut("editor.format", stored, allow),
              (ShortcutOverrides{{"query.execute", "f9"}}));
    EXPECT_FALSE(recorder.problem());

    Preferences p;
    p.shortcuts = stored;
    EXPECT_TRUE(has_override(p, "query.execute"));
    EXPECT_FALSE(has_override(p, "query.explain"));
}

TEST(ShortcutOverrides, RefusedRestoreKeepsTheOverrideAndShowsWhy) {
    const RestoreCheck taken = [](std::string_view, const ShortcutOverrides& overrides) {
        return overrides.contains("query.execute")
                   ? std::optional<std::string>("Already used by \"Run\"")
                   : std::nullopt;
    };
    ShortcutRecorder recorder;
    // query.execute holds the default keystroke of editor.format, so restoring that default would
    // give two commands the same keys.
    const ShortcutOverrides stored = {{"editor.format", "alt-l"},
                                      {"query.execute", "secondary-shift-f"}};
    // No start() came before this: a reset works without a recording under way and reports its
    // refusal through the same problem().
    EXPECT_EQ(recorder.reset_shortcut("editor.format", stored, taken), std::nullopt);
    EXPECT_EQ(recorder.problem(), (ShortcutProblem{"editor.format", "Already used by \"Run\""}));
}

}  // namespace
}  // namespace velmo::ui::app_state
