/*
 * Tests how the statement preview turns a list of statements into text for display and for the
 * clipboard, how a notice line gets its colour, and how the preview widget behaves in a shown
 * window. The text and colour tests call free functions and need no window. The widget tests push
 * statements in through set_statements and read the outcome from the view, from grabbed pixels,
 * from the clipboard or from the last toast. Locale and clipboard are shared by the whole process,
 * so the fixture puts both in a known state before it hands over to a test.
 */
#include "ui/statement_dialog/statement_preview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QTest>

#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/kit/button.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/sql_view/sql_view.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::statement_dialog {
namespace {

TEST(StatementTexts, PreviewHasAnEmptyLineBetweenStatementsCopyOneLineFeed) {
    struct Case {
        QStringList statements;
        QString preview;
        QString copied;
    };
    // The last case shows that an empty statement is kept, not skipped: its two separators meet,
    // so the preview has four line feeds between B and C and the copied text has two. Line breaks
    // and indentation inside a statement pass through unchanged.
    const std::vector<Case> cases{
        {{}, QString(), QString()},
        {{QStringLiteral("DROP TABLE t;")},
         QStringLiteral("DROP TABLE t;"),
         QStringLiteral("DROP TABLE t;")},
        {{QStringLiteral("A"), QStringLiteral("B")},
         QStringLiteral("A\n\nB"),
         QStringLiteral("A\nB")},
        {{QStringLiteral("A\n  B"), QString(), QStringLiteral("C")},
         QStringLiteral("A\n  B\n\n\n\nC"),
         QStringLiteral("A\n  B\n\nC")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(preview_text(c.statements), c.preview);
        EXPECT_EQ(copy_text(c.statements), c.copied);
    }
}

TEST(NoticeLine, ColourFollowsTheKind) {
    const std::vector<std::pair<NoticeKind, const char*>> cases{
        {NoticeKind::Muted, "muted.foreground"},
        {NoticeKind::Warning, "warning.background"},
        {NoticeKind::Danger, "danger.background"},
    };
    for (const auto& [kind, key] : cases) {
        SCOPED_TRACE(key);
        EXPECT_STREQ(notice_color_key(kind), key);
        // The line is built without a parent, so the test owns it and has to delete it.
        std::unique_ptr<QLabel> line(notice_line({QStringLiteral("note"), kind}));
        EXPECT_EQ(line->text(), QStringLiteral("note"));
        EXPECT_TRUE(line->styleSheet().contains(kit::Theme::global().color(key).name()));
    }
}

// The window owns the preview as its child, so the raw pointer is valid for the whole test and
// must not be deleted.
class PreviewWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        window.resize(700, 500);
        preview = new StatementPreview(QStringLiteral("commit-preview"), &window);
        window.show();
        // A known text lets a copy test tell a real copy from none, even when the copied text is
        // empty.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    // The Chinese test changes the locale for the whole process; without this reset, later tests
    // would read Chinese texts.
    void TearDown() override { lib::i18n::set_locale("en"); }
    // Gives the text of the last toast in the window's overlay, or a null string while there is no
    // overlay or no toast, so a missing toast fails a comparison instead of crashing.
    QString last_toast() {
        auto* overlay = kit::ToastOverlay::find(&window);
        return overlay && !overlay->toasts().empty() ? overlay->toasts().back()->text() : QString();
    }
    QWidget window;
    StatementPreview* preview = nullptr;
};

TEST_F(PreviewWindow, ShowsTheStatementsAndRehighlightsOnlyOnAChange) {
    EXPECT_EQ(preview->objectName(), QStringLiteral("commit-preview"));
    preview->set_statements({QStringLiteral("A"), QStringLiteral("B")});
    // The count is taken after the first call, so pushes made while building do not matter; an
    // equal list must leave it as it is.
    const auto pushes = preview->view()->pushes();
    preview->set_statements({QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_EQ(preview->view()->pushes(), pushes);
    EXPECT_EQ(preview->view()->text(), QStringLiteral("A\n\nB"));
    EXPECT_TRUE(preview->view()->compact());
}

// The rounded block starts 0.5 rem below whatever stands above the preview.
TEST_F(PreviewWindow, TheBlockStandsHalfARemBelowItsTop) {
    preview->set_statements({QStringLiteral("SELECT 1")});
    QApplication::processEvents();
    const QImage image = preview->grab().toImage();
    const QColor block = kit::Theme::global().color("muted.background");
    const int margin = kit::rem_px(0.5);
    const int x = preview->width() / 2;
    // The samples lie two pixels to either side of the edge: with a margin of 8 they read rows 6
    // and 10.
    EXPECT_NE(image.pixelColor(x, margin - 2).rgb(), block.rgb());
    EXPECT_EQ(image.pixelColor(x, margin + 2).rgb(), block.rgb());
    EXPECT_GE(preview->copy_button()->y(), margin + kit::rem_px(0.25));
}

TEST_F(PreviewWindow, CopyButtonCopiesTheStatementsWithTheNotice) {
    preview->set_statements({QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_EQ(preview->copy_button()->objectName(), QStringLiteral("statement-preview-copy"));
    EXPECT_EQ(preview->copy_button()->toolTip(), QStringLiteral("Copy statements"));
    QTest::mouseClick(preview->copy_button(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("A\nB"));
    EXPECT_EQ(last_toast(), QStringLiteral("Copied Statements"));
}

TEST_F(PreviewWindow, AnEmptyListStillCopiesAndNotifies) {
    preview->set_statements({});
    // With a font size of 16 this is 37 pixels, so a preview without text does not collapse.
    EXPECT_EQ(preview->view()->height(),
              static_cast<int>(std::lround(2.3125 * kit::Theme::global().font_size())));
    QTest::mouseClick(preview->copy_button(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    EXPECT_EQ(last_toast(), QStringLiteral("Copied Statements"));
}

TEST_F(PreviewWindow, NoticeOfTheCopyInChinese) {
    // The preview was built in English, so the toast text has to be looked up at the time of the
    // copy.
    lib::i18n::set_locale("zh-CN");
    preview->copy();
    EXPECT_EQ(last_toast(), QStringLiteral("已复制语句"));
}

}  // namespace
}  // namespace velmo::ui::statement_dialog
