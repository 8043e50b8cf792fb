/*
 * Follows the application menu from its model to the screen and on to the handlers its entries
 * reach. A model is built in the active language, installed as a new revision, and turned into
 * drop-downs by the bar when something first reaches it; choosing an entry dispatches its action
 * from the focus. Installed menus, handlers, keys, locale and clipboard are shared by the whole
 * process. The fixture therefore sets the keys and installs the menus before its tests and clears
 * the handlers after them, and tests that change the language put English back.
 */
#include "ui/app_menu/app_menu.h"

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <functional>

#include "lib/i18n.h"
#include "storage/temp_folder.h"
#include "support/menu_bar_entry.h"
#include "support/qt_application.h"
#include "ui/actions/action.h"
#include "ui/actions/catalogue.h"
#include "ui/app_menu/app_actions.h"
#include "ui/app_menu/menu_bar.h"
#include "ui/kit/background_task.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"
#include "ui/shortcuts/dispatcher.h"
#include "ui/shortcuts/installation.h"
#include "ui/sql_editor/pasted_returns.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::app_menu {
namespace {

namespace a = velmo::ui::actions;

std::vector<std::string> labels(const std::vector<Menu>& menus) {
    std::vector<std::string> out;
    for (const auto& m : menus) out.push_back(m.label);
    return out;
}

TEST(AppMenuModel, EightMenusInOrderWithTheUpdateEntryOnlyWhenRunning) {
    const auto menus = build_app_menu(false);
    EXPECT_EQ(labels(menus), (std::vector<std::string>{"File", "Edit", "View", "Navigate", "Data",
                                                       "Query", "Window", "Help"}));
    std::vector<std::size_t> sizes;
    // Separators count as entries here, so File's 13 includes its dividing lines.
    for (const auto& m : menus) sizes.push_back(m.entries.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{13, 7, 6, 5, 6, 4, 6, 4}));
    EXPECT_EQ(menus.back().entries.back().label, "Show Logs");

    const auto with_update = build_app_menu(true);
    const auto& help = with_update.back().entries;
    // Help grows from 4 entries to 6, not 5, because the update entry brings a separator with it:
    // the separator lands at index 4 and the entry at 5.
    ASSERT_EQ(help.size(), 6u);
    EXPECT_TRUE(help[4].separator);
    EXPECT_EQ(help[5].action, a::app_window::CheckForUpdates);
    EXPECT_EQ(help[5].label, "Check for Updates…");

    int roles = 0;
    for (const auto& menu : with_update) {
        for (const auto& entry : menu.entries) {
            // A separator has no action to look up in the registry, so it is left out of both
            // checks.
            if (entry.separator) continue;
            EXPECT_TRUE(a::ActionRegistry::global().known(entry.action)) << entry.action;
            if (entry.role != EditRole::None) ++roles;
        }
    }
    EXPECT_EQ(roles, 4) << "cut, copy, paste and select all";
}

TEST(AppMenuModel, LabelsFollowTheActiveLanguage) {
    const auto english = build_app_menu(false);
    // Labels are fixed when a model is built, so the English one made above keeps its text through
    // the switch. English is restored before the first assertion, and a failure cannot leave later
    // tests in Chinese.
    lib::i18n::set_locale("zh-CN");
    const auto chinese = build_app_menu(false);
    lib::i18n::set_locale("en");
    EXPECT_EQ(chinese.front().label, "文件");
    EXPECT_EQ(chinese[1].entries[0].label, "撤销");
    ASSERT_EQ(chinese.size(), english.size());
    for (std::size_t m = 0; m < english.size(); ++m) {
        // Equal sizes must be asserted, not just expected, since the loop below indexes both
        // models with the same numbers.
        ASSERT_EQ(chinese[m].entries.size(), english[m].entries.size());
        for (std::size_t e = 0; e < english[m].entries.size(); ++e) {
            const auto& en = english[m].entries[e];
            EXPECT_EQ(chinese[m].entries[e].action, en.action);
            if (!en.separator) {
                // Text that is the same in both languages counts as untranslated, so an entry
                // meant to read alike in both would fail here.
                EXPECT_NE(chinese[m].entries[e].label, en.label) << en.label << " has no Chinese";
            }
        }
    }
}

