// The key tab on the standalone Redis and Valkey servers, offscreen, with real typing and clicks:
// every type loaded, edits staged in cells and committed, another client's write refused, the
// deletion marks, the guards and the whole-key operations.

#include "ui/redis/key_tab/key_tab.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <cmath>
#include <functional>
#include <set>

#include "db/redis/kv_driver.h"
#include "lib/i18n.h"
#include "support/follows_keymap.h"
#include "support/redis_databases.h"
#include "support/theme_fonts.h"
#include "ui/appearance/apply_theme.h"
#include "ui/appearance/grid_colors.h"
#include "ui/kit/button.h"
#include "ui/kit/icons.h"
#include "ui/kit/large_text_view.h"
#include "ui/kit/lazy_text_editor.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/kit/windows.h"
#include "ui/redis/redis_tabs.h"
#include "ui/redis/server/redis_ui_fixture.h"
#include "ui/shortcuts/keymap/keystroke.h"
#include "ui/statement_dialog/statement_preview.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::redis::testing {
namespace {

using key_tab::KeyStatus;
using key_tab::KeyTab;
using key_tab::RowState;
constexpr std::uint32_t kDb = velmo::test::redis_db::kKeyTab;

// The contrast ratio of two colours, 1 (none) to 21.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

class KeyTabOnServer : public RedisUi, public ::testing::WithParamInterface<Product> {
  protected:
    void SetUp() override {
        storage::StoredConnectionConfig r;
        save_standalone(GetParam(), r);
        if (IsSkipped() || HasFatalFailure()) return;
        driver = driver_of(r);
        ASSERT_TRUE(driver);
        other = driver_of(r);
        prefix = unique_prefix();
        window.resize(1100, 760);
        window.show();
    }
    void TearDown() override {
        for (auto* dialog : kit::open_dialogs(&window)) dialog->cancel();
        delete tab;
        drop(driver, kDb, prefix);
    }
    void run(const std::vector<db::redis::CommandWords>& commands) {
        auto done = driver->run_pipeline(kDb, commands);
        ASSERT_TRUE(done) << done.error().display();
        for (const auto& reply : *done) {
            ASSERT_FALSE(std::holds_alternative<db::redis::RedisReply::Error>(reply.value));
        }
    }
    KeyTab* open(const std::string& key, bool read_only = false) {
        delete tab;
        tab = new KeyTab(tabs::KeyTabArgs{driver, kDb, key, read_only, &window}, &window);
        tab->resize(1100, 700);
        tab->show();
        tab->set_event_sink([this](const tabs::KeyTabEvent& e) { events.push_back(e); });
        EXPECT_TRUE(
            wait_for([&] { return tab->status() != KeyStatus::Loading && !tab->loading(); }));
        return tab;
    }
    template <typename T = QWidget>
    T* child(const char* name) const {
        return tab->findChild<T*>(QString::fromLatin1(name));
    }
    // Clicks an option of a segmented choice once the strip, shown for this key, is laid out.
    void click_segment(const char* name) {
        auto* segment = child<kit::SegmentButton>(name);
        ASSERT_TRUE(segment) << name;
        ASSERT_TRUE(wait_for([&] { return segment->isVisible() && !segment->rect().isEmpty(); }));
        QTest::mouseClick(segment, Qt::LeftButton, {}, segment->rect().center());
    }
    QRect cell_rect(int row, int data_column) const {
        auto* view = tab->grid_view();
        return view->visualRect(view->model()->index(row, data_column + 1));
    }
    void double_click(int row, int data_column) {
        auto* view = tab->grid_view();
        const auto center = cell_rect(row, data_column).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, center);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, center);
    }
    // Types into the cell editor and presses Enter.
    void type_into_cell(int row, int data_column, const QString& text) {
        double_click(row, data_column);
        auto* editor = child<QLineEdit>("redis-cell-editor");
        ASSERT_TRUE(editor->isVisible());
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    void commit_and_confirm() {
        tab->commit();
        ASSERT_TRUE(wait_for([&] { return top_dialog<kit::Dialog>(&window) != nullptr; }));
        auto* dialog = top_dialog<kit::Dialog>(&window);
        auto* shown = dialog->findChild<statement_dialog::StatementPreview*>("commit-preview");
        ASSERT_TRUE(shown);
        preview = shown->statements().join('\n');
        // The commands are shown as statements are: copyable, and confirmed with a plain button.
        EXPECT_TRUE(shown->copy_button());
        EXPECT_EQ(dialog->confirm_button()->button_style(), kit::ButtonStyle::Primary);
        auto* note = dialog->findChild<QLabel*>("statement-notice");
        ASSERT_TRUE(note);
        EXPECT_EQ(note->text(), kit::tr("redis.commit_dialog.txn_no_rollback_desc"));
        QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
        ASSERT_TRUE(wait_for([&] { return !tab->committing() && !tab->loading(); }));
    }
    std::optional<std::string> hget(const std::string& key, const std::string& field) {
        auto reply = driver->run_pipeline(kDb, {{"HGET", key, field}});
        if (!reply) return std::nullopt;
        if (const auto* bulk = std::get_if<db::redis::RedisReply::Bulk>(&(*reply)[0].value))
            return bulk->bytes;
        return std::nullopt;
    }
    std::vector<std::string> list(const std::string& key) {
        return driver->list_page(kDb, key, 0, 1000).value_or(std::vector<std::string>{});
    }
    int row_of(const std::string& first_cell) const {
        const auto& rows = tab->grid_model()->rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i].cells.empty() && rows[i].cells[0] == first_cell)
                return static_cast<int>(i);
        }
        return -1;
    }

    std::shared_ptr<db::redis::KvDriver> driver;
    std::shared_ptr<db::redis::KvDriver> other;
    std::string prefix;
    QWidget window;
    KeyTab* tab = nullptr;
    std::vector<tabs::KeyTabEvent> events;
    QString preview;
};

TEST_P(KeyTabOnServer, EveryTypeLoadsWithItsColumnsAndChips) {
    run({{"SET", prefix + "s", "{\"a\":1}"},
         {"HSET", prefix + "h", "f1", "v1", "f2", "v2", "f3", "v3"},
         {"SADD", prefix + "set", "a", "b"},
         {"ZADD", prefix + "z", "1", "m1", "2.5", "m2", "1e21", "big"},
         {"RPUSH", prefix + "l", "x", "y"},
         {"XADD", prefix + "x", "1-1", "f", "v"},
         {"XGROUP", "CREATE", prefix + "x", "g1", "0"},
         {"PEXPIRE", prefix + "h", "90061000"}});
    struct Case {
        std::string key;
        std::vector<std::string> columns;
        int rows;
        QString length;
    };
    const std::vector<Case> cases = {
        {"h", {"field", "value"}, 3, "3 fields"},
        {"set", {"member"}, 2, "2 members"},
        {"z", {"rank", "member", "score"}, 3, "3 elements"},
        {"l", {"index", "value"}, 2, "2 elements"},
        {"x", {"id", "fields"}, 1, "1 entries"},
    };
    for (const auto& c : cases) {
        open(prefix + c.key);
        ASSERT_EQ(tab->status(), KeyStatus::Loaded) << c.key;
        EXPECT_EQ(tab->grid_model()->columns(), c.columns) << c.key;
        EXPECT_EQ(tab->grid_model()->rowCount(), c.rows) << c.key;
        EXPECT_TRUE(child<QLabel>("redis-chip-length")->text().contains(c.length)) << c.key;
    }
    open(prefix + "z");
    EXPECT_EQ(tab->grid_model()->rows()[2].texts[2], "1000000000000000000000");
    EXPECT_EQ(tab->grid_model()->rows()[0].texts[0], "1");
    open(prefix + "h");
    EXPECT_TRUE(child<QPushButton>("redis-key-ttl")->text().startsWith("TTL 1d 1h"));
    // The groups of a stream, read-only.
    open(prefix + "x");
    click_segment("redis-stream-view-1");
    ASSERT_TRUE(
        wait_for([&] { return !tab->loading() && tab->grid_model()->columns().size() == 5; }));
    EXPECT_EQ(tab->grid_model()->rows()[0].texts[0], "g1");
    EXPECT_EQ(tab->edit_refusal(), "Consumer groups view is read-only");
    // A JSON string opens in the JSON view, formatted.
    open(prefix + "s");
    EXPECT_EQ(tab->value_state().mode, key_tab::ValueViewMode::Json);
    EXPECT_EQ(child<kit::LazyTextEditor>("redis-string-editor")->text(), "{\n  \"a\": 1\n}");
    EXPECT_FALSE(tab->edit_refusal());
}

