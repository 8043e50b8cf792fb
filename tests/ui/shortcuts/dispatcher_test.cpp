/*
 * Follows a key press from Qt event to action. A press is turned into candidate keystrokes, these
 * are matched against bindings in the key contexts from the focused widget outwards, and the
 * matching action runs on a handler found along that path or registered for the whole application.
 * The fixture builds a small window for this and records which actions ran. The keymap and the
 * application handlers are shared by the process, so tests that change them put them back. The
 * recorder test at the end covers how new shortcuts are accepted or refused.
 */
#include "ui/shortcuts/dispatcher.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "support/qt_application.h"
#include "ui/actions/action.h"
#include "ui/actions/catalogue.h"
#include "ui/shortcuts/installation.h"
#include "ui/shortcuts/shortcut_check_text.h"
#include "ui/shortcuts/shortcuts.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::shortcuts {
namespace {

namespace a = velmo::ui::actions;

// Keeps the order, so the comparisons also fix the order in which a press offers its candidates.
std::vector<std::string> canonical(const std::vector<keymap::Keystroke>& strokes) {
    std::vector<std::string> out;
    for (const auto& s : strokes) out.push_back(keymap::canonical_text(s));
    return out;
}

TEST(KeyEvents, PressesBecomeKeystrokes) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> strokes;
    };
    // An empty list means the press cannot trigger a binding, as with Shift or Ctrl pressed alone.
    // The keypad flag is dropped, so both Enter keys match the same binding, and Backtab is turned
    // back into Tab with Shift.
    const Case cases[] = {
        {Qt::Key_S, Qt::ControlModifier, {"ctrl-s"}},
        {Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, {"ctrl-shift-enter"}},
        {Qt::Key_Enter, Qt::KeypadModifier, {"enter"}},
        // The layout reports the shifted symbol; bindings name the key with Shift, or the symbol.
        {Qt::Key_BraceLeft,
         Qt::ControlModifier | Qt::ShiftModifier,
         {"ctrl-shift-[", "ctrl-{", "ctrl-shift-{"}},
        {Qt::Key_Plus,
         Qt::ControlModifier | Qt::ShiftModifier,
         {"ctrl-shift-=", "ctrl-+", "ctrl-shift-+"}},
        {Qt::Key_Minus, Qt::ControlModifier, {"ctrl--"}},
        {Qt::Key_Backslash, Qt::ControlModifier, {"ctrl-\\"}},
        {Qt::Key_F5, Qt::NoModifier, {"f5"}},
        {Qt::Key_Up, Qt::AltModifier | Qt::MetaModifier, {"alt-win-up"}},
        {Qt::Key_Backtab, Qt::ShiftModifier, {"shift-tab"}},
        {Qt::Key_Shift, Qt::ShiftModifier, {}},
        {Qt::Key_Control, Qt::ControlModifier, {}},
    };
    for (const auto& c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(canonical(keystrokes_of(event)), c.strokes) << c.key;
    }
    // The recorder's form of a press differs from the list above: a lone modifier is still
    // reported by name, and a shifted symbol gives one text, built on the unshifted key.
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(key_press_of(shift).key, "shift");
    QKeyEvent brace(QEvent::KeyPress, Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(app_state::keystroke_text(key_press_of(brace)), "ctrl-shift-]");
}

