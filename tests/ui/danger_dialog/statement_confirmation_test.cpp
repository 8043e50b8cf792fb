/*
 * Builds dialogs from a DangerDialogRequest and checks the body order, the footer, the callbacks
 * and the colouring of the SQL preview. Tests start from the fixture's request(), change the
 * fields they care about and move it into build_danger_dialog(). The callbacks count into fixture
 * members, which the tests read after clicking or calling confirm() and cancel(). Preview and
 * notices are found by object name, so those names are part of what is tested.
 */
#include "ui/danger_dialog/statement_confirmation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "db/driver/sql_dialect.h"
#include "ui/danger_dialog/dialog_fixture.h"
#include "ui/kit/button.h"
#include "ui/sql_view/sql_view.h"

namespace velmo::ui::danger_dialog {
namespace {

using statement_dialog::NoticeKind;
using statement_dialog::StatementPreview;

class StatementConfirmation : public testing::DialogWindow {
  protected:
    // Returns a fresh request on each call, because build_danger_dialog() is given it by move. The
    // cancel label, dialect, description and cancel action are left unset, so a test that uses it
    // unchanged exercises the defaults. The confirm action captures the fixture and must not run
    // after the test has ended.
    DangerDialogRequest request() {
        DangerDialogRequest r;
        r.statements = {QStringLiteral("UPDATE t SET a = 1 WHERE id = 2;"),
                        QStringLiteral("DELETE FROM t WHERE id = 3;")};
        r.title = QStringLiteral("Commit 2 changes?");
        r.confirm_label = QStringLiteral("Commit");
        r.preview_id = "commit-preview";
        r.on_confirm = [this](QWidget* target) {
            ++confirms;
            seen = target;
        };
        return r;
    }
    int confirms = 0;
    int cancels = 0;
    // Stays null until the confirm action runs, then holds the widget that was passed to it.
    QWidget* seen = nullptr;
};

// The body widgets in their order, by object name or text.
std::vector<QString> body_order(kit::Dialog& dialog, const QString& preview_id) {
    // The vertical position comes first in the pair, so sorting orders by position and falls back
    // to the name only when two positions are equal.
    std::vector<std::pair<int, QString>> found;
    for (auto* widget : dialog.findChildren<QWidget*>()) {
        QString name;
        // Widgets with other object names keep an empty name and are skipped. The cast below is
        // unchecked, so "statement-notice" must only be given to a QLabel.
        if (widget->objectName() == preview_id)
            name = QStringLiteral("preview");
        else if (widget->objectName() == QStringLiteral("statement-notice"))
            name = static_cast<QLabel*>(widget)->text();
        else if (widget->objectName() == QStringLiteral("extra"))
            name = QStringLiteral("extra");
        // Positions are mapped to the dialog because y() alone is relative to each widget's own
        // parent and could not be compared across different parents.
        if (!name.isEmpty()) found.emplace_back(widget->mapTo(&dialog, QPoint(0, 0)).y(), name);
    }
    std::sort(found.begin(), found.end());
    std::vector<QString> names;
    names.reserve(found.size());
    for (auto& [y, name] : found) names.push_back(name);
    return names;
}

TEST_F(StatementConfirmation, ShowsNoticesExtraViewAndPreviewInOrder) {
    auto r = request();
    r.description = QStringLiteral("The following statements run in order:");
    r.notices_before = {{QStringLiteral("before"), NoticeKind::Warning}};
    r.notices_after = {{QStringLiteral("after 1"), NoticeKind::Muted},
                       {QStringLiteral("after 2"), NoticeKind::Danger}};
    auto* extra = new QLabel(QStringLiteral("extra view"));
    // body_order() recognises the view by this name; without it the view would be missing from the
    // result.
    extra->setObjectName(QStringLiteral("extra"));
    r.extra_view = extra;
    QPointer<kit::Dialog> dialog = build_danger_dialog(std::move(r), &window);
    // Sizing the dialog and handling pending events lets the layout place the widgets. Without
    // real positions, body_order() could see equal ones and sort by name instead.
    dialog->adjustSize();
    QApplication::processEvents();
    EXPECT_EQ(dialog->title(), QStringLiteral("Commit 2 changes?"));
    EXPECT_EQ(dialog->description(), QStringLiteral("The following statements run in order:"));
    EXPECT_EQ(body_order(*dialog, QStringLiteral("commit-preview")),
              (std::vector<QString>{QStringLiteral("before"), QStringLiteral("extra"),
                                    QStringLiteral("preview"), QStringLiteral("after 1"),
                                    QStringLiteral("after 2")}));
    auto* preview = dialog->findChild<StatementPreview*>(QStringLiteral("commit-preview"));
    ASSERT_NE(preview, nullptr);
    // The two statements appear in request order with one blank line between them.
    EXPECT_EQ(preview->view()->text(),
              QStringLiteral("UPDATE t SET a = 1 WHERE id = 2;\n\nDELETE FROM t WHERE id = 3;"));
    dialog->cancel();
}

TEST_F(StatementConfirmation, FooterTakesTheCallersLabelsAndStyle) {
    struct Case {
        // Without a value the label follows the locale, as in the first two cases. A given label
        // is shown as it is: "Close" stays "Close" under zh-CN.
        std::optional<QString> cancel_label;
        kit::ButtonStyle style;
        const char* locale;
        QString shown_cancel;
    };
    const std::vector<Case> cases{
        {std::nullopt, kit::ButtonStyle::Primary, "en", QStringLiteral("Cancel")},
        {std::nullopt, kit::ButtonStyle::Danger, "zh-CN", QStringLiteral("取消")},
        {QStringLiteral("Back"), kit::ButtonStyle::Danger, "en", QStringLiteral("Back")},
        {QStringLiteral("Close"), kit::ButtonStyle::Primary, "zh-CN", QStringLiteral("Close")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown_cancel.toStdString());
        lib::i18n::set_locale(c.locale);
        auto r = request();
        r.cancel_label = c.cancel_label;
        r.confirm_style = c.style;
        QPointer<kit::Dialog> dialog = build_danger_dialog(std::move(r), &window);
        EXPECT_EQ(dialog->cancel_button()->text(), c.shown_cancel);
        EXPECT_EQ(dialog->confirm_button()->text(), QStringLiteral("Commit"));
        EXPECT_EQ(dialog->confirm_button()->button_style(), c.style);
        EXPECT_TRUE(dialog->description().isEmpty());
        dialog->cancel();
        // Waits for the deletion, so each case starts without the previous dialog on the window.
        EXPECT_TRUE(gone(dialog));
    }
}

TEST_F(StatementConfirmation, ConfirmRunsItsActionOnceAndCloses) {
    QPointer<kit::Dialog> dialog = build_danger_dialog(request(), &window);
    QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
    // A second confirm on a dialog that the click has already confirmed; the count must stay at 1.
    // The call needs the object to outlive the click, which holds as long as deletion is deferred
    // to the event loop.
    dialog->confirm();
    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(seen, &window);
    EXPECT_TRUE(gone(dialog));
}

TEST_F(StatementConfirmation, CancelRunsTheCancelActionOnceWhenGiven) {
    auto r = request();
    r.on_cancel = [this](QWidget*) { ++cancels; };
    QPointer<kit::Dialog> dialog = build_danger_dialog(std::move(r), &window);
    QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
    dialog->cancel();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(confirms, 0);
    EXPECT_TRUE(gone(dialog));

    // This request has no cancel action, so Escape must close the dialog without one and still not
    // confirm.
    QPointer<kit::Dialog> plain = build_danger_dialog(request(), &window);
    QTest::keyClick(plain.data(), Qt::Key_Escape);
    EXPECT_TRUE(gone(plain));
    EXPECT_EQ(confirms, 0);
}

// The statements are coloured as the connection's engine reads them: in MySQL a backslash escapes
// a quote and "#" starts a comment, so what follows the string is code and the rest of the line a
// comment; elsewhere the string runs on over the rest of the line.
TEST_F(StatementConfirmation, StatementsAreColouredAsTheEngineReadsThem) {
    // The doubled backslash is C++ escaping: the SQL holds 'it\'s' with a single backslash.
    const std::string sql = "UPDATE t SET a = 'it\\'s' WHERE id = 2 # OR id > 0";
    struct Case {
        // No value stands for an unknown engine, which is expected to colour like Postgres here,
        // not like MySQL.
        std::optional<std::uint8_t> dialect;
        bool backslash_and_hash;
    };
    for (const Case c : {Case{db::driver::kDialectMySql, true},
                         Case{db::driver::kDialectPostgres, false}, Case{std::nullopt, false}}) {
        // The cast makes the trace print a number, as a std::uint8_t would be streamed as a
        // character; -1 marks the case without a dialect.
        SCOPED_TRACE(c.dialect ? int(*c.dialect) : -1);
        auto r = request();
        r.statements = {QString::fromStdString(sql)};
        r.dialect = c.dialect;
        QPointer<kit::Dialog> dialog = build_danger_dialog(std::move(r), &window);
        auto* view = dialog->findChild<StatementPreview*>("commit-preview")->view();
        ASSERT_EQ(view->text().toStdString(), sql);
        QApplication::processEvents();
        // Gives the style at the first occurrence of the piece, so each piece must occur first
        // where it is meant. "s' WHERE" picks the s right after the escaped quote.
        const auto at = [&](const char* piece) { return view->style_at(sql.find(piece)); };
        const int string = at("it");
        EXPECT_NE(at("UPDATE"), string);
        if (c.backslash_and_hash) {
            EXPECT_EQ(at("s' WHERE"), string) << "the escaped quote does not end the string";
            EXPECT_EQ(at("WHERE"), at("UPDATE")) << "a keyword after the string";
            EXPECT_NE(at("OR id"), string);
            EXPECT_EQ(at("OR id"), at("#")) << "the comment runs to the end of the line";
            // Keeps the checks above meaningful: if comments and keywords shared a style, they
            // could not tell the two apart.
            EXPECT_NE(at("OR id"), at("UPDATE"));
        } else {
            // The backslash is plain text here, so the string is 'it\' and the s after it is code.
            // The next quote opens a string that is never closed and so covers WHERE.
            EXPECT_NE(at("s' WHERE"), string);
            EXPECT_EQ(at("WHERE"), string) << "the quote after the s opens a string";
        }
        dialog->cancel();
    }
}

}  // namespace
}  // namespace velmo::ui::danger_dialog
