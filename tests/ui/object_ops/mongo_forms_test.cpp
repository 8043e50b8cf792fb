// The New Collection and New Database forms with typed input: the kind shows its group and
// description, the granularity goes in as its English word, and a failed check sends nothing.

#include "ui/object_ops/mongo_forms.h"

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "lib/i18n.h"
#include "ui/kit/dialog.h"
#include "ui/kit/sizes.h"
#include "ui/sql_editor/editor_highlighter.h"

namespace velmo::ui::object_ops {
namespace {

// Submits the same form twice: first without a name, which must send nothing, then filled in,
// which must send exactly one command.
TEST(MongoCollectionForm, KindsShowTheirGroupsAndTheStatementIsSentOnce) {
    // The texts below are compared in English, so the locale is set before the form is built.
    lib::i18n::set_locale("en");
    // Declared before the form, because the callback holds a reference to it and must not outlive
    // it.
    std::vector<MongoCommand> sent;
    NewCollectionForm form("shop",
                           [&](MongoCommand command) { sent.push_back(std::move(command)); });
    // isVisible is false for children of a window that is not shown, so without this the series
    // group could never count as visible and the capped check would prove nothing.
    form.show();
    EXPECT_EQ(form.name()->placeholderText(), "e.g. orders");
    EXPECT_EQ(form.type()->currentText(), "Regular Collection");
    EXPECT_EQ(form.kind_description()->text(), "Standard collections have no additional options");
    // Index -1 means that no granularity has been chosen.
    EXPECT_EQ(form.granularity()->currentIndex(), -1);
    EXPECT_FALSE(form.capped_box()->isVisible());
    EXPECT_EQ(form.validator()->height(), 140);
    // The rules are highlighted as JSON.
    form.validator()->setText(R"({"qty": {"$gte": 0}})");
    // Gives pending events a turn before the highlighter's session is read.
    QApplication::processEvents();
    const auto* highlighter = form.validator()->findChild<sql_editor::EditorHighlighter*>();
    ASSERT_NE(highlighter, nullptr);
    EXPECT_EQ(highlighter->session().text(), R"({"qty": {"$gte": 0}})");
    // Position 1 is the opening quote of "qty", just after the brace. A capture there shows that
    // the text was parsed and not merely copied into the session.
    EXPECT_FALSE(highlighter->session().captures_at(1).empty());
    form.validator()->setText("");

    form.submit();
    EXPECT_EQ(form.error()->text(), "Collection name is required");
    EXPECT_TRUE(sent.empty());

    // Typed through key events, so the input takes the same path as a user's.
    QTest::keyClicks(form.name(), "metrics");
    form.type()->setCurrentIndex(2);
    EXPECT_TRUE(form.series_box()->isVisible());
    EXPECT_TRUE(form.kind_description()->text().startsWith("Time series collections organize"));
    QTest::keyClicks(form.time_field(), "ts");
    QTest::keyClicks(form.meta_field(), "sensor");
    EXPECT_EQ(form.granularity()->itemText(1), "Minutes");
    form.granularity()->setCurrentIndex(1);
    form.submit();
    ASSERT_EQ(sent.size(), 1u);
    // The refusal from the first submit must be gone once a later one succeeds.
    EXPECT_TRUE(form.error()->text().isEmpty());
    EXPECT_EQ(sent[0].database, "shop");
    EXPECT_EQ(sent[0].command,
              "db.createCollection('metrics', { timeseries: { timeField: 'ts', metaField: "
              "'sensor', granularity: "
              "'minutes' } })");
}

// Walks through the checks in order by mending one input at a time. With both fields blank the
// database is the one reported, and the collection's message appears only once the database name
// passes.
TEST(MongoDatabaseForm, TheDatabaseIsCheckedBeforeTheCollection) {
    lib::i18n::set_locale("en");
    std::vector<MongoCommand> sent;
    NewDatabaseForm form([&](MongoCommand command) { sent.push_back(std::move(command)); });
    EXPECT_EQ(form.database()->placeholderText(), "e.g. shop");
    form.submit();
    EXPECT_EQ(form.error()->text(), "Database name is required");
    form.database()->setText("my shop");
    form.submit();
    EXPECT_EQ(form.error()->text(), "Database name cannot contain / \\ . \" $ or whitespace");
    // The outer spaces are trimmed before the check, so this passes where "my shop" did not, and
    // the command later says "use shop".
    form.database()->setText(" shop ");
    form.collection()->setText("system.users");
    form.submit();
    EXPECT_EQ(form.error()->text(), "Collection name cannot start with system.");
    EXPECT_TRUE(sent.empty());
    form.collection()->setText("orders");
    form.submit();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].preview_items(),
              (std::vector<std::string>{"use shop", "db.createCollection('orders')"}));
}

