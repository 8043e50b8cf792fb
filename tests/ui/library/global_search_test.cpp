/*
 * Drives the search field and its results panel against a real SQLite file and checks what is
 * listed, how it looks and what choosing a hit does. Giving the field focus opens the panel and
 * starts loading the connection's tables and views; typing then filters these and the commands the
 * surrounding widget handles. Enter either emits a request to open a table or dispatches a command
 * to that widget. Loading runs through the event loop, so the tests wait for it before reading
 * hits.
 */
#include "ui/library/global_search.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/actions/action.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/kit/windows.h"
#include "ui/query_library/query_library.h"
#include "ui/shortcuts/installation.h"
#include "ui/workspace/workspace_fixture.h"

namespace velmo::ui::global_search {
namespace {

using query_library::QueryLibrary;

// A stand-in workspace: handles a few of the twelve commands, as the real one does.
class Host : public QWidget {
  public:
    // Only commands with a handler on the way up from the search are listed, so these two are why
    // an empty query gives two hits.
    Host() {
        for (const char* name : {"content_tabs::NewQueryTab", "workspace::ToggleSidebar"}) {
            // The name is captured as a pointer, which stays valid because it points to a string
            // literal.
            actions::on_action(this, name,
                               [this, name](const actions::Action&) { ran.push_back(name); });
        }
    }
    std::vector<std::string> ran;
};

// The host owns the search through its layout, so the search pointer is dead once the host is
// reset. A test may point it at another search in the same host.
class GlobalSearchView : public workspace::testing::StoredConnections {
  protected:
    void SetUp() override {
        shortcuts::install_startup_keymap();
        record = sqlite_record("lite");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(record.path->string().c_str(), &db), SQLITE_OK);
        // The record's file already has a table named orders. With order_items and the view
        // open_orders there are two tables and one view, which the counts and the query "ord" rely
        // on.
        sqlite3_exec(db,
                     "CREATE TABLE order_items (id INTEGER); CREATE VIEW open_orders AS SELECT * "
                     "FROM orders",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
        save({record});
        library = std::make_unique<QueryLibrary>(std::nullopt);
        ASSERT_TRUE(test::process_events_until([&] { return library->loaded(); }));
        host = std::make_unique<Host>();
        host->resize(900, 600);
        auto* column = new QVBoxLayout(host.get());
        search = new GlobalSearch(shared_manager(), record.id, false, host.get());
        column->addWidget(search);
        column->addStretch(1);
        host->show();
        QApplication::setActiveWindow(host.get());
        // Qt gives keyboard focus only within the active window, and the search opens on focus;
        // without this wait the tests could hang on a field that never opens.
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    }
    void TearDown() override {
        // The widgets go before the library, so none of them is still alive when it is destroyed.
        host.reset();
        library.reset();
    }
    // Opens the search the way a user does and waits until its objects are there. Checking loading
    // alone would not do, as it may also be false before a load has begun.
    void focus_and_load() {
        search->query_input()->setFocus();
        ASSERT_TRUE(test::process_events_until(
            [&] { return search->is_open() && !search->loading() && !search->objects().empty(); }));
    }
    // Reduces the hits to their kinds, in list order, so a test can compare a whole result at
    // once.
    std::vector<library::SearchTarget> targets() const {
        std::vector<library::SearchTarget> out;
        for (const auto& hit : search->hits()) out.push_back(hit.target);
        return out;
    }