// A window with the bar above a text field, the field focused once the window is active.
struct BarWindow {
    // The window comes first because the two initializers below take its address. It is also the
    // parent of both widgets and deletes them with itself.
    QWidget window;
    AppMenuBar* bar = new AppMenuBar(&window);
    QLineEdit* field = new QLineEdit(&window);

    // Call this once per object, as it creates the window's layout, and assert on the result:
    // false means the window did not become active, and the field then never received focus.
    bool active() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(bar);
        layout->addWidget(field);
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) return false;
        field->setFocus();
        return true;
    }
};

// Installs the menus with hooks that only count or record, so a test can tell which hook a choice
// reached, how often and with which window.
class AppMenuInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        shortcuts::install_startup_keymap();
        // No custom keys are passed, so a test starts from the default bindings even if an earlier
        // one rebound a command.
        shortcuts::rebind_configurable_commands({});
        // With no update check running, the installed Help menu has no update entry.
        hooks_.update_check_running = [] { return false; };
        hooks_.open_welcome_window = [this] { ++welcome_opened_; };
        hooks_.open_sample_database = [this](QWidget* window) {
            sample_windows_.push_back(window);
        };
        install(hooks_);
    }
    // The handlers lead to hooks that capture this fixture, so they must not stay registered once
    // it is gone.
    void TearDown() override { a::clear_app_actions(); }

    // Finds the first item, in menu order, whose text starts with the prefix, or returns null. A
    // prefix is needed because a tab and the keystroke may follow the label, as in "New
    // Query\tCtrl+T". Reaching the bar comes first, since its titles have no menu to search until
    // then. The item belongs to the current revision, so look it up again after anything that
    // installs the menus.
    QAction* entry(AppMenuBar& bar, const QString& prefix) {
        test::reach_menu_bar(&bar);
        for (auto* top : bar.actions())
            for (auto* item : top->menu()->actions())
                if (item->text().startsWith(prefix)) return item;
        return nullptr;
    }

    MenuHooks hooks_;
    int welcome_opened_ = 0;
    std::vector<QWidget*> sample_windows_;
};

TEST_F(AppMenuInstall, EveryInstallationRaisesTheRevision) {
    // The counter is shared by the process and the fixture's own installation has already raised
    // it, so only the difference from here can be checked.
    const auto before = AppMenus::global().revision();
    install(hooks_);
    install(hooks_);
    install(hooks_);
    EXPECT_EQ(AppMenus::global().revision(), before + 3);
    shortcuts::rebind_configurable_commands({{"tabs.close", "alt-w"}});
    EXPECT_EQ(AppMenus::global().revision(), before + 4) << "rebinding installs the menus";
}

TEST_F(AppMenuInstall, SampleDatabaseOpensOnceAndNeedsAWindow) {
    install(hooks_);  // registered again: one choice still acts once
    // The active window decides which hook runs. One left over from elsewhere would send the
    // choice to the sample hook, so the test stops here rather than mislead.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    EXPECT_TRUE(a::dispatch(a::app_window::OpenSampleDatabase));
    EXPECT_EQ(welcome_opened_, 1);
    EXPECT_TRUE(sample_windows_.empty());

    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(a::dispatch(a::app_window::OpenSampleDatabase));
    // A list of exactly one window shows two things: the hook received the active window, and
    // installing twice did not make it run twice.
    EXPECT_EQ(sample_windows_, std::vector<QWidget*>{&window});
    EXPECT_EQ(welcome_opened_, 1);
}

TEST_F(AppMenuInstall, MenuBarShowsCurrentKeystrokesAndDispatchesFromTheFocus) {
    BarWindow shown;
    ASSERT_TRUE(shown.active());
    QWidget& window = shown.window;
    AppMenuBar* bar = shown.bar;

    ASSERT_TRUE(entry(*bar, "New Query"));
    // Qt shows what follows the tab in a menu item's text as its shortcut column. "Close
    // Connection" below has no tab because no key is bound to it.
    EXPECT_EQ(entry(*bar, "New Query")->text(), "New Query\tCtrl+T");
    EXPECT_EQ(entry(*bar, "Format")->text(), "Format\tCtrl+I");
    EXPECT_EQ(entry(*bar, "Copy")->text(), "Copy\tCtrl+C");
    EXPECT_EQ(entry(*bar, "Close Connection")->text(), "Close Connection");
    // Qt takes a single & as the mark of a mnemonic and shows a doubled one as a plain &.
    EXPECT_TRUE(entry(*bar, "Users && Privileges")) << "& is not a mnemonic";

    shortcuts::rebind_configurable_commands({{"tabs.new_query", "alt-t"}});
    // The item is looked up afresh because rebinding installed a new revision with new items.
    EXPECT_EQ(entry(*bar, "New Query")->text(), "New Query\tAlt+T");

    std::string ran;
    a::on_action(&window, std::string(a::content_tabs::CloseTab),
                 [&](const a::Action& action) { ran = action.name; });
    // The handler sits on the window while the focus is in the text field, so the action has to
    // travel from the field up to the window.
    entry(*bar, "Close Tab")->trigger();
    EXPECT_EQ(ran, a::content_tabs::CloseTab);
}

