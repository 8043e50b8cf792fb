#include "ui/kit/copy.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QWidget>
#include <vector>

#include "lib/i18n.h"
#include "support/application_font.h"
#include "support/qt_application.h"
#include "ui/kit/button.h"
#include "ui/kit/error_panel.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

namespace velmo::ui::kit {
namespace {

class LocaleTest : public ::testing::Test {
  protected:
    void TearDown() override { lib::i18n::set_locale("en"); }
};

TEST_F(LocaleTest, CopiedWhatTextPerLocale) {
    struct Case {
        const char* locale;
        const char* what;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"en", "", "Copied"},
        {"en", "error message", "Copied error message"},
        {"ja", "text", "Copied text"},  // Japanese has none of these texts
        {"zh-CN", "", "已复制"},
        {"zh-CN", "错误信息", "已复制错误信息"},
        {"zh-CN", "SQL 字面量", "已复制 SQL 字面量"},
        {"zh-CN", "1 行", "已复制 1 行"},
        {"zh-CN", " x", "已复制 x"},
        {"zh-CN", ",x", "已复制,x"},
        // Only exactly "zh-CN" inserts the blank; other codes fall back to English.
        {"zh-TW", "SQL", "Copied SQL"},
        {"zh", "SQL", "Copied SQL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " / " + c.what);
        lib::i18n::set_locale(c.locale);
        EXPECT_EQ(copied_what_text(std::string_view(c.what)), c.expected);
    }
}

class CopyWindow : public LocaleTest {
  protected:
    void SetUp() override {
        window.resize(900, 600);
        window.show();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    std::vector<QString> toast_texts() {
        std::vector<QString> texts;
        if (auto* overlay = ToastOverlay::find(&window))
            for (auto* view : overlay->toasts()) texts.push_back(view->text());
        return texts;
    }
    QWidget window;
};

TEST_F(CopyWindow, ANoticeOnlyWithAWhatAndTheCopyAlways) {
    copy_with_notice_in_window(QStringLiteral("  a\tb  "), std::nullopt, &window);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("  a\tb  "));
    EXPECT_TRUE(toast_texts().empty());