// A key that is not there says so under its header, with a refresh beside the text.
TEST_P(KeyTabOnServer, AMissingKeyShowsItsNameAndARefresh) {
    open(prefix + "gone");
    ASSERT_EQ(tab->status(), KeyStatus::Missing);
    EXPECT_TRUE(child<QWidget>("redis-key-header")->isVisible());
    EXPECT_EQ(child<QLabel>("redis-key-title")->text(), QString::fromStdString(prefix + "gone"));
    EXPECT_EQ(child<QLabel>("redis-key-status")->text(), "Key does not exist or has expired");
    EXPECT_EQ(child<kit::IconLabel>("status-empty-icon")->path(), "icons/inbox.svg");
    EXPECT_TRUE(child<QWidget>("redis-status-refresh")->isVisible());
    // The body's refresh names its shortcut, as the header's does.
    const auto tip = kit::tr("redis.key_tab.refresh_shortcut",
                             {{"key", shortcuts::keymap::display_keystroke("secondary-r")}});
    EXPECT_EQ(child<QWidget>("redis-status-refresh")->toolTip(), tip);
    EXPECT_EQ(child<QWidget>("redis-key-refresh")->toolTip(), tip);
    // Both name the key as bound, also after a rebind while they are shown.
    velmo::test::expect_texts_follow_keymap({
        {"data.refresh", "alt-f2",
         [&] { return child<QWidget>("redis-status-refresh")->toolTip(); }},
        {"data.refresh", "alt-f2", [&] { return child<QWidget>("redis-key-refresh")->toolTip(); }},
    });
    // The notices under the header are in small type.
    for (const char* id : {"redis-key-error", "redis-commit-error"})
        EXPECT_EQ(child<QLabel>(id)->font().pixelSize(), kit::rem_px(0.75)) << id;
    // Once written, the refresh shows it.
    run({{"SET", prefix + "gone", "here"}});
    QTest::mouseClick(child<QPushButton>("redis-status-refresh"), Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return tab->status() == KeyStatus::Loaded && !tab->loading(); }));
    EXPECT_EQ(child<kit::LazyTextEditor>("redis-string-editor")->text(), "here");
}

// The string view: a column with 0.75 rem padding and 0.5 rem between its rows, the mode switch
// in an 18 rem box, the summary of a cut value in small type.
TEST_P(KeyTabOnServer, TheStringViewIsLaidOutInRem) {
    const auto key = prefix + "str";
    run({{"SET", key, "text"}});
    open(key);
    auto* modes = child<QWidget>("redis-string-view");
    ASSERT_TRUE(modes);
    EXPECT_EQ(modes->width(), kit::rem_px(18));
    EXPECT_EQ(child<QLabel>("redis-string-summary")->font().pixelSize(), kit::rem_px(0.75));
    auto* page = child<kit::LazyTextEditor>("redis-string-editor")->parentWidget();
    const int pad = kit::rem_px(0.75);
    EXPECT_EQ(page->layout()->contentsMargins(), QMargins(pad, pad, pad, pad));
    EXPECT_EQ(page->layout()->spacing(), kit::rem_px(0.5));
    const QRect format = child<QWidget>("redis-string-format")->geometry();
    EXPECT_EQ(modes->geometry().top(), pad);
    EXPECT_EQ(child<QWidget>("redis-string-editor")->geometry().top(),
              std::max(modes->geometry().bottom(), format.bottom()) + 1 + kit::rem_px(0.5));
}

// Format indents the JSON object or array typed into the editor; other text is left as it is,
// with a warning.
TEST_P(KeyTabOnServer, FormatIndentsJsonAndWarnsOnAnythingElse) {
    run({{"SET", prefix + "s", "{\"a\":1}"}});
    struct Case {
        QString typed;
        QString shown;  // the editor's text after Format
        bool warned;
    };
    const std::vector<Case> cases = {
        {"[1, 2", "[1, 2", true},
        {"42", "42", true},
        {"{\"b\":2}", "{\n  \"b\": 2\n}", false},
    };
    for (const auto& c : cases) {
        open(prefix + "s");
        if (auto* overlay = kit::ToastOverlay::find(&window)) {
            for (auto* toast : overlay->toasts()) toast->close_button()->click();
        }
        ASSERT_TRUE(wait_for([&] { return toasts(&window).isEmpty(); }));
        auto* editor = child<kit::LazyTextEditor>("redis-string-editor");
        editor->set_text(c.typed);
        QTest::mouseClick(child<QPushButton>("redis-string-format"), Qt::LeftButton);
        EXPECT_EQ(editor->text(), c.shown) << c.typed.toStdString();
        EXPECT_EQ(has_toast(&window, "Content is not a valid JSON object or array"), c.warned)
            << c.typed.toStdString();
        tab->apply_open_editors();
        // What is staged is the editor's text, formatted or not.
        EXPECT_EQ(tab->staged().string_value(), kit::to_utf8(c.shown)) << c.typed.toStdString();
    }
}

// Switching views after an edit shows the edited bytes, in Hex as well; the typed text comes back.
TEST_P(KeyTabOnServer, TheStringViewsShowTheStagedValue) {
    run({{"SET", prefix + "s", "ab"}});
    open(prefix + "s");
    auto* editor = child<kit::LazyTextEditor>("redis-string-editor");
    editor->view()->setFocus();
    QTest::keyClick(editor->view(), Qt::Key_End);
    QTest::keyClicks(editor->view(), "c");
    ASSERT_EQ(tab->staged().string_value(), "abc");
    click_segment("redis-string-view-2");
    EXPECT_TRUE(editor->text().startsWith("00000000  61 62 63 ")) << editor->text().toStdString();
    click_segment("redis-string-view-0");
    EXPECT_EQ(editor->text(), "abc");
    EXPECT_EQ(tab->staged().string_value(), "abc");
}

TEST_P(KeyTabOnServer, AHashCellTypedAndCommittedReachesTheServer) {
    const auto h = prefix + "h";
    run({{"HSET", h, "a", "1", "b", "2"}});
    open(h);
    const int a = row_of("a");
    type_into_cell(a, 1, "one");
    EXPECT_EQ(tab->staged_edit_count(), 1u);
    EXPECT_EQ(tab->grid_model()->rows()[static_cast<std::size_t>(a)].state, RowState::Changed);
    ASSERT_TRUE(wait_for([&] {
        return child<QWidget>("redis-pending-bar") &&
               child<QWidget>("redis-pending-bar")->isVisible();
    }));
    // A new field, typed into its row.
    QTest::mouseClick(child<QPushButton>("redis-add-row"), Qt::LeftButton);
    auto* editor = child<QLineEdit>("redis-cell-editor");
    ASSERT_TRUE(editor->isVisible());
    QTest::keyClicks(editor, "c");
    QTest::keyClick(editor, Qt::Key_Return);
    type_into_cell(tab->grid_model()->rowCount() - 1, 1, "3");
    EXPECT_EQ(tab->staged_edit_count(), 2u);
    commit_and_confirm();
    EXPECT_TRUE(preview.contains("HSET " + QString::fromStdString(h) + " a one"));
    EXPECT_EQ(tab->staged_edit_count(), 0u);
    EXPECT_FALSE(tab->commit_error()) << *tab->commit_error();
    EXPECT_EQ(hget(h, "a"), "one");
    EXPECT_EQ(hget(h, "c"), "3");
    EXPECT_EQ(hget(h, "b"), "2");
}

TEST_P(KeyTabOnServer, TabMovesTheCellEditorSoWhatIsTypedLandsInTheNextCell) {
    const auto h = prefix + "h";
    run({{"HSET", h, "a", "1"}});
    open(h);
    // A new field typed, Tab, its value typed: each lands in its own cell.
    QTest::mouseClick(child<QPushButton>("redis-add-row"), Qt::LeftButton);
    auto* editor = child<QLineEdit>("redis-cell-editor");
    ASSERT_TRUE(editor->isVisible());
    QTest::keyClicks(editor, "c");
    QTest::keyClick(editor, Qt::Key_Tab);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->hasFocus());
    QTest::keyClicks(editor, "3");
    // Shift+Tab goes back to the field, which shows what was typed there.
    QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), "c");
    QTest::keyClick(editor, Qt::Key_Return);
    const auto& rows = tab->grid_model()->rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().cells, (std::vector<std::string>{"c", "3"}));
    commit_and_confirm();
    EXPECT_FALSE(tab->commit_error()) << *tab->commit_error();
    EXPECT_EQ(hget(h, "c"), "3");
    EXPECT_EQ(hget(h, "a"), "1");
}

TEST_P(KeyTabOnServer, SwappedHashFieldsKeepBothValues) {
    const auto h = prefix + "h";
    run({{"HSET", h, "a", "va", "b", "vb", "d", "vd"}});
    open(h);
    const int a = row_of("a");
    const int b = row_of("b");
    const int d = row_of("d");
    // a becomes b and b becomes a; then d is renamed onto a field marked for deletion.
    ASSERT_FALSE(tab->commit_cell_edit(a, 0, "b"));
    ASSERT_FALSE(tab->commit_cell_edit(b, 0, "a"));
    commit_and_confirm();
    EXPECT_FALSE(tab->commit_error()) << *tab->commit_error();
    EXPECT_EQ(hget(h, "a"), "vb");
    EXPECT_EQ(hget(h, "b"), "va");
    EXPECT_EQ(hget(h, "d"), "vd");
    ASSERT_TRUE(wait_for([&] { return tab->grid_model()->rowCount() == 3; }));
    const int d2 = row_of("d");
    const int a2 = row_of("a");
    ASSERT_FALSE(tab->commit_cell_edit(d2, 0, "a"));
    tab->grid_view()->selectRow(a2);
    tab->toggle_row_deletion();
    commit_and_confirm();
    EXPECT_FALSE(tab->commit_error()) << *tab->commit_error();
    EXPECT_EQ(hget(h, "a"), "vd");
    EXPECT_EQ(hget(h, "d"), std::nullopt);
    (void)d;
}