    storage::StoredConnectionConfig record;
    std::unique_ptr<QueryLibrary> library;
    std::unique_ptr<Host> host;
    GlobalSearch* search = nullptr;
};

TEST_F(GlobalSearchView, FocusLoadsTablesAndListsOnlyAvailableCommands) {
    focus_and_load();
    // The three objects are loaded, but they do not appear among the hits until something is
    // typed.
    EXPECT_EQ(search->objects().size(), 3u);
    EXPECT_EQ(search->status_text(), "2 tables · 1 views");
    ASSERT_EQ(search->hits().size(), 2u) << "an empty query lists the available commands only";
    EXPECT_TRUE(search->panel()->isVisible());
}

TEST_F(GlobalSearchView, PressingTheFieldsIconOpensTheSearch) {
    auto* field = search->findChild<QWidget*>("title-search");
    ASSERT_TRUE(field);
    // The click must be what brings the focus, so any focus the field already has is taken away
    // first.
    search->query_input()->clearFocus();
    QApplication::processEvents();
    ASSERT_FALSE(search->is_open());
    // Four pixels from the left edge lies beside the input, on the surrounding field, which has to
    // pass the focus on.
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(4, field->height() / 2));
    EXPECT_TRUE(search->is_open());
    EXPECT_TRUE(search->query_input()->hasFocus());
    // Waits for the load that the click started, so that it does not run on into TearDown.
    ASSERT_TRUE(test::process_events_until([&] { return !search->loading(); }));
}

TEST_F(GlobalSearchView, PanelStaysInsideALowWindow) {
    // At 160 px the window is too low for a full panel, which must shrink to keep 8 px free above
    // and below.
    host->resize(900, 160);
    focus_and_load();
    const QRect panel = search->panel()->geometry();
    EXPECT_GE(panel.top(), 8);
    EXPECT_LE(panel.bottom(), host->height() - 8);
}

// The focused field and the open panel cast the theme's shadows onto the window around them.
TEST_F(GlobalSearchView, TheFocusedFieldAndThePanelCastShadows) {
    auto* field = search->findChild<QWidget*>("title-search");
    ASSERT_TRUE(field);
    const auto grey_at = [&](QWidget* widget, QPoint offset) {
        // The whole window is drawn, since a shadow falls outside the widget that casts it;
        // offsets may therefore be negative or lie past the widget's size.
        const QImage image = host->grab().toImage();
        return qGray(image.pixel(widget->mapTo(host.get(), offset)));
    };
    const QPoint left_of_field(-1, field->height() / 2);
    search->query_input()->clearFocus();
    QApplication::processEvents();
    // The reference has to be taken before the focus arrives. A lower grey value is darker, so the
    // shadow shows as a smaller number at the same pixel.
    const int unfocused = grey_at(field, left_of_field);
    focus_and_load();
    EXPECT_LT(grey_at(field, left_of_field), unfocused);
    QWidget* panel = search->panel();
    const int below_panel = grey_at(panel, QPoint(panel->width() / 2, panel->height() + 3));
    // Compares with the bare window near its bottom edge, in the same column as the pixel below
    // the panel.
    const int window = qGray(host->grab().toImage().pixel(
        panel->mapTo(host.get(), QPoint(panel->width() / 2, 0)).x(), host->height() - 2));
    EXPECT_LT(below_panel, window);
}

TEST_F(GlobalSearchView, TypingFindsTablesAndCommandsButNoFavourites) {
    // "Orders report" would match "ord" as well, so exactly three hits, all of them objects, show
    // that favourites are left out.
    ASSERT_TRUE(library->validate_favorite(
        std::nullopt, {"Orders report", "SELECT count(*) FROM orders", "", "", std::nullopt}));
    ASSERT_TRUE(library->validate_favorite(
        std::nullopt, {"Other connection", "SELECT 1", "", "", std::string("x")}));
    focus_and_load();
    QTest::keyClicks(search->query_input(), "ord");
    const auto found = targets();
    EXPECT_EQ(found, std::vector<library::SearchTarget>(3, library::SearchTarget::Object));

    search->query_input()->clear();
    QTest::keyClicks(search->query_input(), "new qu");
    ASSERT_EQ(targets(), std::vector<library::SearchTarget>{library::SearchTarget::Command});
}

// Captions, object names, schemas, command labels and the footer's texts share the one list text
// colour; the footer's texts are also small.
TEST_F(GlobalSearchView, TheListTextsShareOneColourAndTheFooterIsSmall) {
    focus_and_load();
    QApplication::processEvents();
    const QColor muted = kit::Theme::global().color("muted.foreground");
    // If the theme gave both colours the same value, the comparisons below would pass for any
    // text.
    ASSERT_NE(muted, kit::Theme::global().color("foreground"));
    const auto shown_colour = [](QLabel* label) {
        // The style sets a label's palette when polishing it, so the colour read before that could
        // be the default one.
        label->ensurePolished();
        return label->palette().color(label->foregroundRole());
    };
    // An ASSERT that fails in here leaves only the lambda; the test itself goes on with the lines
    // after the call.
    const auto check_rows = [&] {
        QApplication::processEvents();
        ASSERT_FALSE(search->hits().empty());
        for (std::size_t i = 0; i < search->hits().size(); ++i) {
            SCOPED_TRACE(i);
            QLabel* name = nullptr;
            // Several labels may carry the same row name, from rows no longer shown, so only the
            // visible one is taken.
            for (auto* found :
                 host->findChildren<QLabel*>(QStringLiteral("search-hit-name-%1").arg(i)))
                if (found->isVisible()) name = found;
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(shown_colour(name), muted) << name->text().toStdString();
            // Commands have no schema label to check.
            if (search->hits()[i].target != library::SearchTarget::Object) continue;
            QLabel* schema = nullptr;
            for (auto* found :
                 host->findChildren<QLabel*>(QStringLiteral("search-hit-schema-%1").arg(i)))
                if (found->isVisible()) schema = found;
            ASSERT_NE(schema, nullptr);
            EXPECT_EQ(shown_colour(schema), muted);
        }
    };
    check_rows();
    QTest::keyClicks(search->query_input(), "new qu");
    ASSERT_EQ(targets(), std::vector<library::SearchTarget>{library::SearchTarget::Command});
    check_rows();
    auto* status = search->footer_status();
    ASSERT_NE(status, nullptr);
    const QStringList footer_texts = {status->text(), "Select", "Open", "Close", "Commands"};
    int seen = 0;
    for (auto* label : status->window()->findChildren<QLabel*>()) {
        if (!label->isVisible() || !footer_texts.contains(label->text())) continue;
        ++seen;
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(shown_colour(label), muted);
        if (label->text() != "Commands") {
            EXPECT_EQ(label->font().pixelSize(), kit::rem_px(0.75));
        }
    }
    // Equal counts mean that each expected text was found; without this the loop could pass having
    // checked nothing.
    EXPECT_EQ(seen, footer_texts.size());
}

// The panel's width and its texts are sized in rem, following the text size.
TEST_F(GlobalSearchView, SizesFollowTheTextSize) {
    auto& theme = kit::Theme::global();
    // The theme is shared by the whole process, so its fonts are kept here and set again at the
    // end.
    const QString mono = theme.mono_font_family();
    const double size = theme.font_size();
    const double mono_size = theme.mono_font_size();
    theme.set_fonts(mono, 19, mono_size);
    // 24 rem of 19 px are 456 px, more than this window is wide, and the panel is still expected
    // to have its full width.
    host->resize(300, 600);
    focus_and_load();
    QTest::keyClicks(search->query_input(), "ord");
    ASSERT_EQ(targets(), std::vector<library::SearchTarget>(3, library::SearchTarget::Object));
    QApplication::processEvents();
    auto* panel = host->findChild<QWidget*>("global-search-results");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), kit::rem_px(24));
    const auto visible = [&](const QString& name) {
        for (auto* label : host->findChildren<QLabel*>(name))
            if (label->isVisible()) return label;
        // The cast gives both return statements the same type, which a lambda without a stated
        // return type needs.
        return static_cast<QLabel*>(nullptr);
    };
    auto* name = visible("search-hit-name-0");
    auto* schema = visible("search-hit-schema-0");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(schema, nullptr);
    EXPECT_EQ(name->font().pixelSize(), kit::rem_px(0.875));
    EXPECT_EQ(schema->font().pixelSize(), kit::rem_px(0.75));
    QLabel* caption = nullptr;
    for (auto* label : panel->findChildren<QLabel*>())
        if (label->text() == "Tables & Views") caption = label;
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->font().pixelSize(), kit::rem_px(0.75));

    // The paddings and gaps of the field, built before the change, and of the open panel, also
    // after a further change.
    const auto expect_spacing = [&] {
        const int field_pad = kit::rem_px(0.625);
        auto* field = host->findChild<QWidget*>("title-search")->layout();
        EXPECT_EQ(field->contentsMargins(), QMargins(field_pad, 0, field_pad, 0));
        EXPECT_EQ(field->spacing(), kit::rem_px(0.5));
        EXPECT_EQ(search->key_chips()->layout()->spacing(), kit::rem_px(0.125));
        const int pad = kit::rem_px(0.375);
        EXPECT_EQ(panel->layout()->contentsMargins(), QMargins(pad, pad, pad, pad));
        auto* footer = panel->findChild<QWidget*>("global-search-footer")->layout();
        EXPECT_EQ(footer->contentsMargins(),
                  QMargins(kit::rem_px(0.25), kit::rem_px(0.375), kit::rem_px(0.25), 0));
        EXPECT_EQ(footer->spacing(), kit::rem_px(0.75));
        const auto hints = panel->findChildren<QWidget*>("global-search-key-hint");
        EXPECT_EQ(hints.size(), 3);
        for (auto* hint : hints) EXPECT_EQ(hint->layout()->spacing(), kit::rem_px(0.25));
    };
    {
        SCOPED_TRACE("19 px");
        expect_spacing();
    }
    theme.set_fonts(mono, 13, mono_size);
    // The open panel must be the same object as before: it has to adjust its spacing in place, not
    // be built again. The pointers used by the checks stay good for that reason too.
    ASSERT_EQ(host->findChild<QWidget*>("global-search-results"), panel);
    {
        SCOPED_TRACE("13 px");
        expect_spacing();
    }
    theme.set_fonts(mono, size, mono_size);
}

