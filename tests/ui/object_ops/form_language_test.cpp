// The table forms and their footers redrawn in another interface language while they are open.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <memory>
#include <set>

#include "lib/i18n.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/object_ops/create_table_form.h"
#include "ui/object_ops/menu_entries.h"
#include "ui/object_ops/mongo_forms.h"
#include "ui/object_ops/skip_index_form.h"
#include "ui/object_ops/table_name_form.h"
#include "ui/object_ops/table_options_form.h"
#include "ui/task_dialog/task_dialog.h"

namespace velmo::ui::object_ops {
namespace {

// Every text a user reads in the widget tree: label and button texts, placeholders, tooltips.
struct Shown {
    // A borrowed pointer, read only for the failure message, so the form must still be alive when
    // the snapshots are compared.
    const QObject* widget;
    const char* what;
    QString text;
};

// Takes a snapshot that can be compared by index with a second one of the same tree, because
// findChildren walks an unchanged tree in the same order. The root itself is not in the list. A
// widget gives one tooltip entry, plus one for its text, title or placeholder if it is of a listed
// type: a push button gives two entries, a plain container one.
std::vector<Shown> shown_texts(const QWidget* root) {
    std::vector<Shown> out;
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            out.push_back({widget, "text", label->text()});
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            out.push_back({widget, "text", button->text()});
        if (const auto* box = qobject_cast<const QGroupBox*>(widget))
            out.push_back({widget, "title", box->title()});
        // Takes the placeholder and not the contents, because what was typed does not change with
        // the language.
        if (const auto* input = qobject_cast<const QLineEdit*>(widget))
            out.push_back({widget, "placeholder", input->placeholderText()});
        out.push_back({widget, "tooltip", widget->toolTip()});
    }
    return out;
}

// Names, keywords and key chips, the same in every language.
const std::set<QString>& literal_texts() {
    // Matched against the whole English text of an entry, not a part of it. Some of these are
    // values the cases pass in, such as db.orders and MergeTree, so a new case with another
    // untranslated value needs that value here or the comparison reports it as not translated.
    static const std::set<QString> literals{
        "",          "ORDER BY",    "PARTITION BY", "PRIMARY KEY", "TTL",
        "SETTINGS",  "GRANULARITY", "ON UPDATE",    "ON DELETE",   "\u22ee\u22ee",
        "PK",        "\u21a9",      "Tab",          "1",           "=",
        "db.orders", "MergeTree",   "ORDER BY id"};
    return literals;
}

// sendEvent delivers at once and does not take ownership, so the event can live on the stack and
// the handlers have run when this returns. It does not change the locale; the caller sets that
// first, as the handlers read the new texts.
void announce_language(QWidget* root) {
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(root, &change);
}

class FormLanguage : public ::testing::Test {
  protected:
    // The locale outlives a test, and the dialog title test expects English without setting it.
    // TearDown also runs after a failed ASSERT, so an early exit does not leave Chinese behind.
    void TearDown() override { lib::i18n::set_locale("en"); }
};

TEST_F(FormLanguage, EveryTextOfTheTableFormsFollowsALanguageChangeWhileOpen) {
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
    };
    // Returns a factory and not a form, so that each form is built inside the loop, after the
    // locale is back to English. The inner lambda copies the dialect because the outer parameter
    // is gone by the time it runs.
    const auto create_table = [](std::uint8_t dialect) {
        return [dialect]() -> QWidget* {
            auto* form =
                new CreateTableForm("shop", dialect, db::driver::kDefaultCapabilities, {}, {});
            // Adds one optional row so that its texts are in the tree too: a skip index for
            // dialect 4, a foreign key for 0 and 2.
            if (dialect == 4)
                form->add_skip_index_row();
            else
                form->add_foreign_key_row();
            return form;
        };
    };
    const Case cases[] = {
        {"create table, MySQL", create_table(0)},
        {"create table, SQLite", create_table(2)},
        {"create table, ClickHouse", create_table(4)},
        {"table options",
         [] {
             auto* form = new TableOptionsForm("db.orders", "MergeTree", "note", "",
                                               "index_granularity = 8192",
                                               {{"ORDER BY", "ORDER BY id"}}, {});
             form->add_setting({});
             return form;
         }},
        {"skip index", [] { return new SkipIndexForm("db", "orders", {}); }},
        {"new MongoDB database", [] { return new NewDatabaseForm({}); }},
        {"new MongoDB collection, capped",
         [] {
             auto* form = new NewCollectionForm("shop", {});
             // Picking the kind before the snapshot puts the capped description among the compared
             // texts.
             form->type()->setCurrentIndex(1);
             return form;
         }},
        {"new MongoDB collection, time series",
         [] {
             auto* form = new NewCollectionForm("shop", {});
             form->type()->setCurrentIndex(2);
             return form;
         }},
        {"rename table", [] { return new TableNameForm(kRenameTable, "s", 1, "orders", {}, {}); }},
        {"copy table", [] { return new TableNameForm(kCopyTable, "s", 1, "orders", {}, {}); }},
        {"task footer, idle",
         [] {
             return task_dialog::task_footer({"stop", "cancel", "go"}, nullptr, false, "Go", false,
                                             {}, {});
         }},
        {"task footer, running",
         [] {
             return task_dialog::task_footer({"stop", "cancel", "go"}, nullptr, true, "Go", false,
                                             {}, {});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case ended in zh-CN, so without this reset the next form would be built in
        // Chinese and its two snapshots would be equal.
        lib::i18n::set_locale("en");
        std::unique_ptr<QWidget> form(c.make());
        form->resize(820, 700);
        const auto before = shown_texts(form.get());
        lib::i18n::set_locale("zh-CN");
        announce_language(form.get());
        const auto after = shown_texts(form.get());
        // Guards the indexing below: the redraw must keep the number of widgets, or after[i] would
        // no longer belong to before[i]. The message further down also reads before[i].widget, so
        // texts have to be replaced in place and not by rebuilding the widgets.
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            // The English text decides what is skipped. "Go" is the action label the footer cases
            // hand in, so it stays as given.
            if (literal_texts().contains(before[i].text) || before[i].text == "Go") continue;
            // Only a difference is required, so the wording of a translation can change without
            // touching this test.
            EXPECT_NE(after[i].text, before[i].text)
                << before[i].what << " of " << before[i].widget->metaObject()->className() << " "
                << before[i].widget->objectName().toStdString() << ": "
                << before[i].text.toStdString();
        }
    }
}

TEST_F(FormLanguage, TheFormDialogsTitleFollowsTheLanguage) {
    QWidget window;
    window.resize(1000, 800);
    window.show();
    auto* dialog =
        open_create_table_dialog(&window, 2, "main", db::driver::kDefaultCapabilities, {}, {});
    EXPECT_EQ(dialog->title(), "New Table");
    lib::i18n::set_locale("zh-CN");
    // The event goes to the dialog itself, as the title is its own text and not that of a child.
    announce_language(dialog);
    EXPECT_NE(dialog->title(), "New Table");
    // An emptied title would also differ from the English one, hence this second check.
    EXPECT_FALSE(dialog->title().isEmpty());
    dialog->cancel();
}

}  // namespace
}  // namespace velmo::ui::object_ops
