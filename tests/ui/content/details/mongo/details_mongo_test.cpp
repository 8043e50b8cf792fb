// The details panel on a collection of the MongoDB test peer: the collection's figures are read
// and shown from the statistics the peer gives.

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QWidget>
#include <algorithm>

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/peer.h"
#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/actions/action.h"
#include "ui/content/details/details_panel.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/table_tab/table_tab.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::details {
namespace {

using db::mongo::test::json;
using table_tab::TableTab;
using velmo::test::process_events_until;

// A panel beside a table tab of one collection.
class PanelBeside {
  public:
    // The window is shown and the tab has finished loading before the panel gets its source, so
    // the panel starts from settled rows. The wait uses EXPECT because a fatal gtest assertion
    // returns from the function, which a constructor does not allow.
    PanelBeside(std::shared_ptr<db::driver::Driver> driver, const std::string& database,
                const std::string& collection) {
        lib::i18n::set_locale("en");
        auto* line = new QHBoxLayout(&window_);
        // The tab has window_ as its parent, and so does the panel's context, so the raw pointers
        // here are for access, not for deletion.
        tab_ = new TableTab(std::move(driver), {database, "", collection}, 100, &window_);
        panel_ =
            new DetailsPanel(workspace::ChildContext{nullptr, nullptr, "mongo-conn", &window_});
        line->addWidget(tab_);
        line->addWidget(panel_);
        window_.resize(1200, 700);
        window_.show();
        EXPECT_TRUE(process_events_until([&] { return !tab_->loading(); }, 15000));
        panel_->set_source(tab_);
    }
    // Detaches the panel while the tab still lives; window_ and its children are destroyed after
    // this body has run.
    ~PanelBeside() { panel_->set_source(nullptr); }
    TableTab* tab() const { return tab_; }
    DetailsPanel* panel() const { return panel_; }

    // The tiles' values once the figures are read, or empty when the read failed.
    std::vector<QString> tiles() {
        // Either outcome ends the wait, so a failed read is reported at once instead of after 15
        // seconds. The result is then empty and failure() holds the reason.
        EXPECT_TRUE(
            process_events_until([&] { return !values().empty() || !failure().isEmpty(); }, 15000));
        return values();
    }
    QString failure() const {
        // Hidden labels are skipped because they may hold text from another page. The prefix is
        // English, which relies on the locale set in the constructor.
        for (auto* label : panel_->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().startsWith("Failed to read"))
                return label->text();
        }
        return {};
    }

    std::string dump() const {
        std::string out;
        for (auto* label : panel_->findChildren<QLabel*>())
            out += label->objectName().toStdString() + "=" + label->text().toStdString() +
                   (label->isVisible() ? "" : "(hidden)") + "\n";
        out += panel_->selected_row() ? "row shown\n" : "no row\n";
        return out;
    }

  private:
    std::vector<QString> values() const {
        std::vector<QString> out;
        for (auto* label : panel_->findChildren<QLabel*>("detail-stat-value"))
            out.push_back(label->text());
        return out;
    }

    QWidget window_;
    TableTab* tab_ = nullptr;
    DetailsPanel* panel_ = nullptr;
};

class MongoDetails : public db::mongo::test::PeerTest {};

// With no document there is no row to show: the panel shows the collection's figures.
TEST_F(MongoDetails, CollectionFiguresAreShownFromThePeersStatistics) {
    insert("people", {R"({"name": "ann"})"});
    {
        // Inserting a document and then deleting it leaves a collection that exists but is empty.
        // The inner block ends the lease before the driver starts to use the same pool, and the
        // collection handle is destroyed before that, while its client is still held.
        auto lease = pool_->lease();
        mongoc_collection_t* people =
            mongoc_client_get_collection(lease.get(), database_.c_str(), "people");
        bson_error_t error;
        EXPECT_TRUE(
            mongoc_collection_delete_many(people, json("{}").get(), nullptr, nullptr, &error))
            << error.message;
        mongoc_collection_destroy(people);
    }
    auto driver = std::make_shared<db::mongo::MongoDriver>(pool_, false);
    PanelBeside panel(driver, database_, "people");
    const auto tiles = panel.tiles();
    ASSERT_EQ(tiles.size(), 4u) << panel.failure().toStdString() << panel.dump();
    // A dash is how a figure that was not given is shown, so this proves that all four came from
    // the statistics.
    for (const auto& tile : tiles) EXPECT_NE(tile, QStringLiteral("\u2014")) << "the peer gives it";
}

// A string holding a carriage return, CR LF or a paragraph separator, typed into in the panel,
// is written with each of them as it was.
TEST_F(MongoDetails, LineBreaksOtherThanLineFeedsGoBackAsTheyCame) {
    insert("notes", {R"({"s": "a\r\nb"})", R"({"s": "a\rb"})", R"({"s": "a\u2029b"})"});
    auto driver = std::make_shared<db::mongo::MongoDriver>(pool_, false);
    PanelBeside beside(driver, database_, "notes");
    auto* tab = beside.tab();
    auto* panel = beside.panel();
    // Whether the tab can be edited is asked only after its structure has left the loading state;
    // asked earlier, the answer might not be final.
    ASSERT_TRUE(process_events_until(
        [&] { return tab->model().structure_state() != table_tab::StructureState::Loading; },
        15000));
    ASSERT_TRUE(tab->editable());
    const auto& columns = tab->grid()->state().columns();
    // If the name is not found, the difference equals the column count, which the assertion below
    // catches before the index is used.
    const auto s =
        static_cast<std::size_t>(std::find(columns.begin(), columns.end(), "s") - columns.begin());
    ASSERT_LT(s, columns.size());
    for (std::size_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        auto* view = tab->grid()->view();
        view->set_cursor_cell({row, s});
        // The signal is emitted by hand after the cursor is placed, and the wait below holds until
        // the panel shows this very row, or the keys could land in the previous row's editor.
        emit view->selection_changed();
        ASSERT_TRUE(process_events_until(
            [&] { return panel->selected_row() && panel->selected_row()->row == row; }));
        auto* editor = panel->findChild<QPlainTextEdit*>(QStringLiteral("detail-editor-%1").arg(s));
        ASSERT_NE(editor, nullptr);
        editor->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(process_events_until([&] { return editor->hasFocus(); }));
        // Control with End goes to the end of the whole text. End alone would stop at the end of
        // the current line, and these values hold line breaks.
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Exclam);
        // Return closes the typing without adding a line: the expected texts end in the
        // exclamation mark.
        QTest::keyClick(editor, Qt::Key_Return);
    }
    ASSERT_EQ(tab->pending_count(), 3u);
    // The commit is over once three things hold together: nothing is being written, the reload is
    // done and no change is pending. The stored documents are read after that.
    ASSERT_TRUE(actions::dispatch("table_tab::CommitChanges", panel));
    ASSERT_TRUE(process_events_until(
        [&] { return !tab->committing() && !tab->loading() && tab->pending_count() == 0; }, 15000));
    // Whatever comes before the field, such as the _id, is cut off, leaving a part that can be
    // compared literally.
    std::vector<std::string> written;
    for (const auto& document : stored("notes"))
        written.push_back(document.substr(document.find("\"s\"")));
    EXPECT_EQ(written, (std::vector<std::string>{R"("s" : "a\r\nb!" })", R"("s" : "a\rb!" })",
                                                 "\"s\" : \"a\u2029b!\" }"}));
}

}  // namespace
}  // namespace velmo::ui::content::details