// Both dialogs end in the shared footer: a refusal stands on the footer's line left of Cancel and
// Preview Statement, the hints are small muted captions, and Cancel closes the dialog.
TEST(MongoFormDialogs, TheFooterHoldsTheErrorAndTheHintsAreFormCaptions) {
    lib::i18n::set_locale("en");
    QWidget window;
    window.resize(1000, 900);
    window.show();
    struct Case {
        const char* name;
        std::function<kit::Dialog*()> open;
        const char* error;
        std::vector<QString> hints;
    };
    // Both dialogs are only submitted with a blank name, so a call to this callback is itself the
    // failure.
    const auto none = [](MongoCommand) { FAIL() << "a refused form sends nothing"; };
    const Case cases[] = {
        {"new database",
         [&] { return open_new_database_dialog(&window, none); },
         "Database name is required",
         {"MongoDB creates a database only on first write; creating a collection here makes the "
          "database appear immediately."}},
        {"new collection",
         [&] { return open_new_collection_dialog(&window, "shop", none); },
         "Collection name is required",
         {"Standard collections have no additional options",
          "mongosh document, e.g. { $jsonSchema: { … } }; leave blank for no validation.",
          "Database: shop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The QPointer turns null if the dialog is deleted on closing, which the last check of the
        // loop depends on.
        QPointer<kit::Dialog> dialog = c.open();
        // The positions compared below mean something only after the window has been laid out and
        // shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        auto* ok = dialog->findChild<QPushButton*>("form-ok");
        auto* cancel = dialog->findChild<QPushButton*>("form-cancel");
        ASSERT_TRUE(ok && cancel);
        EXPECT_EQ(ok->text(), "Preview Statement");
        EXPECT_EQ(cancel->text(), "Cancel");
        // The refusal belongs on the footer's form-error label, so a second error label must not
        // exist beside it.
        EXPECT_EQ(dialog->findChild<QLabel*>("mongo-form-error"), nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
        auto* error = dialog->findChild<QLabel*>("form-error");
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->text(), c.error);
        // Gives the left edge and the vertical middle in dialog coordinates, so widgets with
        // different parents and heights can be compared. A label 20 high at y 100 and a button 32
        // high at y 94 both come out at 110 and count as one row.
        const auto at = [&](QWidget* w) { return w->mapTo(dialog, QPoint(0, w->height() / 2)); };
        EXPECT_LT(at(error).x(), at(cancel).x());
        EXPECT_LT(at(cancel).x(), at(ok).x());
        EXPECT_EQ(at(error).y(), at(cancel).y());
        for (const QString& text : c.hints) {
            const QLabel* hint = nullptr;
            // The hints are found by their full text, so rewording one in the form means changing
            // it in the case too.
            for (auto* label : dialog->findChildren<QLabel*>())
                if (label->text() == text) hint = label;
            ASSERT_NE(hint, nullptr) << text.toStdString();
            EXPECT_EQ(hint->font().pixelSize(), kit::rem_px(0.75)) << text.toStdString();
            EXPECT_EQ(hint->property("velmo-text-color").toString(), "muted.foreground")
                << text.toStdString();
        }
        // The collection's database caption comes last, under the footer.
        if (auto* caption = dialog->findChild<QLabel*>("mongo-collection-database")) {
            // Compares the caption's top edge with the middle of the button. The database dialog
            // has no such caption and skips this.
            EXPECT_GT(caption->mapTo(dialog, QPoint()).y(), at(ok).y());
        }
        QTest::mouseClick(cancel, Qt::LeftButton);
        // Closing may delete the dialog or only hide it, and both count. The null test has to come
        // first, as the pointer may be gone.
        EXPECT_TRUE(!dialog || !dialog->isVisible());
    }
}

}  // namespace
}  // namespace velmo::ui::object_ops