// A name too long for the panel ends in "…" instead of running out of the row.
TEST_F(GlobalSearchView, LongNamesEndInAnEllipsis) {
    auto other = sqlite_record("long");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.path->string().c_str(), &db), SQLITE_OK);
    // Makes a name of 206 characters, far more than a row can hold.
    const std::string name = "order_" + std::string(200, 'x');
    sqlite3_exec(db, ("CREATE TABLE " + name + " (id INTEGER)").c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    save({record, other});
    // A second search in the same window, bound to the other connection; the fixture's own stays
    // beside it but is not used.
    auto* long_search = new GlobalSearch(shared_manager(), other.id, false, host.get());
    host->layout()->addWidget(long_search);
    QApplication::processEvents();
    long_search->query_input()->setFocus();
    ASSERT_TRUE(test::process_events_until([&] {
        return long_search->is_open() && !long_search->loading() && !long_search->objects().empty();
    }));
    QTest::keyClicks(long_search->query_input(), "order_x");
    ASSERT_EQ(long_search->hits().size(), 1u);
    QApplication::processEvents();
    // The panel hangs in a layer of the window, not inside the field.
    QLabel* label = nullptr;
    for (auto* found : host->findChildren<QLabel*>("search-hit-name-0"))
        if (found->isVisible()) label = found;
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("…"))) << label->text().toStdString();
    // The label holds rich text, with tags around the matched characters. They are removed so that
    // only the characters a user sees are counted against the 206 of the full name.
    const QString shown = QString(label->text()).remove(QRegularExpression("<[^>]*>"));
    EXPECT_LT(shown.size(), static_cast<qsizetype>(name.size())) << shown.toStdString();
}