// The bar owns its drop-downs without being their parent and builds them when first reached:
// each revision's go with the next revision and with the bar, and a click on a title still opens
// its drop-down with its entries.
TEST_F(AppMenuInstall, TheBarsDropDownsOpenFromItAndGoWithItsRevisionAndItself) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new AppMenuBar(&window);
    layout->addWidget(bar);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto drop_downs = [bar] {
        // A QPointer turns null when its object is destroyed, which is how the checks below see
        // that a menu has gone. The menus are taken from the titles because they are not children
        // of the bar.
        std::vector<QPointer<QMenu>> menus;
        for (auto* title : bar->actions()) menus.emplace_back(title->menu<QMenu*>());
        return menus;
    };
    const auto click_title = [bar](int index) {
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(bar->actions()[index]).center());
    };
    ASSERT_EQ(bar->actions().size(), 8);
    EXPECT_EQ(bar->actions()[1]->text(), "Edit");
    EXPECT_EQ(bar->actions()[1]->menu<QMenu*>(), nullptr) << "nothing built before it is reached";

    click_title(1);
    const auto first = drop_downs();
    ASSERT_EQ(first.size(), 8U);
    // One click on one title builds the drop-downs of all eight.
    for (const auto& menu : first) ASSERT_FALSE(menu.isNull());
    ASSERT_TRUE(first[1]->isVisible()) << "the Edit title opens its drop-down at the first click";
    EXPECT_TRUE(first[1]->actions().front()->text().startsWith("Undo"));
    first[1]->close();

    install(hooks_);
    // Deferred deletions normally wait for an event loop to come round. Sending them here makes
    // the old menus go now, before the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& menu : first) EXPECT_TRUE(menu.isNull()) << "the last revision's menus go";
    click_title(6);
    const auto second = drop_downs();
    ASSERT_EQ(second.size(), 8U);
    for (const auto& menu : second) ASSERT_FALSE(menu.isNull());
    EXPECT_TRUE(second[6]->isVisible()) << "the next revision's open as the first did";
    second[6]->close();

    delete bar;
    // No deferred deletions are sent this time: the menus must already be gone when the bar's
    // destructor returns.
    for (const auto& menu : second) EXPECT_TRUE(menu.isNull()) << "the menus go with the bar";
}

// Nothing is built before the bar is reached, and each way into it opens a drop-down at once.
TEST_F(AppMenuInstall, TheMouseAndTheKeyboardOpenADropDownOfAFreshBar) {
    struct Way {
        const char* name;
        std::function<void(QWidget& window, AppMenuBar& bar)> open;
        // Index of the title whose drop-down should open: the click goes to title 2, while Alt
        // selects the first title and Down then opens that one, index 0.
        int shown;
    };
    const Way ways[] = {
        {"a click on a title",
         [](QWidget&, AppMenuBar& bar) {
             QTest::mouseClick(&bar, Qt::LeftButton, {},
                               bar.actionGeometry(bar.actions()[2]).center());
         },
         2},
        {"Alt, then Down",
         [](QWidget& window, AppMenuBar& bar) {
             // Alt goes to the window, as it would with the focus outside the bar. Down goes to
             // the bar, which has the keyboard by then.
             QTest::keyClick(&window, Qt::Key_Alt);
             QTest::keyClick(&bar, Qt::Key_Down);
         },
         0},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Each way gets its own bar, since the first way leaves its bar with drop-downs already
        // built and would hide a failure of the second.
        BarWindow shown;
        ASSERT_TRUE(shown.active());
        QWidget& window = shown.window;
        AppMenuBar* bar = shown.bar;
        ASSERT_EQ(bar->actions().size(), 8);
        for (auto* title : bar->actions()) EXPECT_EQ(title->menu<QMenu*>(), nullptr);

        way.open(window, *bar);
        auto* drop_down = bar->actions()[way.shown]->menu<QMenu*>();
        ASSERT_TRUE(drop_down);
        EXPECT_TRUE(drop_down->isVisible());
        EXPECT_EQ(QApplication::activePopupWidget(), drop_down);
        // An open popup takes the mouse and keyboard input, so it is closed before the next way
        // begins.
        drop_down->close();
    }
}