// A window with a filter bar holding a text field, and a kind picker holding another.
class DispatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        install_startup_keymap();
        // Clears overrides a previous test may have left, so each test starts from the default
        // bindings.
        rebind_configurable_commands({});
        auto* layout = new QVBoxLayout(&window_);
        filter_bar_ = new QWidget(&window_);
        set_key_context(filter_bar_, "FilterBar");
        filter_input_ = new QLineEdit(filter_bar_);
        set_key_context(filter_input_, "Input");
        picker_ = new QWidget(&window_);
        set_key_context(picker_, "KindPicker");
        // Has no context of its own, unlike the filter's field, so the nearest one for its keys is
        // the picker's.
        picker_input_ = new QLineEdit(picker_);
        layout->addWidget(filter_bar_);
        layout->addWidget(picker_);
        window_.show();
        window_.activateWindow();
        // Focus is only given inside an active window, and activation arrives later through the
        // event loop, so it has to be waited for.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    void focus(QWidget* widget) {
        widget->setFocus();
        ASSERT_TRUE(test::process_events_until([&] { return widget->hasFocus(); }));
    }

    // Handlers on `widget` that record which action ran.
    void record(QWidget* widget, std::initializer_list<std::string_view> names) {
        for (const auto name : names)
            a::on_action(widget, std::string(name),
                         [this](const a::Action& action) { ran_.push_back(action.name); });
    }

    // Parent of the widgets below, directly or through another widget, and deletes them with
    // itself; that is why they are plain pointers.
    QWidget window_;
    QWidget* filter_bar_ = nullptr;
    QLineEdit* filter_input_ = nullptr;
    QWidget* picker_ = nullptr;
    QLineEdit* picker_input_ = nullptr;
    // Names in the order the actions ran; a test with several stages clears it in between.
    std::vector<std::string> ran_;
};