TEST_F(GlobalSearchView, EnterOpensTheSelectedTable) {
    // Enter does the same with and without Ctrl. Each round opens the search again, because the
    // one before closed and cleared it.
    for (const auto modifier : {Qt::NoModifier, Qt::ControlModifier}) {
        focus_and_load();
        QSignalSpy tables(search, &workspace::SearchPane::table_requested);
        // A schema and a table joined by a dot find the table by its full name, and both parts
        // come back separately in the signal.
        QTest::keyClicks(search->query_input(), "main.orders");
        QTest::keyClick(search->query_input(), Qt::Key_Return, modifier);
        ASSERT_EQ(tables.count(), 1) << modifier;
        EXPECT_EQ(tables.at(0).at(0).toString(), "main");
        EXPECT_EQ(tables.at(0).at(1).toString(), "orders");
        EXPECT_FALSE(search->is_open());
        EXPECT_TRUE(search->query_input()->text().isEmpty());
    }
}

TEST_F(GlobalSearchView, FavouritesAreNotListed) {
    ASSERT_TRUE(library->validate_favorite(
        std::nullopt, {"Weekly totals", "SELECT sum(total) FROM orders", "", "", std::nullopt}));
    focus_and_load();
    // Only the favourite's name contains this word, so any hit would be that favourite.
    QTest::keyClicks(search->query_input(), "weekly");
    EXPECT_TRUE(search->hits().empty());
}

TEST_F(GlobalSearchView, CommandsAreDispatchedToTheWorkspace) {
    focus_and_load();
    QTest::keyClicks(search->query_input(), "toggle side");
    ASSERT_EQ(search->hits().size(), 1u);
    QTest::keyClick(search->query_input(), Qt::Key_Return);
    // The command may run only after the key press has returned, so its arrival is waited for.
    ASSERT_TRUE(test::process_events_until([&] { return !host->ran.empty(); }));
    EXPECT_EQ(host->ran, std::vector<std::string>{"workspace::ToggleSidebar"});
}

TEST_F(GlobalSearchView, ArrowsWrapAndEscapeCloses) {
    focus_and_load();
    ASSERT_EQ(search->hits().size(), 2u);
    // With two hits and the first selected, Up goes round to index 1 and Down goes round to 0
    // again.
    QTest::keyClick(search->query_input(), Qt::Key_Up);
    EXPECT_EQ(search->selected(), 1u);
    QTest::keyClick(search->query_input(), Qt::Key_Down);
    EXPECT_EQ(search->selected(), 0u);
    QTest::keyClicks(search->query_input(), "zzzz");
    EXPECT_TRUE(search->hits().empty());
    // With no hits there is nothing to go round, and the selection must stay at 0.
    QTest::keyClick(search->query_input(), Qt::Key_Down);
    EXPECT_EQ(search->selected(), 0u);
    QTest::keyClick(search->query_input(), Qt::Key_Escape);
    EXPECT_FALSE(search->is_open());
    EXPECT_TRUE(search->query_input()->text().isEmpty());
}