// Assistive tools read the bar without any event reaching it: a fresh bar's title exposes its
// drop-down and opens it on request, whether they were on when the bar was made or turned on
// after, and so do the next revision's.
TEST_F(AppMenuInstall, AssistiveToolsReachTheDropDownsOfAFreshBar) {
    // Whether accessibility is active is a setting of the whole process. Restoring it in a
    // destructor also covers the assertions below, which leave the test early when they fail.
    struct AccessibilityRestored {
        bool was = QAccessible::isActive();
        ~AccessibilityRestored() { QAccessible::setActive(was); }
    } restored;
    const struct {
        const char* name;
        bool on_before_the_bar;
    } cases[] = {{"on when the bar is made", true}, {"turned on once the bar is shown", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This has to precede the window, because the two cases differ in whether the bar's
        // constructor finds accessibility on.
        QAccessible::setActive(c.on_before_the_bar);
        BarWindow shown;
        ASSERT_TRUE(shown.active());
        AppMenuBar* bar = shown.bar;
        if (!c.on_before_the_bar) {
            // With accessibility off, the bar starts without menus like any other. Turning it on
            // must be enough to build them, as no event is sent to the bar in between.
            ASSERT_FALSE(QAccessible::isActive());
            EXPECT_EQ(bar->actions().front()->menu<QMenu*>(), nullptr);
            QAccessible::setActive(true);
        }

        QAccessibleInterface* read_bar = QAccessible::queryAccessibleInterface(bar);
        ASSERT_TRUE(read_bar);
        ASSERT_EQ(read_bar->childCount(), 8);
        QAccessibleInterface* file = read_bar->child(0);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->text(QAccessible::Name), "File");
        EXPECT_EQ(file->childCount(), 1) << "the title exposes its drop-down";
        ASSERT_TRUE(file->actionInterface());
        // The drop-down is opened through the accessible interface alone, the way a screen reader
        // would ask for it, with no mouse or key event.
        file->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        auto* drop_down = bar->actions().front()->menu<QMenu*>();
        ASSERT_TRUE(drop_down);
        EXPECT_TRUE(drop_down->isVisible());
        EXPECT_EQ(QApplication::activePopupWidget(), drop_down);
        drop_down->close();

        install(hooks_);  // a revision, as a language change makes
        // Without assistive tools a new revision waits until the bar is reached. With them on, the
        // menu must exist as soon as the installation returns.
        EXPECT_TRUE(bar->actions().front()->menu<QMenu*>()) << "the next revision's come at once";
    }
}