    copy_with_notice_in_window(QStringLiteral("x"), QString(), &window);
    EXPECT_EQ(toast_texts(), std::vector<QString>{QStringLiteral("Copied")});
}

// The text as the clipboard keeps it, gathered in two pieces cut at `cut`.
ClipboardBytes gathered(const QByteArray& bytes, qsizetype cut) {
    ClipboardText text;
    text.append(std::string_view(bytes.constData(), static_cast<std::size_t>(cut)));
    text.append(
        std::string_view(bytes.constData() + cut, static_cast<std::size_t>(bytes.size() - cut)));
    return std::move(text).finish();
}

// A UTF-8 copy holds the bytes a QString copy of them gives (a leading byte-order mark dropped,
// bad sequences replaced), so a paste reads the same text either way, wherever the text was cut
// into the pieces it was gathered in; long texts that are not UTF-8 are mended in pieces, cut
// near every awkward sequence.
TEST_F(CopyWindow, Utf8CopyHoldsTheBytesAQStringCopyWould) {
    std::vector<QByteArray> cases{
        QByteArray("a\tb\nc \"q\" NULL 18446744073709551615 Zo\xc3\xab \xf0\x9f\x99\x82"),
        QByteArray("nul\0inside", 10),
        QByteArray("bad \xff\xfe end \xe6\x97"),
        QByteArray(),
        QByteArray("\xef\xbb\xbf"
                   "lead bom"),
        QByteArray("\xef\xbb\xbf\xef\xbb\xbf"
                   "two boms, mid \xef\xbb\xbf kept"),
        QByteArray("\xef\xbb\xbf"
                   "bom then bad \xff"),
        QByteArray("bad \xff then bom \xef\xbb\xbf"),
        // Only a byte-order mark, or only the start of one.
        QByteArray("\xef\xbb\xbf"),
        QByteArray("\xef\xbb"),
        QByteArray("\xef"),
        QByteArray("\xef\xbb\xbf\xef\xbb"),
    };
    // A cut-off sequence, a byte-order mark, valid two-, three- and four-byte ones, a surrogate.
    const QByteArray awkward(
        "\xe6\x97"
        "\xef\xbb\xbf\xc3\xa9\xe6\x97\xa5"
        "\xed\xa0\x80\xff\xf0\x9f\x99\x82z");
    const qsizetype small = qsizetype(cases.size());
    for (qsizetype shift = 0; shift < 6; ++shift)
        cases.push_back(QByteArray((qsizetype{1} << 20) - shift, 'a') + awkward + awkward);
    // And valid ones, which are not mended, with a character at the end of the first mebibyte.
    for (const char* character : {"\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x99\x82"})
        cases.push_back(QByteArray((qsizetype{1} << 20) - 1, 'a') + character + "z");
    for (qsizetype i = 0; i < qsizetype(cases.size()); ++i) {
        const QByteArray& bytes = cases[static_cast<std::size_t>(i)];
        SCOPED_TRACE(bytes.right(60).toHex().toStdString());
        copy_with_notice_in_window(QString::fromUtf8(bytes), std::nullopt, &window);
        const QByteArray as_qstring =
            QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain"));
        const QString as_qstring_text = QGuiApplication::clipboard()->text();
        // Cut anywhere in a short text, and near the end of a long one's first mebibyte and in
        // its awkward tail.
        const qsizetype from = i < small ? 0 : (qsizetype{1} << 20) - 8;
        for (qsizetype cut = from; cut <= bytes.size(); cut += cut < from + 60 ? 1 : 512) {
            SCOPED_TRACE(cut);
            EXPECT_EQ(gathered(bytes, cut).bytes(), as_qstring);
        }
        EXPECT_EQ(
            copy_utf8_with_notice_in_window(gathered(bytes, bytes.size()), std::nullopt, &window),
            as_qstring);
        EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")),
                  as_qstring);
        // Read back in this process a QString copy keeps even a second leading mark, which its
        // bytes, all another program gets, start with and a paste of them drops.
        if (!as_qstring.startsWith("\xef\xbb\xbf")) {
            EXPECT_EQ(QGuiApplication::clipboard()->text(), as_qstring_text);
        }
    }
    EXPECT_TRUE(toast_texts().empty());
    copy_utf8_with_notice_in_window(gathered("x", 1), QString(), &window);
    EXPECT_EQ(toast_texts(), std::vector<QString>{QStringLiteral("Copied")});
}

TEST_F(CopyWindow, CopyingTheSameThingTwiceShowsOneNotice) {
    copy_with_notice_in_window(QStringLiteral("1"), QStringLiteral("sql literal"), &window);
    copy_with_notice_in_window(QStringLiteral("1"), QStringLiteral("sql literal"), &window);
    EXPECT_EQ(toast_texts(), std::vector<QString>{QStringLiteral("Copied sql literal")});
}

TEST_F(CopyWindow, DeferredNoticeCopiesAtOnceAndShowsAfterTheEvent) {
    copy_with_notice("id", QStringLiteral("column name"), &window);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("id"));
    EXPECT_TRUE(toast_texts().empty());
    EXPECT_TRUE(test::process_events_until([&] { return toast_texts().size() == 1; }));
    EXPECT_EQ(toast_texts().front(), QStringLiteral("Copied column name"));
}

TEST_F(CopyWindow, TheErrorPanelCopiesItsTextAndSaysWhatInTheActiveLanguage) {
    struct Case {
        const char* locale;
        const char* title;
        const char* notice;
    };
    for (const Case& c : {Case{"en", "Execution Failed", "Copied error message"},
                          Case{"zh-CN", "执行出错", "已复制错误信息"}}) {
        SCOPED_TRACE(c.locale);
        lib::i18n::set_locale(c.locale);
        auto* panel = new ErrorPanel(QStringLiteral("failure-text"), &window);
        panel->set_text(QStringLiteral("no such table: t"));
        EXPECT_EQ(panel->findChild<QLabel*>("error-title")->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(panel->findChild<QLabel*>("failure-text")->text(), "no such table: t");
        QTest::mouseClick(panel->copy_button(), Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("no such table: t"));
        const auto texts = toast_texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), QString::fromUtf8(c.notice));
        delete panel;
    }
}

// A failure's text is set in a fixed-pitch font, so the caret line under the statement points at
// the character the server names.
TEST_F(CopyWindow, TheErrorPanelsTextIsFixedPitch) {
    const test::ProportionalLook look;
    ErrorPanel panel(QStringLiteral("failure-text"), &window);
    window.show();
    QApplication::processEvents();
    panel.set_text(QStringLiteral("LINE 1: select * from nosuch\n                      ^"));
    const QFont font = panel.findChild<QLabel*>("failure-text")->font();
    const QFontMetrics metrics(font);
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("LINE 1: select * from ")),
              metrics.horizontalAdvance(QString(22, QLatin1Char(' '))))
        << QFontInfo(font).family().toStdString();
}