TEST_F(DispatcherTest, NestedContextBindingReachesTheFilterBar) {
    // The handlers sit on the bar while the keys go to the field inside it, so both actions must
    // climb from the focused widget to its parent.
    record(filter_bar_, {a::table_tab::ToggleFilter, a::filter_bar::RemoveFilter});
    focus(filter_input_);
    QTest::keyClick(filter_input_, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(filter_input_, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ran_, (std::vector<std::string>{std::string(a::table_tab::ToggleFilter),
                                              std::string(a::filter_bar::RemoveFilter)}));
}

TEST_F(DispatcherTest, KeysTheTextFieldUsesStayWithIt) {
    record(picker_, {a::connection_window::SelectPrevKind, a::connection_window::SelectKindAbove});
    focus(picker_input_);
    picker_input_->setText("abc");
    // At the end of "abc" the field can use Left itself, moving from 3 to 2, so the binding must
    // stay silent. A one-line field has no use for Up, and that press goes on to the picker.
    picker_input_->setCursorPosition(3);
    QTest::keyClick(picker_input_, Qt::Key_Left);
    EXPECT_EQ(picker_input_->cursorPosition(), 2) << "the field moved its cursor";
    EXPECT_TRUE(ran_.empty());
    QTest::keyClick(picker_input_, Qt::Key_Up);
    EXPECT_EQ(ran_, (std::vector<std::string>{std::string(a::connection_window::SelectKindAbove)}));
}

TEST_F(DispatcherTest, OwnContextBindingComesBeforeTheWidgetsOwnKeys) {
    focus(filter_input_);
    filter_input_->setText("abc");
    filter_input_->selectAll();
    // Gives the field itself the context that binds Ctrl+C. A binding at the focused widget's own
    // level beats its built-in copy, even with text selected.
    set_key_context(filter_input_, "DataGrid");
    record(filter_input_, {a::data_grid::CopySelection});
    QTest::keyClick(filter_input_, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(ran_, (std::vector<std::string>{std::string(a::data_grid::CopySelection)}));

    // The same binding from an enclosing context loses to the field's copy.
    ran_.clear();
    // Setting a context replaces the earlier one, so the binding now comes only from the enclosing
    // bar. The selection is still there to copy, and neither the old handler nor the new one may
    // run.
    set_key_context(filter_input_, "Input");
    set_key_context(filter_bar_, "DataGrid");
    record(filter_bar_, {a::data_grid::CopySelection});
    QTest::keyClick(filter_input_, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(ran_.empty());
}

TEST_F(DispatcherTest, UnhandledBindingsLetThePressThrough) {
    focus(filter_input_);
    // Ctrl+N is bound everywhere to a Redis action nobody here handles.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier);
    // Called directly and not through the event loop, because the return value is the point: false
    // leaves the press to the widget, true means it was used up.
    KeyDispatcher dispatcher(global_keymap());
    EXPECT_FALSE(dispatcher.dispatch_key(filter_input_, press));

    // A handler for the whole application is enough to make the same binding count as handled,
    // with no widget on the path taking part.
    std::string app_ran;
    a::on_app_action(std::string(a::redis_workspace::NewKey),
                     [&](const a::Action& action) { app_ran = action.name; });
    EXPECT_TRUE(dispatcher.dispatch_key(filter_input_, press));
    EXPECT_EQ(app_ran, a::redis_workspace::NewKey);
    // The handler refers to a local variable and is registered beyond this test, so it has to go
    // before the test returns.
    a::clear_app_actions();
}

TEST_F(DispatcherTest, ShiftedSymbolsMatchTheirBindings) {
    record(&window_, {a::content_tabs::PrevTab, a::er_diagram::ZoomIn});
    // Replaces the picker's context. The press of Plus offers ctrl-shift-=, ctrl-+ and
    // ctrl-shift-+, and one match among them is enough to run the action.
    set_key_context(picker_, "PlanGraph");
    focus(picker_);
    QTest::keyClick(picker_, Qt::Key_BraceLeft, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(picker_, Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ran_, (std::vector<std::string>{std::string(a::content_tabs::PrevTab),
                                              std::string(a::er_diagram::ZoomIn)}));
}

TEST_F(DispatcherTest, OverridesRebindAndRelabel) {
    EXPECT_EQ(shortcut_label("query.execute"), "Ctrl+Enter");
    // An override replaces the default key and does not add a second one: Ctrl+Enter below runs
    // nothing and Ctrl+E runs the query once. The entry for an unknown command is ignored.
    rebind_configurable_commands({{"query.execute", "ctrl-e"}, {"nobody", "alt-q"}});
    EXPECT_EQ(shortcut_label("query.execute"), "Ctrl+E");
    EXPECT_EQ(shortcut_label("not.a.command"), "");

    record(&window_, {a::sql_editor::ExecuteSql});
    focus(picker_input_);
    QTest::keyClick(picker_input_, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(picker_input_, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(ran_, (std::vector<std::string>{std::string(a::sql_editor::ExecuteSql)}));
    rebind_configurable_commands({});
}

TEST(ShortcutRecording, RefusalsReadAsThePageShowsThem) {
    app_state::ShortcutRecorder recorder;
    const auto table = recorder_command_table();
    const auto check = recorder_check();
    // Started once for all the presses that follow. A refused press returns nullopt and sets the
    // problem but keeps the recording open, which is why F5 can be accepted later without another
    // start.
    recorder.start("data.refresh");
    QKeyEvent ctrl_i(QEvent::KeyPress, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(recorder.record_keystroke(key_press_of(ctrl_i), {}, table, check), std::nullopt);
    ASSERT_TRUE(recorder.problem());
    EXPECT_EQ(recorder.problem()->refusal, "Already used by \"Format SQL\"");

    QKeyEvent ctrl_n(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier);
    (void)recorder.record_keystroke(key_press_of(ctrl_n), {}, table, check);
    EXPECT_EQ(recorder.problem()->refusal, "Already used by \"New Key\"");

    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    EXPECT_EQ(recorder.record_keystroke(key_press_of(f5), {}, table, check),
              (app_state::ShortcutOverrides{{"data.refresh", "f5"}}));

    // Another command now holds secondary-r, so giving data.refresh its default back would leave
    // two commands on one key. The reset is refused and the override to F5 stays.
    const app_state::ShortcutOverrides taken = {{"data.commit", "secondary-r"},
                                                {"data.refresh", "f5"}};
    EXPECT_EQ(recorder.reset_shortcut("data.refresh", taken, recorder_restore_check()),
              std::nullopt);
    EXPECT_EQ(recorder.problem()->refusal, "Already used by \"Commit Changes\"");

    // A bare letter would get in the way of typing, while F5 was accepted above without a
    // modifier. Alt+F4 meets the modifier rule and is refused for a different reason.
    EXPECT_EQ(check_message(keymap::check_new_shortcut("data.refresh", "a", {})),
              "Add Ctrl or Alt, or use F1–F12");
    EXPECT_EQ(check_message(keymap::check_new_shortcut("data.refresh", "alt-f4", {})),
              "Reserved by Windows or the menus");
}

}  // namespace
}  // namespace velmo::ui::shortcuts