TEST_F(GlobalSearchView, ScopeSchemaListsItsTablesFirst) {
    focus_and_load();
    search->cancel();
    // Opened for a schema, the search lists that schema's objects although nothing is typed,
    // unlike an opening by focus, which lists commands alone.
    search->quick_open(std::string("main"));
    ASSERT_TRUE(
        test::process_events_until([&] { return search->is_open() && !search->loading(); }));
    ASSERT_GE(search->hits().size(), 3u);
    EXPECT_EQ(search->hits()[0].target, library::SearchTarget::Object);
}

TEST_F(GlobalSearchView, DeletedConnectionShowsTheFailureAndKeepsCommands) {
    // Nothing is saved under this id, so loading must fail; the wait is therefore for the error,
    // not for objects.
    auto* gone = new GlobalSearch(shared_manager(), "gone", false, host.get());
    host->layout()->addWidget(gone);
    search = gone;
    search->query_input()->setFocus();
    ASSERT_TRUE(test::process_events_until(
        [&] { return search->is_open() && search->load_error().has_value(); }));
    EXPECT_EQ(search->status_text(),
              "Failed to load: Connection configuration not found: id = gone");
    // The commands do not depend on the connection and stay available after the failure.
    EXPECT_EQ(search->hits().size(), 2u);
}

TEST_F(GlobalSearchView, PlaceholderAndFooterFollowTheLanguage) {
    focus_and_load();
    lib::i18n::set_locale("zh-CN");
    // Setting the locale changes what later lookups give; the announcement is what makes widgets
    // already built read their texts again.
    kit::announce_language_change();
    EXPECT_EQ(search->query_input()->placeholderText(), QString::fromUtf8("搜索表、视图、命令…"));
    bool footer_translated = false;
    for (auto* label : search->panel()->findChildren<QLabel*>())
        footer_translated |= label->text() == QString::fromUtf8("打开");
    lib::i18n::set_locale("en");
    EXPECT_TRUE(footer_translated);
}

// The field asks for the width that shows its whole placeholder, in either language, and the
// placeholder reads whole at that width.
TEST_F(GlobalSearchView, TheFieldAsksForItsWholePlaceholder) {
    // Puts English back in its destructor, so that it also happens when an ASSERT leaves the test
    // early.
    struct EnglishAfter {
        ~EnglishAfter() {
            lib::i18n::set_locale("en");
            kit::announce_language_change();
        }
    } english_after;
    for (const char* locale : {"zh-CN", "en"}) {
        lib::i18n::set_locale(locale);
        kit::announce_language_change();
        QLineEdit* input = search->query_input();
        ASSERT_FALSE(input->placeholderText().isEmpty());
        // The round before fixed the width, which sets both limits, so both are lifted before the
        // field is asked for its new wish.
        search->setMinimumWidth(0);
        search->setMaximumWidth(QWIDGETSIZE_MAX);
        ASSERT_TRUE(test::run_queued_events());
        const int wanted = search->sizeHint().width();
        search->setFixedWidth(wanted);
        ASSERT_TRUE(test::process_events_until(
            [&] { return input->isVisible() && search->width() == wanted; }));
        const QMargins text = input->textMargins();
        const int room = input->contentsRect().width() - text.left() - text.right() - 2 * 2;
        // elidedText gives a text back unchanged only if it fits the room, so equality means that
        // nothing of the placeholder is cut off.
        EXPECT_EQ(input->fontMetrics().elidedText(input->placeholderText(), Qt::ElideRight, room),
                  input->placeholderText())
            << locale << " at " << wanted;
    }
}

TEST(GlobalSearchText, HighlightsOnlyTheGivenCharacters) {
    // Position 1 is "<", which must be escaped inside its tag; position 7 lies past the end of the
    // text and must be ignored.
    const auto html = highlighted_text("a<é", {1, 7}, QColor("#ff0000"));
    EXPECT_EQ(html, "a<b style=\"color:#ff0000\">&lt;</b>é");
}

}  // namespace
}  // namespace velmo::ui::global_search