// Built late, the drop-downs hold what the model holds, in its language, and the keymap's keys
// reach their actions before any drop-down exists.
TEST_F(AppMenuInstall, TheDropDownsBuiltWhenReachedMatchTheModelAndKeysNeedNone) {
    shortcuts::install_key_dispatcher();
    for (const char* locale : {"en", "zh-CN"}) {
        SCOPED_TRACE(locale);
        // The locale is set before installing because the installed model takes its labels from
        // the language active at that moment.
        lib::i18n::set_locale(locale);
        install(hooks_);
        BarWindow shown;
        ASSERT_TRUE(shown.active());
        QWidget& window = shown.window;
        AppMenuBar* bar = shown.bar;
        QLineEdit* field = shown.field;

        std::string ran;
        a::on_action(&window, std::string(a::content_tabs::CloseTab),
                     [&](const a::Action& action) { ran = action.name; });
        // The key goes to the field and is handled on the window. The missing menu checked
        // afterwards shows that no menu item carried the shortcut.
        QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
        EXPECT_EQ(ran, a::content_tabs::CloseTab) << "the key works before any menu was built";
        EXPECT_EQ(bar->actions().front()->menu<QMenu*>(), nullptr);

        test::reach_menu_bar(bar);
        // This is the model the bar built its titles and drop-downs from, so they should agree
        // position by position, separators included.
        const auto& model = AppMenus::global().menus();
        ASSERT_EQ(bar->actions().size(), qsizetype(model.size()));
        for (std::size_t m = 0; m < model.size(); ++m) {
            QAction* title = bar->actions()[qsizetype(m)];
            // The label goes through the same conversion as the title, since on screen an & is
            // doubled.
            EXPECT_EQ(title->text(), kit::plain_label(kit::q(model[m].label)));
            auto* drop_down = title->menu<QMenu*>();
            ASSERT_TRUE(drop_down);
            const auto items = drop_down->actions();
            ASSERT_EQ(items.size(), qsizetype(model[m].entries.size())) << model[m].label;
            for (std::size_t e = 0; e < model[m].entries.size(); ++e) {
                const auto& want = model[m].entries[e];
                QAction* item = items[qsizetype(e)];
                EXPECT_EQ(item->isSeparator(), want.separator) << want.label;
                if (want.separator) continue;
                // An item carries its action's name as its data, so it can be matched without
                // relying on the translated text.
                EXPECT_EQ(item->data().toString().toStdString(), want.action);
                // Only the start is compared, because an entry with a key bound has a tab and the
                // keystroke after its label.
                EXPECT_TRUE(item->text().startsWith(kit::plain_label(kit::q(want.label))))
                    << item->text().toStdString();
            }
        }
    }
    // Changing the locale alone would leave the Chinese menus installed, so they are installed
    // again for whatever test comes next.
    lib::i18n::set_locale("en");
    install(hooks_);
}

TEST(AppActions, HandlersReachHooksAndTheFocusedField) {
    int quits = 0;
    QWidget* shown_from = nullptr;
    bool asked = false;
    // The hooks are given by position. Just two are set: the first, which ShowConnections calls
    // with the active window, and the fourth, which Quit calls.
    register_app_actions({[&](QWidget* active) {
                              asked = true;
                              shown_from = active;
                          },
                          {},
                          {},
                          [&] { ++quits; },
                          {}});
    EXPECT_TRUE(a::dispatch(a::app::Quit));
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(a::dispatch(a::app::ShowPreferences)) << "no hook, no handler";

    QWidget window;
    auto* field = new QLineEdit(&window);
    field->setText("select me");
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    // Focus can arrive through the event queue. A dispatch that names no widget starts from the
    // focused one, so the field must have the focus first.
    ASSERT_TRUE(test::process_events_until([&] { return field->hasFocus(); }));
    EXPECT_TRUE(a::dispatch(a::kit_input::SelectAll));
    EXPECT_EQ(field->selectedText(), "select me");
    EXPECT_TRUE(a::dispatch(a::app::ShowConnections));
    EXPECT_TRUE(asked);
    EXPECT_EQ(shown_from, &window);
    // The registered hooks hold references to this test's local variables and must be dropped
    // before those go.
    a::clear_app_actions();
}

// The Edit menu's Paste into a code editor puts the clipboard's text in as it came, returns and
// all, and past a NUL, as one step to undo.
TEST(AppActions, PasteIntoACodeEditorKeepsTheTextsReturns) {
    // The editing actions need no hook: Paste is handled even though all the hooks are left empty.
    register_app_actions({});
    QWidget window;
    auto* editor = new QsciScintilla(&window);
    editor->setUtf8(true);
    sql_editor::keep_pasted_returns(*editor);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    editor->setFocus();
    ASSERT_TRUE(test::process_events_until([&] { return editor->hasFocus(); }));
    const char raw[] = "SELECT 'a\r\nb', 'c\rd', 'e\0f'\r\nFROM t;\r\n";
    // The length is passed because a C string would end at the NUL inside 'e\0f'. Subtracting 1
    // leaves out the terminator the compiler adds to the literal.
    const QByteArray text(raw, sizeof raw - 1);
    // The editor's whole text by its length: text() reads it as a C string.
    const auto held = [editor] {
        const auto length = static_cast<int>(editor->SendScintilla(QsciScintilla::SCI_GETLENGTH));
        return editor->bytes(0, length).left(length);
    };
    QApplication::clipboard()->setText(QString::fromUtf8(text));
    EXPECT_TRUE(a::dispatch(a::kit_input::Paste));
    EXPECT_EQ(held(), text);
    editor->undo();
    // A single undo has to empty the editor. A paste made of several steps would leave part of the
    // text behind.
    EXPECT_EQ(held(), QByteArray());
    editor->redo();
    EXPECT_EQ(held(), text);
    a::clear_app_actions();
}

