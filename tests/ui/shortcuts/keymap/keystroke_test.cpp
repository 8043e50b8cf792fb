/*
 * Checks how shortcut texts and context predicates are read. A keystroke text is parsed into
 * modifiers and a key, then written back in two forms: a canonical text for comparing and a label
 * for showing. A predicate is parsed into context names and matched against a stack that runs from
 * the outermost to the innermost context.
 */
#include "ui/shortcuts/keymap/keystroke.h"

#include <gtest/gtest.h>

#include "ui/shortcuts/keymap/context_predicate.h"

namespace velmo::ui::shortcuts::keymap {
namespace {

TEST(Keystroke, CanonicalTextsAndLabels) {
    // An empty canonical value means that the text does not parse; the label must then equal the
    // input, byte for byte.
    struct Case {
        std::string_view text;
        std::optional<std::string> canonical;
        std::string label;
    };
    // The dash is both separator and key, which gives the hardest rows. "secondary--" is Ctrl with
    // the minus key and "-" is that key alone, but "--" has an empty modifier and fails. "ctrl-"
    // fails for lack of a key, while "ctrl-shift" parses with shift in the place of the key. The
    // fn modifier stays in the canonical text but is left out of the label.
    const Case cases[] = {
        {"secondary-enter", "ctrl-enter", "Ctrl+Enter"},
        {"ctrl-enter", "ctrl-enter", "Ctrl+Enter"},
        {"alt-secondary-shift-e", "ctrl-alt-shift-e", "Ctrl+Alt+Shift+E"},
        // The canonical text puts win- before shift-, the label puts Shift before Win.
        {"shift-win-x", "win-shift-x", "Shift+Win+X"},
        {"fn-f5", "fn-f5", "F5"},
        {"secondary--", "ctrl--", "Ctrl+-"},
        {"-", "-", "-"},
        {"secondary-\\", "ctrl-\\", "Ctrl+\\"},
        {"secondary-.", "ctrl-.", "Ctrl+."},
        {"shift-Ctrl-E", "ctrl-shift-e", "Ctrl+Shift+E"},
        {"escape", "escape", "Esc"},
        {"pageup", "pageup", "Page Up"},
        {"tab", "tab", "Tab"},
        {"alt-secondary-up", "ctrl-alt-up", "Ctrl+Alt+Up"},
        {"ctrl-shift", "ctrl-shift", "Ctrl+Shift"},
        // Texts that do not parse are shown as written.
        {"", std::nullopt, ""},
        {"  ", std::nullopt, "  "},
        {" secondary-s", std::nullopt, " secondary-s"},
        {"secondary-s ", std::nullopt, "secondary-s "},
        {"ctrl k", std::nullopt, "ctrl k"},
        {"ctrl-\xC2\xA0k", std::nullopt, "ctrl-\xC2\xA0k"},          // no-break space
        {"ctrl-\xE3\x80\x80k", std::nullopt, "ctrl-\xE3\x80\x80k"},  // ideographic space
        {"ctrl-\tk", std::nullopt, "ctrl-\tk"},
        {"hyper-k", std::nullopt, "hyper-k"},
        {"ctrl-", std::nullopt, "ctrl-"},
        {"--", std::nullopt, "--"},
        {"ctrl--k", std::nullopt, "ctrl--k"},
        {"\xFF-k", std::nullopt, "\xFF-k"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_keystroke(c.text), c.canonical) << '"' << c.text << '"';
        EXPECT_EQ(display_keystroke(c.text), c.label) << '"' << c.text << '"';
    }
    // Neither the order of modifiers nor the choice between "secondary" and "ctrl" makes two
    // keystrokes different.
    EXPECT_TRUE(same_keystroke("secondary-shift-enter", "shift-ctrl-enter"));
    EXPECT_FALSE(same_keystroke("secondary-enter", "alt-enter"));
}

TEST(ContextPredicate, NestedNamesMatchInnermostAndEnclosing) {
    const auto nested = ContextPredicate::parse("FilterBar > Input");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->text(), "FilterBar > Input");
    // Spaces around ">" carry no meaning: both spellings parse to equal predicates.
    EXPECT_EQ(ContextPredicate::parse("FilterBar>Input"), nested);

    using Stack = std::vector<std::string>;
    struct Case {
        Stack contexts;
        bool matches;
    };
    // The last name must be the innermost context, and the first may lie anywhere outside it. So
    // DataGrid between FilterBar and Input does no harm, but DataGrid inside Input prevents the
    // match.
    const Case cases[] = {
        {{"FilterBar", "Input"}, true},
        {{"Welcome", "FilterBar", "DataGrid", "Input"}, true},
        {{"Input"}, false},
        {{"Input", "FilterBar"}, false},
        {{"FilterBar", "Input", "DataGrid"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& n : c.contexts) shown += n + " ";
        EXPECT_EQ(nested->matches(c.contexts), c.matches) << shown;
    }
    EXPECT_TRUE(ContextPredicate::parse("DataGrid")->matches(Stack{"Welcome", "DataGrid"}));

    // Each side of ">" needs a name, and a name may not hold a space or a hyphen or begin with a
    // digit.
    for (const std::string_view bad :
         {"", " ", ">", "FilterBar >", "> Input", "Data Grid", "data-grid", "1Grid"})
        EXPECT_FALSE(ContextPredicate::parse(bad)) << '"' << bad << '"';
}

}  // namespace
}  // namespace velmo::ui::shortcuts::keymap