// Two new rows left under one name, the empty one a row starts with, would commit as two writes
// of which only the last value stays: the commit is refused before anything is sent.
TEST_P(KeyTabOnServer, TwoNewRowsUnderOneNameAreRefusedAtCommit) {
    struct Case {
        db::redis::CommandWords create;
        const char* count;  // the command that counts the key's elements
        int value_column;
    };
    const std::vector<Case> cases{
        {{"HSET", prefix + "hash", "a", "1"}, "HLEN", 1},
        {{"ZADD", prefix + "zset", "1", "a"}, "ZCARD", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const auto key = c.create[1];
        const auto held = [&]() -> std::int64_t {
            auto reply = driver->run_pipeline(kDb, {{c.count, key}});
            const auto* n =
                reply ? std::get_if<db::redis::RedisReply::Integer>(&(*reply)[0].value) : nullptr;
            return n ? n->value : -1;
        };
        run({c.create});
        open(key);
        for (const char* value : {"7", "8"}) {
            QTest::mouseClick(child<QPushButton>("redis-add-row"), Qt::LeftButton);
            auto* editor = child<QLineEdit>("redis-cell-editor");
            ASSERT_TRUE(editor->isVisible());
            QTest::keyClick(editor, Qt::Key_Return);
            type_into_cell(tab->grid_model()->rowCount() - 1, c.value_column, value);
        }
        ASSERT_EQ(tab->staged_edit_count(), 2u);
        tab->commit();
        EXPECT_EQ(top_dialog<kit::Dialog>(&window), nullptr);
        EXPECT_TRUE(has_toast(&window, kit::tr("redis.key_tab.name_staged_twice")));
        EXPECT_EQ(tab->staged_edit_count(), 2u);
        EXPECT_EQ(held(), 1);
        // Naming one of the rows lets the commit through with both values.
        type_into_cell(tab->grid_model()->rowCount() - 1, c.value_column - 1, "b");
        commit_and_confirm();
        EXPECT_FALSE(tab->commit_error()) << *tab->commit_error();
        EXPECT_EQ(held(), 3);
    }
}

TEST_P(KeyTabOnServer, AnotherClientsWriteBetweenLoadAndCommitIsRefused) {
    const auto l = prefix + "l";
    run({{"RPUSH", l, "a", "b", "c"}});
    open(l);
    type_into_cell(1, 1, "B");
    tab->grid_view()->selectRow(2);
    tab->toggle_row_deletion();
    EXPECT_EQ(tab->staged_edit_count(), 2u);
    ASSERT_TRUE(other->run_pipeline(kDb, {{"LPUSH", l, "z"}}));
    commit_and_confirm();
    ASSERT_TRUE(tab->commit_error());
    EXPECT_NE(tab->commit_error()->find("changed by another client"), std::string::npos);
    EXPECT_EQ(tab->staged_edit_count(), 2u);
    EXPECT_EQ(list(l), (std::vector<std::string>{"z", "a", "b", "c"}));
    EXPECT_TRUE(child<QWidget>("redis-commit-refresh")->isVisible());
    // The refusal is read on the tab's own background, in light and in dark.
    for (const bool dark : {false, true}) {
        app_state::Preferences look;
        look.theme = dark ? app_state::ThemePreference::Dark : app_state::ThemePreference::Light;
        appearance::apply_theme(look, "monospace");
        auto* label = child<QLabel>("redis-commit-error");
        label->ensurePolished();
        EXPECT_GE(contrast(label->palette().color(QPalette::WindowText),
                           kit::Theme::global().color("background")),
                  3.0)
            << (dark ? "dark" : "light");
    }
    // Refreshing asks before the staged edits go; then the list shows the other client's write.
    QTest::mouseClick(child<QPushButton>("redis-commit-refresh"), Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return top_dialog<kit::Dialog>(&window) != nullptr; }));
    top_dialog<kit::Dialog>(&window)->confirm();
    ASSERT_TRUE(wait_for([&] { return !tab->loading() && tab->grid_model()->rowCount() == 4; }));
    EXPECT_EQ(tab->staged_edit_count(), 0u);
    EXPECT_FALSE(tab->commit_error());
    // Now the same edit goes through, by the positions just loaded.
    type_into_cell(2, 1, "B");
    tab->grid_view()->selectRow(3);
    tab->toggle_row_deletion();
    commit_and_confirm();
    EXPECT_FALSE(tab->commit_error()) << *tab->commit_error();
    EXPECT_TRUE(preview.contains("__velmo_deleted_"));
    EXPECT_EQ(list(l), (std::vector<std::string>{"z", "a", "B"}));
}

// A refresh finds the selected member again; when another client removed it, the selection moves
// to the member after it (or, for the last one, the member before it).
TEST_P(KeyTabOnServer, ARefreshMovesTheSelectionOffAVanishedMember) {
    const auto s = prefix + "gone";
    run({{"SADD", s, "a", "b", "c"}});
    open(s);
    ASSERT_EQ(tab->grid_model()->rowCount(), 3);
    std::vector<std::string> order;
    for (const auto& row : tab->grid_model()->rows()) order.push_back(row.cells.at(0));
    for (const std::size_t gone :
         {std::size_t{1}, std::size_t{1}}) {  // a middle one, then the last
        SCOPED_TRACE(order[gone]);
        const std::string expected = gone + 1 < order.size() ? order[gone + 1] : order[gone - 1];
        tab->grid_view()->selectRow(row_of(order[gone]));
        ASSERT_TRUE(other->run_pipeline(kDb, {{"SREM", s, order[gone]}}));
        tab->refresh();
        ASSERT_TRUE(wait_for([&] {
            return !tab->loading() &&
                   tab->grid_model()->rowCount() == static_cast<int>(order.size()) - 1;
        }));
        const auto selected = tab->grid_view()->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.front().row(), row_of(expected));
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(gone));
    }
}

TEST_P(KeyTabOnServer, BackspaceMarksAndUnmarksTheSelectedRow) {
    const auto s = prefix + "s";
    run({{"SADD", s, "a"}});
    open(s);
    tab->grid_view()->setFocus();
    tab->grid_view()->selectRow(0);
    QTest::keyClick(tab->grid_view(), Qt::Key_Backspace);
    EXPECT_EQ(tab->grid_model()->rows()[0].state, RowState::Deleted);
    EXPECT_EQ(child<QPushButton>("redis-delete-row")->text(), "Undo Delete");
    QTest::keyClick(tab->grid_view(), Qt::Key_Backspace);
    EXPECT_EQ(tab->grid_model()->rows()[0].state, RowState::Untouched);
    EXPECT_EQ(tab->staged_edit_count(), 0u);
    // Backspace while typing in the filter only edits the text.
    auto* filter = child<QLineEdit>("redis-filter-input");
    QTest::keyClicks(filter, "ab");
    QTest::keyClick(filter, Qt::Key_Backspace);
    EXPECT_EQ(filter->text(), "a");
    EXPECT_EQ(tab->staged_edit_count(), 0u);
    // A row added and deleted leaves nothing.
    QTest::mouseClick(child<QPushButton>("redis-add-row"), Qt::LeftButton);
    QTest::keyClick(child<QLineEdit>("redis-cell-editor"), Qt::Key_Escape);
    EXPECT_EQ(tab->staged_edit_count(), 1u);
    tab->grid_view()->setFocus();
    QTest::keyClick(tab->grid_view(), Qt::Key_Backspace);
    EXPECT_EQ(tab->staged_edit_count(), 0u);
    EXPECT_EQ(tab->grid_model()->rowCount(), 1);
    // A consumer group row is never deleted, and the warning says so.
    const auto x = prefix + "x";
    run({{"XADD", x, "1-1", "f", "v"}, {"XGROUP", "CREATE", x, "g1", "0"}});
    open(x);
    click_segment("redis-stream-view-1");
    ASSERT_TRUE(wait_for([&] { return !tab->loading() && tab->grid_model()->rowCount() == 1; }));
    tab->grid_view()->setFocus();
    tab->grid_view()->selectRow(0);
    QTest::keyClick(tab->grid_view(), Qt::Key_Backspace);
    EXPECT_TRUE(has_toast(&window, "Consumer group rows cannot be deleted"));
    EXPECT_EQ(tab->staged_edit_count(), 0u);
}

// The toolbar's Delete ends the edit of a cell in the selected row without applying what was
// typed: a score that would be refused raises no warning, and the row is marked.
TEST_P(KeyTabOnServer, TheDeleteButtonDropsTheTextTypedInTheSelectedRow) {
    const auto z = prefix + "z";
    run({{"ZADD", z, "1", "a"}});
    open(z);
    double_click(0, 2);
    auto* editor = child<QLineEdit>("redis-cell-editor");
    ASSERT_TRUE(editor->isVisible());
    editor->selectAll();
    QTest::keyClicks(editor, "abc");
    auto* remove = child<QPushButton>("redis-delete-row");
    ASSERT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_TRUE(toasts(&window).isEmpty()) << toasts(&window).join(", ").toStdString();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(tab->grid_model()->rows()[0].state, RowState::Deleted);
    EXPECT_EQ(tab->staged_edit_count(), 1u);
    // Taking the mark back leaves the loaded score, with nothing staged.
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(tab->grid_model()->rows()[0].state, RowState::Untouched);
    EXPECT_EQ(tab->staged_edit_count(), 0u);
    EXPECT_EQ(tab->grid_model()->rows()[0].cells, tab->grid_model()->rows()[0].loaded);
}