TEST(AppActions, ShowLogsRevealsTheFileOrItsFolder) {
    const storage::testing::TempFolder scratch;
    const std::filesystem::path& folder = scratch.path();
    std::ofstream(folder / "velmo.log") << "line\n";
    // The file is preferred while it exists, its folder is used once it is removed, and without a
    // folder there is nothing to reveal.
    EXPECT_EQ(log_reveal_target(folder), folder / "velmo.log");
    std::filesystem::remove(folder / "velmo.log");
    EXPECT_EQ(log_reveal_target(folder), folder);
    EXPECT_EQ(log_reveal_target(std::nullopt), std::nullopt);

    // "%28unavailable%29" is "(unavailable)" with its brackets percent-encoded for an address; it
    // stands in when there is no log path to give.
    EXPECT_NE(issue_report_address(std::nullopt).find("%28unavailable%29"), std::string::npos);
    EXPECT_NE(issue_report_address("/tmp/x/velmo.log").find("velmo.log"), std::string::npos);
}

TEST(AppActions, ShowLogsNamesTheLogFolderWhereNoFileManagerOpens) {
    namespace fs = std::filesystem;
    const storage::testing::TempFolder scratch;
    const fs::path& root = scratch.path();
    const fs::path logs = root / "state" / "Velmo" / "logs";
    fs::create_directories(logs);
    std::ofstream(logs / "velmo.log") << "line\n";
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // after setenv.
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Makes a folder named after the case and returns its path for use in PATH. With a status of 0
    // or more it holds an xdg-open script that exits with that status; with -1 it stays empty, so
    // the command cannot be found.
    const auto opener = [&](const std::string& name, int status) {
        const fs::path bin = root / name;
        fs::create_directories(bin);
        if (status >= 0) {
            std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit " << status << "\n";
            // The script has to be executable, or the case meant to open would fail just as if
            // there were no opener.
            fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        }
        return bin.string();
    };
    struct Case {
        const char* name;
        int opener_status;  // -1: no opener at all
        // Whether a toast is expected: both a missing opener and one that exits with 3 should
        // raise it, while an exit status of 0 should not.
        bool notice;
    };
    for (const Case& c :
         {Case{"none", -1, true}, Case{"fails", 3, true}, Case{"opens", 0, false}}) {
        SCOPED_TRACE(c.name);
        // The fake opener's folder first, then only what its shell needs; no opener at all has
        // its empty folder alone.
        const std::string bin = opener(c.name, c.opener_status);
        ::setenv("PATH", (c.opener_status < 0 ? bin : bin + ":/usr/bin:/bin").c_str(), 1);
        QWidget window;
        window.resize(600, 400);
        window.show();
        show_logs(&window, logs);
        // Joins the text of all toasts, so a second notice would break the exact comparison below.
        // No overlay counts as empty text, which lets this be polled before any toast has
        // appeared.
        const auto shown = [&] {
            auto* overlay = kit::ToastOverlay::find(&window);
            if (!overlay) return QString();
            QString all;
            for (auto* toast : overlay->toasts()) all += toast->text();
            return all;
        };
        if (c.notice) {
            // The opener runs in the background, so the notice arrives some time after show_logs
            // returns; the wait allows up to ten seconds.
            ASSERT_TRUE(test::process_events_until([&] { return !shown().isEmpty(); }, 10000));
            EXPECT_EQ(shown(),
                      QString::fromStdString("No file manager could be opened. The log is in " +
                                             logs.string()));
        } else {
            // The opener's run ends, then its answer is handed back: nothing to tell.
            kit::wait_for_background_jobs();
            // Both waits are needed, and in this order. Checked any earlier, the text would be
            // empty simply because the answer had not arrived yet.
            ASSERT_TRUE(test::run_queued_events());
            EXPECT_TRUE(shown().isEmpty()) << shown().toStdString();
        }
    }
    ::setenv("PATH", saved_path.c_str(), 1);
}

}  // namespace
}  // namespace velmo::ui::app_menu