// A panel kept and given one failure after another fits its box to the text it shows now, through
// a theme switch too: never the height of a text shown before.
TEST_F(CopyWindow, TheErrorPanelsBoxFitsTheTextItShowsNow) {
    const QString short_text = QStringLiteral("no such table: t");
    QString long_text;
    for (int line = 0; line < 12; ++line)
        long_text += QStringLiteral("line %1 of the failure\n").arg(line);
    struct Shown {
        QWidget host;
        ErrorPanel* panel = new ErrorPanel(QStringLiteral("failure-text"), &host);
        Shown() {
            host.resize(600, 500);
            panel->resize(600, 500);
            host.show();
        }
        int box_height() {
            for (int turn = 0; turn < 3; ++turn) test::run_queued_events();
            return panel->findChild<QWidget*>("error-box")->height();
        }
    };
    const bool dark = Theme::global().is_dark();
    Shown kept;
    std::vector<int> heights;
    struct Step {
        const char* name;
        const QString* text;
        bool switch_theme;
    };
    for (const Step& step :
         {Step{"a short failure", &short_text, false}, Step{"then a long one", &long_text, false},
          Step{"then a theme switch", &long_text, true},
          Step{"then a short one again", &short_text, false}}) {
        SCOPED_TRACE(step.name);
        if (step.switch_theme) Theme::global().set_dark(!Theme::global().is_dark());
        kept.panel->set_text(*step.text);
        Shown fresh;
        fresh.panel->set_text(*step.text);
        heights.push_back(kept.box_height());
        EXPECT_EQ(heights.back(), fresh.box_height());
    }
    // The long failure's box is taller: each was measured from its own text.
    EXPECT_GT(heights[1], heights[0]);
    Theme::global().set_dark(dark);
}

TEST_F(CopyWindow, DeferredNoticeForAClosedWindowStillCopies) {
    auto closing = std::make_unique<QWidget>();
    closing->show();
    copy_with_notice("kept", QStringLiteral("text"), closing.get());
    closing.reset();
    QApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST(ElementIds, FixedAndPairIdsAndTheirParts) {
    EXPECT_EQ(element_id_text(ElementId{std::string("backup-database")}), "backup-database");
    EXPECT_EQ(
        element_id_text(ElementId{std::pair{std::string("detail-type"), std::size_t{3}}}, "copy"),
        "detail-type-3-copy");
    EXPECT_NE(element_id_text(ElementId{std::pair{std::string("detail-type"), std::size_t{1}}}),
              element_id_text(ElementId{std::pair{std::string("detail-type"), std::size_t{2}}}));
}

TEST_F(CopyWindow, CopyButtonCardCopiesTheWholeLongTextWithinItsWidth) {
    const QString long_text = QString(QStringLiteral("SELECT 1; ")).repeated(600);
    auto* trigger = new QLabel(QStringLiteral("short"));
    auto* wrapper =
        copy_button(ElementId{std::string("backup-database")}, trigger, long_text, &window);
    wrapper->show();
    wrapper->open_card();
    ASSERT_TRUE(wrapper->card_open());
    EXPECT_LE(wrapper->card()->width(), static_cast<int>(28 * Theme::global().font_size()));
    auto* copy = wrapper->card_copy_button();
    EXPECT_EQ(copy->objectName(), QStringLiteral("backup-database-copy"));
    EXPECT_EQ(copy->toolTip(), QStringLiteral("Copy"));
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), long_text);
    EXPECT_EQ(toast_texts(), std::vector<QString>{QStringLiteral("Copied text")});
    delete wrapper;
}

TEST_F(CopyWindow, CopyButtonCardOpensAfterThePointerRestsAndClosesAfterItLeaves) {
    auto* wrapper =
        copy_button(ElementId{std::pair{std::string("detail-type"), std::size_t{0}}},
                    new QLabel(QStringLiteral("int4")), QStringLiteral("integer"), &window);
    wrapper->show();
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(wrapper->trigger(), &enter);
    EXPECT_FALSE(wrapper->card_open());
    EXPECT_TRUE(test::process_events_until([&] { return wrapper->card_open(); }));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(wrapper->trigger(), &leave);
    EXPECT_TRUE(wrapper->card_open());
    EXPECT_TRUE(test::process_events_until([&] { return !wrapper->card_open(); }));
    delete wrapper;
}

}  // namespace
}  // namespace velmo::ui::kit