// The collection toolbar: padded 0.75 rem at the sides, 0.5 rem between its items and 0.25 rem
// between the row buttons, the loaded count in small type, a border line under it; the load-more
// bar has a border line over it; the value panel's character count is small type too.
TEST_P(KeyTabOnServer, TheCollectionToolbarHasItsSpacingAndLines) {
    const auto h = prefix + "h";
    run({{"HSET", h, "a", "1"}});
    open(h);
    auto* toolbar = child("redis-collection-toolbar");
    auto* filter = child("redis-filter-input");
    auto* loaded = child<QLabel>("redis-loaded-count");
    auto* add = child("redis-add-row");
    auto* remove = child("redis-delete-row");
    auto* bar = child("redis-load-more-bar");
    ASSERT_TRUE(toolbar && filter && loaded && add && remove && bar);
    ASSERT_TRUE(wait_for([&] { return loaded->isVisible() && bar->isVisible(); }));
    EXPECT_EQ(filter->geometry().left(), kit::rem_px(0.75));
    EXPECT_EQ(add->geometry().left() - loaded->geometry().right() - 1, kit::rem_px(0.5));
    EXPECT_EQ(remove->geometry().left() - add->geometry().right() - 1, kit::rem_px(0.25));
    EXPECT_EQ(toolbar->width() - remove->geometry().right() - 1, kit::rem_px(0.75));
    EXPECT_EQ(loaded->font().pixelSize(), kit::rem_px(0.75));
    const QColor border = kit::Theme::global().color("border");
    const int gap_x = filter->geometry().right() + 4;
    EXPECT_EQ(toolbar->grab().toImage().pixelColor(gap_x, toolbar->height() - 1), border);
    EXPECT_EQ(bar->grab().toImage().pixelColor(2, 0), border);
    tab->grid_view()->selectRow(0);
    auto* chars = child<QLabel>("redis-detail-chars");
    ASSERT_TRUE(chars);
    EXPECT_EQ(chars->font().pixelSize(), kit::rem_px(0.75));
}

// A list pane too narrow for the collection toolbar on one line (20 px text, a 1024 px window)
// puts its right-hand items on a second line: nothing is drawn over anything else or past the
// bar's edge. A wide pane keeps the single line.
TEST_P(KeyTabOnServer, TheCollectionToolbarNeverDrawsItsItemsOverEachOther) {
    run({{"HSET", prefix + "h", "a", "1"},
         {"ZADD", prefix + "z", "1", "m"},
         {"RPUSH", prefix + "l", "x"},
         {"XADD", prefix + "s", "1-1", "f", "v"}});
    auto& theme = kit::Theme::global();
    const double root = theme.font_size();
    struct Case {
        double size;
        int width;
        bool one_line;
    };
    for (const Case c : {Case{20.0, 700, false}, Case{root, 1100, true}}) {
        theme.set_fonts(theme.mono_font_family(), c.size, theme.mono_font_size());
        for (const char* key : {"h", "z", "l", "s"}) {
            open(prefix + key);
            tab->resize(c.width, 700);
            auto* toolbar = child("redis-collection-toolbar");
            ASSERT_TRUE(toolbar);
            // A second line makes the bar taller, which lays out the page again in turn.
            for (int round = 0; round < 4; ++round)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            std::vector<QWidget*> items;
            for (auto* w : toolbar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (w->isVisible()) items.push_back(w);
            }
            ASSERT_GE(items.size(), 2u) << key;
            std::set<int> tops;
            for (std::size_t i = 0; i < items.size(); ++i) {
                const QRect a = items[i]->geometry();
                tops.insert(a.top());
                EXPECT_TRUE(toolbar->rect().contains(a))
                    << key << " " << c.size << " " << items[i]->objectName().toStdString() << " "
                    << a.x() << "," << a.y() << " " << a.width() << "x" << a.height() << " in "
                    << toolbar->width() << "x" << toolbar->height();
                for (std::size_t j = i + 1; j < items.size(); ++j) {
                    EXPECT_FALSE(a.intersects(items[j]->geometry()))
                        << key << " " << c.size << " " << items[i]->objectName().toStdString()
                        << " over " << items[j]->objectName().toStdString();
                }
            }
            if (c.one_line) {
                EXPECT_EQ(toolbar->height(), std::max_element(items.begin(), items.end(),
                                                              [](auto* a, auto* b) {
                                                                  return a->height() < b->height();
                                                              })[0]
                                                     ->height() +
                                                 2 * kit::rem_px(0.5))
                    << key;
            }
        }
    }
    theme.set_fonts(theme.mono_font_family(), root, theme.mono_font_size());
}

// The type badge is bold small type and the chips small type, at every root text size.
TEST_P(KeyTabOnServer, TheTypeBadgeAndChipsAreSmallType) {
    const auto h = prefix + "h";
    run({{"HSET", h, "a", "1"}});
    auto& theme = kit::Theme::global();
    const double root = theme.font_size();
    for (const double size : {root, 20.0}) {
        theme.set_fonts(theme.mono_font_family(), size, theme.mono_font_size());
        open(h);
        for (const char* id : {"redis-type-badge", "redis-chip-length", "redis-chip-encoding"}) {
            auto* label = child<QLabel>(id);
            ASSERT_TRUE(label) << id;
            label->ensurePolished();
            EXPECT_EQ(QFontInfo(label->font()).pixelSize(), kit::rem_px(0.75)) << id << " " << size;
        }
        EXPECT_EQ(child<QLabel>("redis-type-badge")->font().weight(), QFont::Bold);
    }
    theme.set_fonts(theme.mono_font_family(), root, theme.mono_font_size());
}

// The grid's fitted column widths follow a text size chosen while the key is shown, as they are
// when the key is opened at that size; a width the user dragged stays. (The last column fills the
// grid's width.)
TEST_P(KeyTabOnServer, TheGridsWidthsFollowTheTextSizeAtOnce) {
    const auto h = prefix + "h";
    run({{"HSET", h, "a field of some length", "value"}});
    const test::ThemeFontSize sizes;
    const auto field = [&] { return tab->grid_view()->columnWidth(1); };
    sizes.set(20);
    open(h);
    const int at_twenty = field();
    sizes.set(13);
    open(h);
    const int at_thirteen = field();
    ASSERT_NE(at_twenty, at_thirteen);
    for (const auto& [size, want] : {std::pair{20.0, at_twenty}, std::pair{13.0, at_thirteen}}) {
        sizes.set(size);
        ASSERT_TRUE(test::run_queued_events());
        EXPECT_EQ(field(), want) << size;
    }
    // Dragged: the header's pull is kept by the grid, as the tab keeps it.
    const int dragged = at_thirteen + 60;
    tab->grid_model()->keep_column_widths(
        {tab->grid_view()->columnWidth(0), dragged, tab->grid_view()->columnWidth(2)});
    tab->grid_view()->setColumnWidth(1, dragged);
    sizes.set(20);
    ASSERT_TRUE(test::run_queued_events());
    EXPECT_EQ(field(), dragged);
}

// The sorted set's order and the stream's view read whole at every text size, the key opened at
// it or the size chosen while the key is shown.
TEST_P(KeyTabOnServer, TheOrderAndViewChoicesReadWholeAtEveryTextSize) {
    const auto z = prefix + "z";
    const auto x = prefix + "x";
    run({{"ZADD", z, "1", "a"}, {"XADD", x, "1-1", "f", "v"}});
    const test::ThemeFontSize sizes;
    struct Case {
        std::string key;
        const char* strip;
        double rem;  // its width where the options fit
    };
    for (const Case& c : {Case{z, "redis-zset-order", 14}, Case{x, "redis-stream-view", 18}}) {
        for (const double size : {13.0, 16.0, 20.0}) {
            for (const bool changed : {false, true}) {
                const std::string at = std::string(c.strip) + " at " + std::to_string(int(size)) +
                                       " px" + (changed ? ", changed while shown" : "");
                sizes.set(changed ? 13.0 : size);
                open(c.key);
                sizes.set(size);
                for (int round = 0; round < 4; ++round) ASSERT_TRUE(test::run_queued_events());
                for (int i = 0; i < 2; ++i) {
                    const std::string name = std::string(c.strip) + "-" + std::to_string(i);
                    auto* segment = child<kit::SegmentButton>(name.c_str());
                    ASSERT_TRUE(segment) << name;
                    EXPECT_EQ(segment->shown_label().toStdString(),
                              segment->spec().label.toStdString())
                        << at;
                }
                // At the default size the strip keeps its set width.
                if (size == 13.0) {
                    EXPECT_EQ(child<QWidget>(c.strip)->width(), kit::rem_px(c.rem)) << at;
                }
            }
        }
    }
}

// Deleting a selected new row leaves no row selected: the next new row, moved up into its place,
// is not taken for it, and the value panel goes back to its hint.
TEST_P(KeyTabOnServer, DeletingASelectedNewRowClearsTheSelection) {
    const auto s = prefix + "s";
    run({{"SADD", s, "a"}});
    open(s);
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(child<QPushButton>("redis-add-row"), Qt::LeftButton);
        QTest::keyClick(child<QLineEdit>("redis-cell-editor"), Qt::Key_Escape);
    }
    ASSERT_EQ(tab->grid_model()->rowCount(), 3);
    tab->grid_view()->setFocus();
    tab->grid_view()->selectRow(1);
    ASSERT_EQ(child<QStackedWidget>("redis-detail-pane")->currentIndex(), 1);
    QTest::keyClick(tab->grid_view(), Qt::Key_Backspace);
    EXPECT_EQ(tab->grid_model()->rowCount(), 2);
    EXPECT_EQ(tab->staged_edit_count(), 1u);
    EXPECT_TRUE(tab->grid_view()->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(child<QStackedWidget>("redis-detail-pane")->currentIndex(), 0);
}

