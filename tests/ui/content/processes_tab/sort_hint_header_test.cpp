// The processes grid's header hint: shown only under the pointer on a column that offers its sort
// button, gone for the column the table sorts, and a click on it sorts that column.

#include "ui/content/processes_tab/sort_hint_header.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "support/qt_application.h"
#include "support/theme_fonts.h"
#include "ui/appearance/application_look.h"
#include "ui/kit/icons.h"
#include "ui/kit/process_order.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::process_tab {
namespace {

using kit::process_tab::SortDirection;
using kit::process_tab::SortState;

TEST(SortHintHeader, HintFollowsThePointerAndSkipsTheSortedColumn) {
    // Under the application's style sheet, as the window draws it.
    appearance::refresh_application_look();
    SortState sort;
    QTableView view;
    auto* header = new SortHintHeader(
        [&](int column) { return kit::process_tab::offers_sort_button(sort, column); }, &view);
    view.setHorizontalHeader(header);
    QStandardItemModel model(3, 7);
    view.setModel(&model);
    // As the process grid's model: the text at the left but for the id and time columns.
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int c = 0; c < 7; ++c) view.setColumnWidth(c, 90);
    view.resize(800, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto centre = [&](int column) {
        return QPoint(header->sectionViewportPosition(column) + 45,
                      header->viewport()->height() / 2);
    };

    EXPECT_EQ(header->hint_column(), -1);  // nothing under the pointer
    QTest::mouseMove(header->viewport(), centre(2));
    EXPECT_EQ(header->hint_column(), 2);
    QTest::mouseMove(header->viewport(), centre(5));
    EXPECT_EQ(header->hint_column(), 5);
    // The hint is drawn: its box holds pixels of another colour than the header around it.
    auto drawn = [&](int column) {
        const QImage image = header->viewport()->grab().toImage();
        const QRect box = header->hint_rect(column);
        const QRgb background = image.pixel(box.left() - 3, box.center().y());
        for (int x = box.left(); x <= box.right(); ++x)
            for (int y = box.top(); y <= box.bottom(); ++y)
                if (image.pixel(x, y) != background) return true;
        return false;
    };
    EXPECT_TRUE(drawn(5));
    // The right-aligned columns' hint sits at the cell's right end, the others' after their text.
    EXPECT_GT(header->hint_rect(5).center().x(), centre(5).x());
    EXPECT_LT(header->hint_rect(2).center().x(), centre(2).x());
    // Drawn in a colour of its own, the right-aligned text ends before the button.
    model.setHeaderData(5, Qt::Horizontal, QStringLiteral("Time"));
    model.setHeaderData(5, Qt::Horizontal, int(Qt::AlignRight | Qt::AlignVCenter),
                        Qt::TextAlignmentRole);
    header->setStyleSheet("QHeaderView::section { color: #ff0000; padding: 4px 6px; }");
    {
        const QImage image = header->viewport()->grab().toImage();
        int text_right = -1;
        for (int x = header->sectionViewportPosition(5); x < header->hint_rect(5).right(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (QColor(image.pixel(x, y)).red() > 150) text_right = x;
        EXPECT_GT(text_right, centre(5).x());
        EXPECT_LT(text_right, header->hint_rect(5).left());
    }
    // A left-aligned column's hint stands 0.25 rem after its text (beyond the lit margin), and a
    // text too long for its cell leaves the hint at the cell's end.
    model.setHeaderData(2, Qt::Horizontal, QStringLiteral("User"));
    QTest::mouseMove(header->viewport(), centre(2));
    {
        const QImage image = header->viewport()->grab().toImage();
        int text_right = -1;
        for (int x = header->sectionViewportPosition(2); x < header->hint_rect(2).left(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (QColor(image.pixel(x, y)).red() > 150 && QColor(image.pixel(x, y)).green() < 90)
                    text_right = x;
        ASSERT_GT(text_right, 0);
        const int gap = header->hint_rect(2).left() - text_right - 1;
        EXPECT_GE(gap, kit::rem_px(0.25));
        EXPECT_LE(gap, kit::rem_px(0.25) + kit::rem_px(0.125) + 2);
    }
    model.setHeaderData(2, Qt::Horizontal, QStringLiteral("A header far longer than its cell"));
    EXPECT_GT(header->hint_rect(2).left(), centre(2).x());
    EXPECT_LT(header->hint_rect(2).right(), header->sectionViewportPosition(3));
    header->setStyleSheet(QString());

    // The hint is the "chevrons-up-down" icon in the muted text colour.
    {
        const QRect box = header->hint_rect(2);
        const QImage image = header->viewport()->grab().toImage().copy(box);
        QImage expected(image.size(), image.format());
        expected.fill(image.pixel(0, 0));
        QPainter painter(&expected);
        painter.drawPixmap(
            0, 0,
            kit::icon_pixmap("icons/chevrons-up-down.svg",
                             kit::Theme::global().color("muted.foreground"), box.width()));
        painter.end();
        int differing = 0;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixel(x, y) != expected.pixel(x, y)) ++differing;
        EXPECT_LT(differing, image.width() * image.height() / 20);
    }

    // The button's background lights only while the pointer is on the button itself.
    const auto lit = [&](int column) {
        const QImage image = header->viewport()->grab().toImage();
        const QRect box = header->hint_rect(column);
        return QColor(image.pixel(box.left() - 1, box.center().y())) ==
               kit::Theme::global().color("secondary.background");
    };
    EXPECT_FALSE(lit(5));
    QTest::mouseMove(header->viewport(), header->hint_rect(5).center());
    EXPECT_TRUE(lit(5));
    QTest::mouseMove(header->viewport(), centre(5));
    EXPECT_FALSE(lit(5));

    // A click on the button asks for the sort and goes no further; the header cell does not see
    // it.
    QSignalSpy clicked(header, &QHeaderView::sectionClicked);
    QSignalSpy sorted(header, &SortHintHeader::sort_button_clicked);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, header->hint_rect(5).center());
    ASSERT_EQ(sorted.count(), 1);
    EXPECT_EQ(sorted.at(0).at(0).toInt(), 5);
    EXPECT_EQ(clicked.count(), 0);

    // Sorted descending: that column shows the table's indicator, not the hint.
    sort = kit::process_tab::after_sort_button(sort, 5);
    ASSERT_EQ(sort.direction, SortDirection::Descending);
    EXPECT_EQ(header->hint_column(), -1);
    QTest::mouseMove(header->viewport(), centre(1));
    EXPECT_EQ(header->hint_column(), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(header->viewport(), &leave);
    EXPECT_EQ(header->hint_column(), -1);
}

// The hint's box follows the theme's text size: a 1 rem icon, lit 0.125 rem beyond it.
TEST(SortHintHeader, TheHintBoxIsSizedInRem) {
    const test::ThemeFontSize fonts;
    for (const double font_size : {14.0, 24.0}) {
        SCOPED_TRACE(font_size);
        fonts.set(font_size);
        SortState sort;
        QTableView view;
        auto* header = new SortHintHeader(
            [&](int column) { return kit::process_tab::offers_sort_button(sort, column); }, &view);
        view.setHorizontalHeader(header);
        QStandardItemModel model(1, 7);
        view.setModel(&model);
        for (int c = 0; c < 7; ++c) view.setColumnWidth(c, 120);
        view.resize(900, 200);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const QRect box = header->hint_rect(2);
        EXPECT_EQ(box.size(), QSize(kit::rem_px(1), kit::rem_px(1)));
        // The lit background reaches 0.125 rem beyond the icon and no further.
        const QColor lit = kit::Theme::global().color("secondary.background");
        QTest::mouseMove(header->viewport(), box.center());
        const QImage image = header->viewport()->grab().toImage();
        const int y = box.center().y();
        EXPECT_EQ(QColor(image.pixel(box.left() - kit::rem_px(0.125), y)), lit);
        EXPECT_NE(QColor(image.pixel(box.left() - kit::rem_px(0.125) - 1, y)), lit);
    }
}

}  // namespace
}  // namespace velmo::ui::content::process_tab