// Typing into a cell brings its row back into view when the grid was scrolled away from it.
TEST_P(KeyTabOnServer, TypingInACellKeepsItsRowInView) {
    const auto h = prefix + "h";
    std::vector<std::string> hset{"HSET", h};
    for (int i = 0; i < 200; ++i) {
        hset.push_back("f" + std::to_string(1000 + i));
        hset.push_back("v");
    }
    run({hset});
    open(h);
    ASSERT_TRUE(wait_for([&] { return tab->grid_model()->rowCount() >= 100; }));
    double_click(0, 1);
    auto* editor = child<QLineEdit>("redis-cell-editor");
    ASSERT_TRUE(editor->isVisible());
    auto* view = tab->grid_view();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    ASSERT_FALSE(view->viewport()->rect().intersects(cell_rect(0, 1)));
    QTest::keyClicks(editor, "x");
    EXPECT_TRUE(view->viewport()->rect().contains(cell_rect(0, 1)));
    EXPECT_EQ(editor->geometry().top(), cell_rect(0, 1).top()) << "the editor moved with its row";
}

// The "#" header is muted small type; a row marked for deletion keeps its text colour and is
// struck through with a 1 px line in the deleted colour.
TEST_P(KeyTabOnServer, TheRowNumberHeaderIsSmallAndADeletedRowIsStruckThrough) {
    const auto s = prefix + "s";
    run({{"SADD", s, "wwwwwwwwwwww"}});
    open(s);
    auto* model = tab->grid_model();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>().pixelSize(),
              kit::rem_px(0.75));
    EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::ForegroundRole).value<QBrush>().color(),
              kit::Theme::global().color("muted.foreground"));
    tab->grid_view()->setFocus();
    tab->grid_view()->selectRow(0);
    QTest::keyClick(tab->grid_view(), Qt::Key_Backspace);
    ASSERT_EQ(model->rows()[0].state, RowState::Deleted);
    tab->grid_view()->clearSelection();
    EXPECT_FALSE(model->index(0, 1).data(Qt::ForegroundRole).isValid());
    const QImage shot = tab->grid_view()->viewport()->grab().toImage();
    const QRect cell = cell_rect(0, 0);
    const QColor deleted = appearance::GridColors::current().deleted;
    int struck = 0;
    for (int x = cell.left(); x <= cell.right(); ++x) {
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            const QColor pixel = shot.pixelColor(x, y);
            if (std::abs(pixel.red() - deleted.red()) < 8 &&
                std::abs(pixel.green() - deleted.green()) < 8 &&
                std::abs(pixel.blue() - deleted.blue()) < 8)
                ++struck;
        }
    }
    EXPECT_GT(struck, 20) << "a line across the text in the deleted colour";
}

// Text typed into the value panel is staged by the secondary Enter and when the panel is left.
TEST_P(KeyTabOnServer, TheValuePanelStagesOnSecondaryEnterAndWhenLeft) {
    const auto h = prefix + "h";
    run({{"HSET", h, "a", "one", "b", "two"}});
    open(h);
    struct Case {
        const char* field;
        bool leave;  // leave the panel instead of pressing the secondary Enter
    };
    for (const auto& c : {Case{"a", false}, Case{"b", true}}) {
        tab->grid_view()->selectRow(row_of(c.field));
        auto* panel = child<kit::LazyTextEditor>("redis-detail-editor");
        panel->view()->setFocus();
        QTest::keyClick(panel->view(), Qt::Key_End);
        QTest::keyClicks(panel->view(), "!");
        ASSERT_TRUE(panel->editing()) << c.field;
        if (c.leave) {
            child<QLineEdit>("redis-filter-input")->setFocus();
            QApplication::processEvents();
        } else {
            QTest::keyClick(panel->editor(), Qt::Key_Return, Qt::ControlModifier);
        }
        const auto& row = tab->grid_model()->rows()[static_cast<std::size_t>(row_of(c.field))];
        EXPECT_EQ(row.state, RowState::Changed) << c.field;
        EXPECT_EQ(row.cells[1], std::string(c.field == std::string("a") ? "one!" : "two!"));
    }
    EXPECT_EQ(tab->staged_edit_count(), 2u);
    // Restore, clicked, takes back what was typed since: the focus stays in the panel.
    auto* panel = child<kit::LazyTextEditor>("redis-detail-editor");
    panel->view()->setFocus();
    QTest::keyClick(panel->view(), Qt::Key_End);
    QTest::keyClicks(panel->view(), "?");
    QTest::mouseClick(child<QPushButton>("redis-detail-restore"), Qt::LeftButton);
    EXPECT_EQ(panel->text(), "two!");
    EXPECT_EQ(tab->grid_model()->rows()[static_cast<std::size_t>(row_of("b"))].cells[1], "two!");
}

// A selected row shows the selection only as a light wash; a new row keeps its staged tint.
TEST_P(KeyTabOnServer, ASelectedNewRowKeepsItsStagedTint) {
    const auto s = prefix + "s";
    run({{"SADD", s, "a"}});
    open(s);
    QTest::mouseClick(child<QPushButton>("redis-add-row"), Qt::LeftButton);
    auto* editor = child<QLineEdit>("redis-cell-editor");
    QTest::keyClicks(editor, "b");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_EQ(tab->staged_edit_count(), 1u);
    ASSERT_EQ(tab->grid_model()->rowCount(), 2);
    auto* view = tab->grid_view();
    // A pixel of the cell's blank right end, away from its text.
    const auto pixel = [&](int row) {
        const auto rect = cell_rect(row, 0);
        return view->viewport()->grab().toImage().pixelColor(rect.right() - 4, rect.center().y());
    };
    view->clearSelection();
    const auto untouched = pixel(0);
    const auto added = pixel(1);
    EXPECT_NE(added, untouched);
    view->selectRow(1);
    EXPECT_EQ(pixel(1), added);
    view->selectRow(0);
    EXPECT_NE(pixel(0), untouched);
    EXPECT_NE(pixel(0), added);
}

TEST_P(KeyTabOnServer, GuardsAskBeforeStagedEditsAreThrownAway) {
    const auto z = prefix + "z";
    run({{"ZADD", z, "1", "a", "2", "b"}});
    open(z);
    type_into_cell(0, 2, "  -INF ");
    EXPECT_EQ(tab->staged_edit_count(), 1u);
    type_into_cell(1, 2, "nan");
    EXPECT_TRUE(has_toast(&window, "Score is not a valid number"));
    EXPECT_TRUE(child<QLineEdit>("redis-cell-editor")->isVisible());
    QTest::keyClick(child<QLineEdit>("redis-cell-editor"), Qt::Key_Escape);
    // Switching the order asks; cancelling keeps the edit and the order.
    click_segment("redis-zset-order-1");
    ASSERT_TRUE(wait_for([&] { return top_dialog<kit::Dialog>(&window) != nullptr; }));
    EXPECT_EQ(top_dialog<kit::Dialog>(&window)->title(), "Discard 1 uncommitted change?");
    top_dialog<kit::Dialog>(&window)->cancel();
    EXPECT_FALSE(tab->value_state().descending);
    EXPECT_EQ(tab->staged_edit_count(), 1u);
    // Read-only: every edit is refused with the reason.
    open(z, true);
    double_click(0, 1);
    EXPECT_TRUE(has_toast(&window, "Read-only connection; cannot modify key"));
    EXPECT_FALSE(child<QPushButton>("redis-add-row")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("redis-key-delete")->isVisible());
}

// Choosing the order or the view already shown still asks before staged edits go; confirming drops
// the edits and leaves the choice as it was.
TEST_P(KeyTabOnServer, ChoosingTheShownOrderOrViewAsksBeforeDroppingEdits) {
    const auto z = prefix + "z";
    const auto x = prefix + "x";
    run({{"ZADD", z, "1", "a", "2", "b"}, {"XADD", x, "1-1", "f", "v"}});
    struct Case {
        std::string key;
        const char* segment;
    };
    for (const Case& c : {Case{z, "redis-zset-order-0"}, Case{x, "redis-stream-view-0"}}) {
        SCOPED_TRACE(c.segment);
        open(c.key);
        const auto rows = tab->grid_model()->rowCount();
        tab->grid_view()->setFocus();
        tab->grid_view()->selectRow(0);
        QTest::keyClick(tab->grid_view(), Qt::Key_Backspace);
        ASSERT_EQ(tab->staged_edit_count(), 1u);
        click_segment(c.segment);
        ASSERT_TRUE(wait_for([&] { return top_dialog<kit::Dialog>(&window) != nullptr; }));
        EXPECT_EQ(top_dialog<kit::Dialog>(&window)->title(), "Discard 1 uncommitted change?");
        top_dialog<kit::Dialog>(&window)->cancel();
        ASSERT_TRUE(wait_for([&] { return top_dialog<kit::Dialog>(&window) == nullptr; }));
        EXPECT_EQ(tab->staged_edit_count(), 1u);
        EXPECT_EQ(tab->grid_model()->rows()[0].state, RowState::Deleted);
        click_segment(c.segment);
        ASSERT_TRUE(wait_for([&] { return top_dialog<kit::Dialog>(&window) != nullptr; }));
        top_dialog<kit::Dialog>(&window)->confirm();
        ASSERT_TRUE(wait_for([&] { return top_dialog<kit::Dialog>(&window) == nullptr; }));
        EXPECT_EQ(tab->staged_edit_count(), 0u);
        EXPECT_FALSE(tab->value_state().descending);
        EXPECT_FALSE(tab->value_state().groups);
        ASSERT_TRUE(wait_for([&] { return !tab->loading(); }));
        EXPECT_EQ(tab->grid_model()->rowCount(), rows);
        EXPECT_EQ(tab->grid_model()->rows()[0].state, RowState::Untouched);
        // With nothing staged the same choice asks nothing.
        click_segment(c.segment);
        EXPECT_EQ(top_dialog<kit::Dialog>(&window), nullptr);
    }
}

// Text typed and not yet entered counts as one change, unless its row is new or already staged:
// that row is counted once, with the staged edits.
TEST_P(KeyTabOnServer, AnOpenEditCountsOnlyForAnUnchangedRow) {
    const auto h = prefix + "h";
    run({{"HSET", h, "a", "1", "b", "2"}});
    open(h);
    type_into_cell(row_of("a"), 1, "one");
    ASSERT_EQ(tab->staged_edit_count(), 1u);
    QTest::mouseClick(child<QPushButton>("redis-add-row"), Qt::LeftButton);
    ASSERT_EQ(tab->staged_edit_count(), 2u);
    auto* cell = child<QLineEdit>("redis-cell-editor");
    QTest::keyClicks(cell, "c");
    EXPECT_EQ(tab->open_editor_count(), 0u) << "new row";
    QTest::keyClick(cell, Qt::Key_Escape);
    struct Case {
        const char* field;
        std::size_t open;
    };
    for (const auto& c : {Case{"a", 0}, Case{"b", 1}}) {
        double_click(row_of(c.field), 1);
        QTest::keyClicks(child<QLineEdit>("redis-cell-editor"), "x");
        EXPECT_EQ(tab->open_editor_count(), c.open) << "cell of " << c.field;
        QTest::keyClick(child<QLineEdit>("redis-cell-editor"), Qt::Key_Escape);
        tab->grid_view()->selectRow(row_of(c.field));
        auto* panel = child<kit::LazyTextEditor>("redis-detail-editor");
        panel->view()->setFocus();
        QTest::keyClicks(panel->view(), "y");
        EXPECT_EQ(tab->open_editor_count(), c.open) << "panel of " << c.field;
        QTest::mouseClick(child<QPushButton>("redis-detail-restore"), Qt::LeftButton);
    }
    EXPECT_EQ(tab->staged_edit_count(), 2u);
}

TEST_P(KeyTabOnServer, ClosingATabCountsTheCellTypedButNotEntered) {
    const auto h = prefix + "h";
    run({{"HSET", h, "a", "1"}});
    tabs::RedisTabs set(&window);
    set.resize(1000, 700);
    set.show();
    tabs::tab_views().key_tab = [](const tabs::KeyTabArgs& args) -> tabs::KeyTabView* {
        return new KeyTab(args);
    };
    set.open_key_pinned(tabs::KeyTabArgs{driver, kDb, h, false, &window});
    auto* view = qobject_cast<KeyTab*>(set.key_view(kDb, h));
    ASSERT_TRUE(view);
    tab = view;
    ASSERT_TRUE(wait_for([&] { return tab->grid_model()->rowCount() == 1 && !tab->loading(); }));
    double_click(0, 1);
    QTest::keyClicks(child<QLineEdit>("redis-cell-editor"), "typed");
    set.request_close(*set.active());
    ASSERT_TRUE(wait_for([&] { return top_dialog<kit::Dialog>(&window) != nullptr; }));
    EXPECT_EQ(top_dialog<kit::Dialog>(&window)->title(), "Discard 1 uncommitted change?");
    top_dialog<kit::Dialog>(&window)->cancel();
    EXPECT_EQ(set.tabs().size(), 1u);
    EXPECT_EQ(tab->staged_edit_count(), 1u);
    // The window's refresh asks too, and keeps the edit when cancelled.
    ASSERT_TRUE(wait_for([&] { return top_dialog<kit::Dialog>(&window) == nullptr; }));
    EXPECT_TRUE(set.refresh_active_key_tab());
    ASSERT_TRUE(wait_for([&] { return top_dialog<kit::Dialog>(&window) != nullptr; }));
    top_dialog<kit::Dialog>(&window)->cancel();
    EXPECT_EQ(tab->staged_edit_count(), 1u);
    tab = nullptr;  // the tab set owns it
    tabs::tab_views().key_tab = nullptr;
}

TEST_P(KeyTabOnServer, ARenamedKeysTabShowsItsNewName) {
    run({{"SET", prefix + "old", "v"}});
    tabs::RedisTabs set(&window);
    set.resize(1000, 700);
    set.show();
    tabs::tab_views().key_tab = [](const tabs::KeyTabArgs& args) -> tabs::KeyTabView* {
        return new KeyTab(args);
    };
    set.open_key_pinned(tabs::KeyTabArgs{driver, kDb, prefix + "old", false, &window});
    tab = qobject_cast<KeyTab*>(set.key_view(kDb, prefix + "old"));
    ASSERT_TRUE(tab);
    ASSERT_TRUE(wait_for([&] { return tab->status() == KeyStatus::Loaded && !tab->loading(); }));
    tab->start_rename();
    auto* input = child<QLineEdit>("redis-key-name-input");
    input->selectAll();
    QTest::keyClicks(input, QString::fromStdString(prefix + "new"));
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(wait_for([&] { return tab->key() == prefix + "new" && !tab->loading(); }));
    const auto titles = [&] {
        QStringList out;
        for (auto* label : set.findChildren<QLabel*>()) out << label->text();
        return out;
    };
    EXPECT_TRUE(titles().contains(QString::fromStdString(prefix + "new")));
    EXPECT_FALSE(titles().contains(QString::fromStdString(prefix + "old")));
    tab = nullptr;  // the tab set owns it
    tabs::tab_views().key_tab = nullptr;
}

TEST_P(KeyTabOnServer, RenameExpiryAndDeletionRunAtOnce) {
    const std::string name = prefix + "tab\there";
    run({{"SET", name, "v"}});
    open(name);
    EXPECT_EQ(child<QLabel>("redis-key-title")->text(),
              QString::fromStdString(prefix + "tab\\there"));
    tab->start_rename();
    auto* input = child<QLineEdit>("redis-key-name-input");
    ASSERT_TRUE(wait_for([&] { return input->isVisible(); }));
    // The raw name, so Enter without a change renames nothing.
    EXPECT_EQ(kit::to_utf8(input->text()), name);
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(exists(driver, kDb, name));
    EXPECT_FALSE(exists(driver, kDb, prefix + "tab\\there"));
    input = child<QLineEdit>("redis-key-name-input");
    // A line break or U+0085 in the name: the box holds the raw name or rename is refused, so
    // Enter never renames the key to an escaped spelling.
    for (const std::string& odd :
         {prefix + "line\nbreak", prefix + "next\xc2\x85line", prefix + "cr\rname"}) {
        run({{"SET", odd, "v"}});
        open(odd);
        tab->start_rename();
        auto* box = child<QLineEdit>("redis-key-name-input");
        wait_for([&] { return box->isVisible(); }, 300);
        if (box->isVisible()) {
            EXPECT_EQ(kit::to_utf8(box->text()), odd);
            QTest::keyClick(box, Qt::Key_Return);
        }
        EXPECT_TRUE(exists(driver, kDb, odd));
    }
    open(name);
    input = child<QLineEdit>("redis-key-name-input");
    // Rename onto an existing key fails and leaves both.
    run({{"SET", prefix + "taken", "t"}});
    tab->start_rename();
    ASSERT_TRUE(wait_for([&] { return input->isVisible(); }));
    input->setText(QString::fromStdString(prefix + "taken"));
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(wait_for([&] { return !toasts(&window).filter("Rename failed").isEmpty(); }));
    EXPECT_TRUE(
        toasts(&window).filter("Rename failed").front().contains("target key already exists"));
    // The editor is open again for the correction: what is typed next lands in it.
    ASSERT_EQ(QApplication::focusWidget(), input);
    EXPECT_EQ(kit::to_utf8(input->text()), prefix + "taken");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    for (int i = 0; i < 5; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QTest::keyClicks(QApplication::focusWidget(), "renamed");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(wait_for(
        [&] { return tab->key() == prefix + "renamed" && tab->status() == KeyStatus::Loaded; }));
    EXPECT_TRUE(exists(driver, kDb, prefix + "renamed"));
    // Expiry: too large, then a valid one, then none.
    tab->start_ttl_edit();
    auto* ttl = child<QLineEdit>("redis-ttl-input");
    ASSERT_TRUE(wait_for([&] { return ttl->isVisible(); }));
    QTest::keyClicks(ttl, "9223372036854775");
    QTest::keyClick(ttl, Qt::Key_Return);
    ASSERT_TRUE(wait_for([&] { return has_toast(&window, "Expiration time is too large"); }));
    tab->start_ttl_edit();
    ASSERT_TRUE(wait_for([&] { return ttl->isVisible(); }));
    ttl->setText("+30");
    QTest::keyClick(ttl, Qt::Key_Return);
    ASSERT_TRUE(wait_for([&] { return tab->details() && tab->details()->expiry; }));
    EXPECT_LE(*tab->details()->expiry, 30000);
    tab->start_ttl_edit();
    ASSERT_TRUE(wait_for([&] { return ttl->isVisible(); }));
    EXPECT_EQ(ttl->text(), "30");
    ttl->clear();
    QTest::keyClick(ttl, Qt::Key_Return);
    ASSERT_TRUE(wait_for([&] { return tab->details() && !tab->details()->expiry; }));
    // Deletion asks, then unlinks.
    QTest::mouseClick(child<QPushButton>("redis-key-delete"), Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return top_dialog<kit::Dialog>(&window) != nullptr; }));
    top_dialog<kit::Dialog>(&window)->confirm();
    ASSERT_TRUE(wait_for([&] { return !exists(driver, kDb, prefix + "renamed"); }));
    ASSERT_TRUE(wait_for([&] {
        return std::any_of(events.begin(), events.end(), [](const tabs::KeyTabEvent& e) {
            return std::holds_alternative<tabs::KeyTabEvent::KeyDeleted>(e.event);
        });
    }));
}

// While a rename runs its box is disabled and the focus moves on. A refused rename hands the
// focus back only when the user has not put it anywhere since; the window's own focus counts,
// so a window the user left keeps what they chose there for their return.
TEST_P(KeyTabOnServer, ARefusedRenameTakesTheFocusBackOnlyWhenTheUserLeftItAlone) {
    const std::string name = prefix + "h";
    run({{"HSET", name, "f", "v"}, {"SET", prefix + "taken", "t"}});
    QWidget elsewhere;
    auto* elsewhere_input = new QLineEdit(&elsewhere);
    elsewhere.resize(300, 100);
    const auto name_input = [&]() -> QWidget* { return child<QLineEdit>("redis-key-name-input"); };
    const auto grid = [&]() -> QWidget* { return tab->grid_view(); };
    const auto click_grid = [&] {
        QTest::mouseClick(tab->grid_view()->viewport(), Qt::LeftButton, {},
                          cell_rect(0, 0).center());
    };
    // Set at once: waiting for the window system would let the outcome in first.
    const auto leave_window = [&] {
        elsewhere.show();
        QApplication::setActiveWindow(&elsewhere);
        elsewhere_input->setFocus();
    };
    struct Case {
        const char* what;
        // What the user does while the rename runs; the event loop does not run in between.
        std::function<void()> meanwhile;
        // The window's focus once the refusal is shown.
        std::function<QWidget*()> focus;
    };
    const Case cases[] = {
        {"left alone", [] {}, name_input},
        {"clicked the grid", click_grid, grid},
        {"typing a filter",
         [&] { child<QLineEdit>("redis-filter-input")->setFocus(Qt::MouseFocusReason); },
         [&]() -> QWidget* { return child<QLineEdit>("redis-filter-input"); }},
        {"switched to another tab",
         [&] {
             tab->hide();
             window.setFocus();
         },
         [&]() -> QWidget* { return &window; }},
        {"went to another window", leave_window, name_input},
        {"clicked the grid, then went to another window",
         [&] {
             click_grid();
             leave_window();
         },
         grid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        elsewhere.hide();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        open(name);
        tab->start_rename();
        auto* input = child<QLineEdit>("redis-key-name-input");
        ASSERT_TRUE(wait_for([&] { return QApplication::focusWidget() == input; }));
        input->setText(QString::fromStdString(prefix + "taken"));
        QTest::keyClick(input, Qt::Key_Return);
        ASSERT_FALSE(input->isEnabled());
        c.meanwhile();
        ASSERT_TRUE(wait_for([&] { return input->isEnabled(); }));
        EXPECT_FALSE(toasts(&window).filter("Rename failed").isEmpty());
        EXPECT_EQ(window.focusWidget(), c.focus());
        // Nothing is taken from the window the user is in.
        if (elsewhere.isVisible()) {
            EXPECT_EQ(QApplication::focusWidget(), elsewhere_input);
        }
        EXPECT_TRUE(exists(driver, kDb, name));
    }
}

TEST_P(KeyTabOnServer, ALargeStringShowsItsFirstMebibyteReadOnly) {
    const auto s = prefix + "big";
    run({{"SET", s, std::string(2 * 1024 * 1024, 'x')}});
    open(s);
    EXPECT_EQ(tab->value_state().value->size(), 1048576u);
    EXPECT_EQ(tab->edit_refusal(),
              "Value exceeds preview limit and cannot be edited in the interface");
    EXPECT_EQ(child<QLabel>("redis-string-summary")->text(), "2 MB total, showing first 1 MB");
    // Neither the collection page it does not show nor a long key name holds the window wide.
    EXPECT_LT(tab->minimumSizeHint().width(), 800);
    // Shown row by row; typed keys change nothing and open no editor.
    auto* big = child<kit::LazyTextEditor>("redis-string-editor");
    EXPECT_EQ(big->text().size(), 1048576);
    EXPECT_GT(big->view()->row_count(), 100);
    QTest::keyClicks(big->view(), "abc");
    EXPECT_FALSE(big->editing());
    EXPECT_EQ(tab->staged_edit_count(), 0u);
    // A binary string opens in Hex and is not editable. The application's style sheet matches
    // the view, as in the running window.
    const auto sheet = qApp->styleSheet();
    qApp->setStyleSheet(QStringLiteral("velmo--ui--kit--LargeTextView { padding: 4px; }"));
    run({{"SET", prefix + "bin", std::string("\xff\x00\x01", 3)}});
    open(prefix + "bin");
    EXPECT_EQ(tab->value_state().mode, key_tab::ValueViewMode::Hex);
    EXPECT_TRUE(
        child<kit::LazyTextEditor>("redis-string-editor")->text().startsWith("00000000  ff 00 01"));
    EXPECT_EQ(tab->edit_refusal(), "Non-UTF-8 values cannot be edited in the interface");
    // The dump's columns line up only in the fixed-width face; text goes back to the interface's.
    const auto fixed = [&] {
        const QFontMetrics metrics(
            child<kit::LazyTextEditor>("redis-string-editor")->view()->font());
        return metrics.horizontalAdvance(QLatin1Char('i')) ==
               metrics.horizontalAdvance(QLatin1Char('W'));
    };
    EXPECT_TRUE(fixed());
    click_segment("redis-string-view-0");
    EXPECT_EQ(tab->value_state().mode, key_tab::ValueViewMode::Text);
    EXPECT_FALSE(fixed());
    qApp->setStyleSheet(sheet);
    // A text string typed and committed keeps its expiry.
    run({{"SET", prefix + "t", "old", "EX", "500"}});
    open(prefix + "t");
    auto* editor = child<kit::LazyTextEditor>("redis-string-editor");
    editor->view()->setFocus();
    QTest::keyClick(editor->view(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(editor->editing());
    // The first key that edits hands the text to the editor, the selection with it.
    QTest::keyClicks(editor->view(), "new");
    EXPECT_TRUE(editor->editing());
    EXPECT_EQ(editor->text(), "new");
    EXPECT_EQ(tab->staged_edit_count(), 1u);
    commit_and_confirm();
    EXPECT_TRUE(preview.contains("KEEPTTL"));
    auto details = driver->key_details(kDb, {prefix + "t"});
    ASSERT_TRUE(details && (*details)[0]);
    EXPECT_TRUE((*details)[0]->expiry);
}

// A text editor reads a no-break space back as a blank and a carriage return as a line feed: a
// value shown in one must come back as it was, whatever else is committed beside it, and keep
// every other character when one more is typed into it.
TEST_P(KeyTabOnServer, ShownValuesGoBackAsTheyCame) {
    const std::string nbsp =
        "a\xc2\xa0"
        "b";
    const std::string crlf = "line 1\r\nline 2";
    for (const auto& value :
         {nbsp, crlf, std::string("cr\ronly"), std::string("sep\xe2\x80\xa9here")}) {
        SCOPED_TRACE(value);
        run({{"SET", prefix + "s", value}});
        open(prefix + "s");
        auto* editor = child<kit::LazyTextEditor>("redis-string-editor");
        tab->apply_open_editors();
        EXPECT_EQ(tab->staged_edit_count(), 0u);
        EXPECT_EQ(kit::to_utf8(editor->text()), value);
        EXPECT_EQ(tab->edit_refusal(), std::nullopt);
        editor->view()->setFocus();
        QTest::keyClick(editor->view(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor->view(), "x");
        ASSERT_TRUE(editor->editing());
        commit_and_confirm();
        auto reply = driver->run_pipeline(kDb, {{"GET", prefix + "s"}});
        ASSERT_TRUE(reply);
        const auto* bulk = std::get_if<db::redis::RedisReply::Bulk>(&(*reply)[0].value);
        ASSERT_TRUE(bulk);
        EXPECT_EQ(bulk->bytes, value + "x");
    }
    // A hash value open in the detail pane while another field is edited and committed.
    const auto h = prefix + "h";
    run({{"HSET", h, "kept", nbsp, "crlf", crlf, "edited", "old"}});
    open(h);
    for (const std::string field : {"kept", "crlf"}) {
        tab->grid_view()->selectRow(row_of(field));
        EXPECT_EQ(kit::to_utf8(child<kit::LazyTextEditor>("redis-detail-editor")->text()),
                  field == "kept" ? nbsp : crlf);
    }
    tab->grid_view()->selectRow(row_of("kept"));
    type_into_cell(row_of("edited"), 1, "new");
    tab->grid_view()->selectRow(row_of("crlf"));
    commit_and_confirm();
    EXPECT_FALSE(preview.contains("kept")) << preview.toStdString();
    EXPECT_FALSE(preview.contains("crlf")) << preview.toStdString();
    EXPECT_EQ(hget(h, "kept"), nbsp);
    EXPECT_EQ(hget(h, "crlf"), crlf);
    EXPECT_EQ(hget(h, "edited"), "new");
    // Typed into in the detail pane, the field keeps its CR LF.
    tab->grid_view()->selectRow(row_of("crlf"));
    auto* detail = child<kit::LazyTextEditor>("redis-detail-editor");
    detail->view()->setFocus();
    QTest::keyClick(detail->view(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(detail->view(), "!");
    ASSERT_TRUE(detail->editing());
    commit_and_confirm();
    EXPECT_EQ(hget(h, "crlf"), crlf + "!");
}

TEST_P(KeyTabOnServer, AStreamEntryIsComposedInTheDialogAndAdded) {
    const auto x = prefix + "x";
    run({{"XADD", x, "1-1", "f", "v"}});
    open(x);
    QTest::mouseClick(child<QPushButton>("redis-add-row"), Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return top_dialog<kit::Dialog>(&window) != nullptr; }));
    auto* dialog = top_dialog<kit::Dialog>(&window);
    auto* fields = dialog->findChild<QPlainTextEdit*>("redis-stream-fields");
    EXPECT_EQ(dialog->focusWidget(), fields);
    // 520 px wide whatever it holds, its parts 0.75 rem apart.
    EXPECT_EQ(dialog->minimumWidth(), 520);
    EXPECT_EQ(dialog->maximumWidth(), 520);
    auto* id = dialog->findChild<QLineEdit*>("redis-stream-id");
    ASSERT_TRUE(id);
    const int id_bottom = id->mapTo(dialog, QPoint(0, id->height())).y();
    int fields_label_top = -1;
    for (auto* label : dialog->findChildren<QLabel*>())
        if (label->text() == "Fields") fields_label_top = label->mapTo(dialog, QPoint(0, 0)).y();
    EXPECT_EQ(fields_label_top - id_bottom, kit::rem_px(0.75));
    QTest::keyClicks(fields, "a=1");
    QTest::keyClick(fields, Qt::Key_Return);
    QTest::keyClicks(fields, "b");
    dialog->confirm();
    EXPECT_TRUE(has_toast(&window, "Line 2 missing \"=\", format must be field=value"));
    ASSERT_EQ(top_dialog<kit::Dialog>(&window), dialog);
    QTest::keyClicks(fields, "=x=y");
    // Shift+Enter starts the next field's line too, never a line separator inside the value.
    QTest::keyClick(fields, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(fields, "c=z");
    dialog->confirm();
    ASSERT_TRUE(wait_for([&] { return tab->staged_edit_count() == 1u; }));
    commit_and_confirm();
    EXPECT_FALSE(tab->commit_error()) << *tab->commit_error();
    ASSERT_TRUE(wait_for([&] { return tab->grid_model()->rowCount() == 2; }));
    auto entries = driver->stream_page(kDb, x, std::nullopt, 10);
    ASSERT_TRUE(entries && entries->size() == 2);
    EXPECT_EQ((*entries)[1].fields, (std::vector<std::pair<std::string, std::string>>{
                                        {"a", "1"}, {"b", "x=y"}, {"c", "z"}}));
}

// A staged new row is on the page, so the range and the total count it: never "1–5 of 4".
TEST_P(KeyTabOnServer, APageRangeCountsTheStagedNewRows) {
    const auto l = prefix + "l";
    run({{"RPUSH", l, "a", "b", "c", "d"}});
    struct Case {
        const char* name;
        std::vector<bool> heads;  // one staged row each: at the head (true) or the tail
        QString range;
    };
    const std::vector<Case> cases = {
        {"loaded only", {}, "1–4 of 4"},
        {"one appended", {false}, "1–5 of 5"},
        {"one prepended", {true}, "1–5 of 5"},
        {"both ends", {true, false, false}, "1–7 of 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(l);
        for (const bool head : c.heads) tab->add_pending_row(head);
        EXPECT_EQ(child<QLabel>("redis-page-range")->text(), c.range);
        EXPECT_FALSE(child<QPushButton>("redis-page-next")->isEnabled());
        tab->discard();
    }
}

// Every text of an open key tab, fixed or drawn from its state, follows a change of the
// interface language, and comes back when the language does.
TEST_P(KeyTabOnServer, TheTabFollowsTheInterfaceLanguage) {
    const auto l = prefix + "l";
    run({{"RPUSH", l, "a", "b"}});
    open(l);
    tab->add_pending_row(false);
    struct Case {
        const char* widget;
        std::string key;  // the text is this key's, or starts with it after "TTL "
        bool ttl = false;
    };
    const std::vector<Case> cases = {
        {"redis-key-copy", "redis.key_browser.copy_key_name"},
        {"redis-key-delete", "redis.key_tab.delete_key"},
        {"redis-add-head", "redis.key_tab.btn_insert_head"},
        {"redis-add-tail", "redis.key_tab.btn_append_tail"},
        {"redis-delete-row", "redis.key_tab.delete_redis_row"},
        {"redis-key-ttl", "redis.key_tab.never_expires", true},
    };
    const auto check = [&](const char* locale) {
        lib::i18n::set_locale(locale);
        kit::announce_language_change();
        for (const auto& c : cases) {
            const auto want =
                QString::fromStdString(lib::i18n::try_translate_in(locale, c.key).value_or(""));
            const auto text = child<QPushButton>(c.widget)->text();
            EXPECT_EQ(text, c.ttl ? QStringLiteral("TTL ") + want : want)
                << locale << " " << c.widget;
        }
        const auto range = QString::fromStdString(
            lib::i18n::try_translate_in(locale, "redis.key_tab.page_range_summary").value_or(""));
        EXPECT_EQ(
            child<QLabel>("redis-page-range")->text(),
            QString(range).replace("%{start}", "1").replace("%{end}", "3").replace("%{total}", "3"))
            << locale;
        // The staged row's position, in the grid and as the detail pane's title.
        const auto tail =
            lib::i18n::try_translate_in(locale, "redis.key_tab.list_tail_position").value_or("");
        EXPECT_EQ(tab->grid_model()->rows().back().texts[0], tail) << locale;
        EXPECT_EQ(tab->grid_model()
                      ->data(tab->grid_model()->index(2, 1), Qt::DisplayRole)
                      .toString()
                      .toStdString(),
                  tail)
            << locale;
        EXPECT_EQ(child<QLineEdit>("redis-filter-input")->placeholderText().toStdString(),
                  lib::i18n::try_translate_in(locale, "redis.key_tab.filter_by_field_placeholder")
                      .value_or(""));
    };
    check("zh-CN");
    check("en");
    tab->discard();
}

// Refresh keeps the detail pane on its element, found again by its field wherever it now stands;
// an element gone from the server closes the pane.
TEST_P(KeyTabOnServer, RefreshFollowsTheOpenElementOrClosesThePane) {
    const auto h = prefix + "h";
    run({{"HSET", h, "a", "1", "b", "2", "c", "3"}});
    open(h);
    auto* pane = child<QStackedWidget>("redis-detail-pane");
    const auto reload_after = [&](const std::vector<db::redis::CommandWords>& commands) {
        run(commands);
        tab->refresh();
        ASSERT_TRUE(
            wait_for([&] { return tab->status() == KeyStatus::Loaded && !tab->loading(); }));
        velmo::test::run_queued_events();
    };
    const auto selected = [&]() -> std::optional<int> {
        const auto rows = tab->grid_view()->selectionModel()->selectedRows();
        if (rows.isEmpty()) return std::nullopt;
        return rows.front().row();
    };
    tab->grid_view()->selectRow(row_of("c"));
    ASSERT_EQ(pane->currentIndex(), 1);
    reload_after({{"HDEL", h, "a"}});
    ASSERT_EQ(tab->grid_model()->rows().size(), 2u);
    EXPECT_EQ(selected(), row_of("c"));
    EXPECT_EQ(pane->currentIndex(), 1);
    EXPECT_EQ(kit::to_utf8(child<kit::LazyTextEditor>("redis-detail-editor")->text()), "3");

    tab->grid_view()->selectRow(row_of("b"));
    reload_after({{"HDEL", h, "b"}});
    EXPECT_EQ(pane->currentIndex(), 0);
}

// A list of 301 elements pages forward to the one element past the first page and back again;
// at either end the move does nothing.
TEST_P(KeyTabOnServer, AListPagesWithinItsLength) {
    const auto l = prefix + "l";
    db::redis::CommandWords push{"RPUSH", l};
    for (int i = 0; i < 301; ++i) push.push_back(std::to_string(i));
    run({push});
    open(l);
    const auto shown = [&] { return tab->grid_model()->rows().size(); };
    const auto turn = [&](bool forward) {
        tab->turn_page(forward);
        ASSERT_TRUE(wait_for([&] { return !tab->page_in_flight(); }));
    };
    EXPECT_EQ(shown(), 300u);
    turn(false);
    EXPECT_EQ(shown(), 300u);
    turn(true);
    ASSERT_EQ(shown(), 1u);
    EXPECT_EQ(tab->grid_model()->rows()[0].cells[1], "300");
    EXPECT_FALSE(child<QPushButton>("redis-page-next")->isEnabled());
    turn(true);
    EXPECT_EQ(shown(), 1u);
    turn(false);
    EXPECT_EQ(shown(), 300u);
    EXPECT_EQ(tab->grid_model()->rows()[0].cells[0], "0");
}

INSTANTIATE_TEST_SUITE_P(Servers, KeyTabOnServer,
                         ::testing::Values(Product::Redis, Product::Valkey), product_name);

}  // namespace
}  // namespace velmo::ui::redis::testing
