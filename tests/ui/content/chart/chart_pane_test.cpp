/*
 * Drives live chart panes with small hand-built results and checks what a user would get: the
 * chosen chart, the drawn SVG, the header, the settings menu and the exported image. A result goes
 * in through show_result, then a click, a resize or a theme change acts on the pane, and the
 * outcome is read back from chart(), document(), plot() or the header's widgets. Work that ends
 * later, such as an export or a background drawing, is awaited by running the event loop under a
 * time limit. The theme is shared by the whole process, so tests that change the text size put it
 * back at their end.
 */
#include "ui/content/chart/chart_pane.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "support/qt_application.h"
#include "support/set_aside_env.h"
#include "ui/content/chart/svg_image.h"
#include "ui/content/chart/svg_view.h"
#include "ui/kit/card.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::chart {
namespace {

using namespace chart_model;
using db::driver::CellValue;

// Builds n rows of a date, a whole number and a decimal number. Row i = 2 is "2024-01-03", 12,
// 5.0. The zero is put before the day while i < 9, so that each day has two digits; the dates are
// calendar days up to n = 31.
std::shared_ptr<RowList> daily_rows(int n) {
    std::vector<std::vector<CellValue>> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({CellValue::from_date_time("2024-01-" + std::string(i < 9 ? "0" : "") +
                                                  std::to_string(i + 1)),
                        CellValue::from_int(10 + i), CellValue::from_float(2.5 * i)});
    return std::make_shared<RowList>(std::move(rows));
}

// A pane filling a shown host, as in a tab, with only the width the host is given.
ChartPane& pane_filling(QWidget& host) {
    // Given the host as parent, the layout installs itself on it. With no margins the pane gets
    // the host's full width, which the tests that set a host's width count on.
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    // The host owns the pane, so the reference returned below is good only while the host lives.
    auto* pane = new ChartPane(&host);
    column->addWidget(pane);
    host.show();
    return *pane;
}

// The three columns are numbered 0, 1 and 2, and the chart's choice names them by these numbers: X
// is 0 for the day, Y is {1, 2} for visits and signups. The SQL text matters too: a pane shown the
// same text again keeps the kind the user switched to.
ChartPane::Result daily(int n = 7, std::string sql = "select day, visits, signups from t") {
    return {0, std::move(sql), {"day", "visits", "signups"}, {}, daily_rows(n)};
}

// Looks the button up by its object name and gives null when the pane has none. Look it up afresh
// after a switch of kind rather than keep a pointer from before.
QToolButton* kind_button(ChartPane& pane, const char* id) {
    return pane.findChild<QToolButton*>(id);
}

// The screen draws the chart at the plot's own size, so its marks and texts keep their sizes;
// the export stays 960 x 540. A new plot size draws it again.
TEST(ChartPane, ThePlotIsDrawnAtItsOwnSize) {
    ChartPane pane;
    pane.resize(900, 500);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    ASSERT_TRUE(pane.show_result(daily()));
    // The SVG the plot should hold right now. It is taller than the plot by the heading band,
    // which the plot leaves out of view: with a band of 60, a plot of 880 x 400 would need the
    // viewBox "0 0 880.00 460.00".
    const auto drawn_at = [&] {
        const QSize size = pane.plot()->size();
        return QString(R"(viewBox="0 0 %1.00 %2.00")")
            .arg(size.width())
            .arg(size.height() + static_cast<int>(kHeadingBand));
    };
    // The expected size is worked out again at each poll, because the layout may still change the
    // plot's size while the new drawing is awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return QString::fromStdString(pane.plot()->document()).contains(drawn_at());
    })) << pane.plot()->document().substr(0, 200);
    // The document for export is separate from the plot's and does not take on the pane's size.
    EXPECT_NE(pane.document().svg.find(R"(viewBox="0 0 960.00 540.00")"), std::string::npos);
    pane.resize(1300, 800);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return QString::fromStdString(pane.plot()->document()).contains(drawn_at());
    })) << pane.plot()->document().substr(0, 200);
    // The part of the drawing in view is as large as the widget in pixels, so one SVG unit is one
    // pixel and texts are not scaled.
    EXPECT_EQ(pane.plot()->shown_box().size(), QSizeF(pane.plot()->size()));
}

TEST(ChartPane, LineChartByDefaultAndKindSwitch) {
    ChartPane pane;
    pane.resize(900, 500);
    ASSERT_TRUE(pane.show_result(daily()));
    // The aggregate reads kind, X column, Y columns: a line over column 0 with both number columns
    // as series.
    EXPECT_EQ(pane.chart()->choice, (ChartChoice{ChartKind::Line, 0, {1, 2}}));
    EXPECT_EQ(pane.caption()->text(), QString::fromUtf8("day \u00d7 visits, signups"));
    EXPECT_EQ(pane.kind_buttons().size(), 2u);  // bar and line: a date axis is no pie
    EXPECT_NE(pane.document().svg.find("class=\"series\""), std::string::npos);
    // The file stem comes from the column names, X first and the series joined by a comma.
    EXPECT_EQ(pane.document().file_stem, "chart-day-visits,signups");

    EXPECT_EQ(pane.legend_names(), (std::vector<QString>{"visits", "signups"}));
    // The header shows caption and legend; the plot leaves the document's copies of them out.
    EXPECT_EQ(pane.plot()->shown_box(), QRectF(0, kHeadingBand, 960, 540 - kHeadingBand));

    // The pane has not been shown, yet the click works, as QTest hands the event straight to the
    // widget.
    QTest::mouseClick(kind_button(pane, "query-chart-kind-bar"), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pane.chart()->choice.kind == ChartKind::Bar; }, 15000));
    // Bars keep just the first of the two series, so switching from line to bar drops column 2
    // from the choice.
    EXPECT_EQ(pane.chart()->choice.y, (std::vector<std::size_t>{1}));
    // The export's bars are centred in seven equal slots of the 832 units: the first at
    // 96 + 832 / 14 - 24.
    EXPECT_NE(pane.document().svg.find(R"(class="bar" d="M 131.43 484.00)"), std::string::npos)
        << pane.document().svg;
    // The button is looked up again after the switch and tested for null before it is used.
    ASSERT_NE(kind_button(pane, "query-chart-kind-bar"), nullptr);
    EXPECT_TRUE(kind_button(pane, "query-chart-kind-bar")->isChecked());
    EXPECT_TRUE(pane.legend_names().empty()) << "one series needs no legend";

    // The same text again keeps the switched kind; another text brings the recommendation back.
    pane.show_result(daily());
    EXPECT_EQ(pane.chart()->choice.kind, ChartKind::Bar);
    // This text differs from the last by one trailing space. That is enough to count as another
    // query, so the text is compared without trimming.
    pane.show_result(daily(7, "select day, visits, signups from t "));
    EXPECT_EQ(pane.chart()->choice.kind, ChartKind::Line);
}

// A tab's pane waits on hold, its widgets unmade, until the chart is first shown: it then shows
// what it was given meanwhile as a pane made at once shows it.
TEST(ChartPane, APaneMadeOnHoldShowsTheResultItWasGivenWhileHidden) {
    ChartPane eager;  // made at once, then held: as a tab held its pane before
    eager.set_on_hold(true);
    ChartPane held(nullptr, true);
    // Both panes go through the same steps while held: a result, a switch to bars, a clear, then
    // the same query again. The explicit text equals the default of daily(), so the switched kind
    // has to outlive the clear.
    for (ChartPane* pane : {&eager, &held}) {
        pane->resize(900, 500);
        ASSERT_TRUE(pane->show_result(daily(7, "select day, visits, signups from t")));
        pane->switch_kind(ChartKind::Bar);
        pane->clear();
        ASSERT_TRUE(pane->show_result(daily()));
    }
    // The held pane has a choice to report but no child widgets at all yet; they come with the
    // first show.
    EXPECT_TRUE(held.findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(held.chart()->choice, eager.chart()->choice);
    // Each pane is shown before its hold is lifted. The wait then lasts until the plot's drawing
    // matches the plot's size, since a drawing of another size would make the comparisons below
    // meaningless.
    for (ChartPane* pane : {&eager, &held}) {
        pane->show();
        pane->set_on_hold(false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane));
        // Drawn at the plot's own size, as on screen.
        ASSERT_TRUE(QTest::qWaitFor([pane] {
            const QSize size = pane->plot()->size();
            return QString::fromStdString(pane->plot()->document())
                .contains(QString(R"(viewBox="0 0 %1.00 %2.00")")
                              .arg(size.width())
                              .arg(size.height() + static_cast<int>(kHeadingBand)));
        })) << pane->plot()->document().substr(0, 200);
    }
    // Bar, not the recommended Line: the switch made while hidden was remembered through clear().
    EXPECT_EQ(held.chart()->choice.kind, ChartKind::Bar);
    // Equal plot sizes come first, as the size is written into the drawing that the next line
    // compares as text.
    EXPECT_EQ(held.plot()->size(), eager.plot()->size());
    EXPECT_EQ(held.plot()->document(), eager.plot()->document());
    EXPECT_EQ(held.plot()->shown_box(), eager.plot()->shown_box());
    EXPECT_EQ(held.caption()->text(), eager.caption()->text());
    EXPECT_EQ(held.legend_names(), eager.legend_names());
    ASSERT_EQ(held.kind_buttons().size(), eager.kind_buttons().size());
    for (std::size_t i = 0; i < held.kind_buttons().size(); ++i)
        EXPECT_EQ(held.kind_buttons()[i]->isChecked(), eager.kind_buttons()[i]->isChecked());
    EXPECT_EQ(held.document().svg, eager.document().svg);
}

// Tab reaches the header's buttons where the pane sits, also when the pane made them only on
// first show, after the widgets that follow it.
TEST(ChartPane, TabReachesTheHeaderButtonsWhereThePaneSits) {
    // Builds a window with a button before and a button after the pane and gives the names met by
    // tabbing between them. The argument decides whether the pane makes its widgets in its
    // constructor or only once it is shown.
    const auto tab_order = [](bool on_hold) {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* before = new QPushButton("before", &window);
        before->setObjectName("before");
        column->addWidget(before);
        auto* stack = new QStackedWidget(&window);
        // An empty page goes in first and so is the current one. The pane therefore stays hidden
        // when the window is shown.
        stack->addWidget(new QWidget(stack));
        auto* pane = new ChartPane(&window, on_hold);
        // Both variants are on hold from here, so they differ only in when their widgets are made:
        // before the "after" button or long after it.
        pane->set_on_hold(true);
        stack->addWidget(pane);
        column->addWidget(stack);
        auto* after = new QPushButton("after", &window);
        after->setObjectName("after");
        column->addWidget(after);
        window.resize(900, 500);
        window.show();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
        // returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(pane->show_result(daily()));
        stack->setCurrentWidget(pane);
        pane->set_on_hold(false);
        std::vector<std::string> order;
        // The focus chain is a ring that also holds hidden widgets and those Tab skips. The walk
        // goes once round, from the button before the pane back to it, and keeps only what Tab
        // would stop at.
        for (QWidget* at = before->nextInFocusChain(); at != before; at = at->nextInFocusChain())
            if ((at->focusPolicy() & Qt::TabFocus) && at->isVisible())
                order.push_back(at->objectName().toStdString());
        return order;
    };
    const std::vector<std::string> eager = tab_order(false);
    // Without four names, the range begin() + 4 below would run past the end.
    ASSERT_GE(eager.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(eager.begin(), eager.begin() + 4),
              (std::vector<std::string>{"chart-copy-image", "chart-export",
                                        "query-chart-settings-btn", "after"}));
    // The whole order must match, not just the first four names, so a header button that landed
    // after the "after" button would show up here.
    EXPECT_EQ(tab_order(true), eager);
}

TEST(ChartPane, ANewThemeDrawsTheChartInItsColours) {
    // The two themes differ in name and background, so the background's fill in the SVG tells
    // which of them was used to draw.
    auto light = std::make_shared<kit::ThemeConfig>();
    light->name = "light";
    light->colors["background"] = "#fafafa";
    auto dark = std::make_shared<kit::ThemeConfig>();
    dark->name = "dark";
    dark->dark = true;
    dark->colors["background"] = "#101216";
    auto& theme = kit::Theme::global();
    theme.set_configs(light, dark);
    theme.set_dark(false);
    ChartPane pane;
    pane.resize(900, 500);
    ASSERT_TRUE(pane.show_result(daily()));
    EXPECT_NE(pane.document().svg.find(R"(fill="#fafafa")"), std::string::npos);
    // No event loop runs between the switch and the check, so the chart has to be drawn again by
    // the time set_dark returns.
    theme.set_dark(true);
    EXPECT_NE(pane.document().svg.find(R"(fill="#101216")"), std::string::npos)
        << "the shown chart keeps the old colours";
    theme.set_dark(false);
}

TEST(ChartPane, YBoxesAndSeriesLimit) {
    ChartPane pane;
    pane.show_result(daily());
    auto boxes = pane.y_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0]->isChecked());
    // The second box stands for column 2, signups. Clearing it turns the series {1, 2} into {1}.
    QTest::mouseClick(boxes[1], Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pane.chart()->choice.y == (std::vector<std::size_t>{1}); }, 15000));
    // The boxes are fetched again, since a changed choice builds the list anew and the old
    // pointers may be dead.
    boxes = pane.y_boxes();
    QTest::mouseClick(boxes[0], Qt::LeftButton);  // the last series stays
    // Nothing is expected to change, so there is no condition to wait for. One turn of the event
    // loop gives a queued change the chance to land before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.chart()->choice.y, (std::vector<std::size_t>{1}));
    EXPECT_TRUE(pane.series_limit_label()->isHidden());
}

TEST(ChartPane, MetricAndNoChart) {
    ChartPane pane;
    ASSERT_TRUE(pane.show_result({0,
                                  "select count(*)",
                                  {"count"},
                                  {},
                                  std::make_shared<RowList>(std::vector<std::vector<CellValue>>{
                                      {CellValue::from_int(1234567)}})}));
    // One row with one number has nothing to plot against, so it becomes a metric: its value as
    // text, with no other kind on offer.
    EXPECT_EQ(pane.chart()->choice.kind, ChartKind::Metric);
    EXPECT_TRUE(pane.kind_buttons().empty());
    EXPECT_NE(pane.document().svg.find(">1234567</text>"), std::string::npos);

    // A lone text column gives no chart. show_result reports this by returning false, and with
    // nothing drawn the copy button is disabled.
    EXPECT_FALSE(pane.show_result({0,
                                   "select name",
                                   {"name"},
                                   {},
                                   std::make_shared<RowList>(std::vector<std::vector<CellValue>>{
                                       {CellValue::from_text("x")}})}));
    EXPECT_FALSE(pane.copy_button()->isEnabled());
}

// The header's texts are a size smaller than the base text and its notes smaller still; the
// metric on screen is 1.875 times the text size over a caption of 0.875. All follow the theme.
TEST(ChartPane, TextsAreSizedByTheThemesTextSize) {
    auto& theme = kit::Theme::global();
    const double before = theme.font_size();
    std::vector<std::vector<CellValue>> many;
    // 51 rows is one more than the 50 bars drawn, the smallest result that brings up the
    // truncation note.
    for (int i = 0; i < 51; ++i)
        many.push_back({CellValue::from_text("k" + std::to_string(i)), CellValue::from_int(i + 1)});
    for (const double size : {before, 20.0}) {
        SCOPED_TRACE(size);
        theme.set_fonts(theme.mono_font_family(), size, theme.mono_font_size());
        // Worked out after set_fonts and inside the loop, since the expected pixel sizes follow
        // the theme's text size.
        const int header = kit::rem_px(0.875);
        const int note = kit::rem_px(0.75);
        // A new pane for each size, so the sizes are those a pane takes on when it is made under
        // this theme.
        ChartPane pane;
        ASSERT_TRUE(pane.show_result(daily()));
        pane.switch_kind(ChartKind::Line);
        EXPECT_EQ(pane.caption()->font().pixelSize(), header);
        ASSERT_FALSE(pane.kind_buttons().empty());
        for (QToolButton* kind : pane.kind_buttons()) EXPECT_EQ(kind->font().pixelSize(), header);
        ASSERT_EQ(pane.legend_names().size(), 2u);
        // The legend's coloured dots are labels too, but carry no text. For them the width is
        // checked, for the names the font.
        for (QLabel* label :
             pane.findChild<QWidget*>("query-chart-legend")->findChildren<QLabel*>()) {
            const bool dot = label->objectName() == "query-chart-legend-dot";
            EXPECT_EQ(dot ? label->width() : label->font().pixelSize(),
                      dot ? kit::rem_px(0.5) : note);
        }
        const auto margins = pane.header()->layout()->contentsMargins();
        EXPECT_EQ(margins, QMargins(kit::rem_px(0.75), kit::rem_px(0.5), kit::rem_px(0.75),
                                    kit::rem_px(0.5)));
        for (QLabel* small : {pane.note(), pane.truncated_note(), pane.series_limit_label()})
            EXPECT_EQ(small->font().pixelSize(), note);
        // There are two such labels, and the count is asserted so that an empty list cannot pass
        // the loop unnoticed.
        const auto labels = pane.findChildren<QLabel*>("query-chart-setting-label");
        ASSERT_EQ(labels.size(), 2);
        for (QLabel* label : labels) EXPECT_EQ(label->font().pixelSize(), note);

        ASSERT_TRUE(
            pane.show_result({0, "select", {"k", "v"}, {}, std::make_shared<RowList>(many)}));
        EXPECT_FALSE(pane.truncated_note()->isHidden());
        EXPECT_EQ(pane.truncated_note()->contentsMargins(),
                  QMargins(kit::rem_px(0.5), kit::rem_px(0.5), kit::rem_px(0.5), kit::rem_px(0.5)));

        ASSERT_TRUE(pane.show_result({0,
                                      "select count(*)",
                                      {"count"},
                                      {},
                                      std::make_shared<RowList>(std::vector<std::vector<CellValue>>{
                                          {CellValue::from_int(42)}})}));
        const QString shown = QString::fromStdString(pane.plot()->document());
        // The drawing writes sizes with two decimals, so the expected text does too: at a text
        // size of 20 the figure is "37.50" and its caption "17.50".
        const QString value_size = QString::number(1.875 * size, 'f', 2);
        const QString caption_size = QString::number(0.875 * size, 'f', 2);
        EXPECT_TRUE(
            shown.contains(QStringLiteral("font-size=\"%1\" font-weight=\"600\"").arg(value_size)))
            << shown.toStdString();
        EXPECT_TRUE(
            shown.contains(QStringLiteral("font-size=\"%1\" fill=").arg(caption_size) + QString()))
            << shown.toStdString();
        EXPECT_TRUE(
            shown.contains(QStringLiteral("font-family=\"%1\"").arg(theme.mono_font_family())));
        // The export keeps its own large figure.
        EXPECT_NE(pane.document().svg.find(R"(font-size="72")"), std::string::npos);
    }
    // The theme outlives this test; without this, later tests would run at a text size of 20.
    theme.set_fonts(theme.mono_font_family(), before, theme.mono_font_size());
}

TEST(ChartPane, HeaderButtonsCarryTheKitsIcons) {
    kit::init_icons();
    ChartPane pane;
    pane.show_result(daily());
    // An icon that fails to load leaves a null icon, which Qt draws as nothing without an error,
    // so it is checked here by name.
    for (QToolButton* button :
         {pane.copy_button(), pane.export_button(), pane.settings_button(), pane.x_button()})
        EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
    EXPECT_EQ(pane.copy_button()->toolTip(), "Copy as Image");
    EXPECT_EQ(pane.export_button()->toolTip(), "More");
    EXPECT_EQ(pane.settings_button()->toolTip(), "Chart settings");
}

TEST(ChartPane, XPickerOfferedOnlyWithAnXAxis) {
    ChartPane pane;
    pane.show_result(daily());
    EXPECT_FALSE(pane.x_field()->isHidden());
    EXPECT_FALSE(pane.y_field()->isHidden());
    EXPECT_EQ(pane.x_button()->text(), "day");
    // Of the three columns only the date is offered for X; the two number columns are not in the
    // menu.
    EXPECT_EQ(pane.x_button()->menu()->actions().size(), 1);

    // A metric has no X: its picker is not offered, the Y picker still is.
    pane.show_result(
        {0,
         "select count(*)",
         {"count"},
         {},
         std::make_shared<RowList>(std::vector<std::vector<CellValue>>{{CellValue::from_int(3)}})});
    ASSERT_EQ(pane.chart()->choice.kind, ChartKind::Metric);
    EXPECT_TRUE(pane.x_field()->isHidden());
    EXPECT_FALSE(pane.y_field()->isHidden());
}

TEST(ChartPane, TruncationNoteForBarsOnly) {
    std::vector<std::vector<CellValue>> rows;
    // One row past the limit: "k0" to "k49" are drawn and "k50" is the one left out.
    for (int i = 0; i < 51; ++i)
        rows.push_back({CellValue::from_text("k" + std::to_string(i)), CellValue::from_int(i + 1)});
    ChartPane pane;
    pane.show_result({0, "select", {"k", "v"}, {}, std::make_shared<RowList>(rows)});
    EXPECT_EQ(pane.chart()->choice.kind, ChartKind::Bar);
    EXPECT_FALSE(pane.truncated_note()->isHidden());
    EXPECT_TRUE(pane.truncated_note()->text().contains("first 50 items"));
    // The same 51 rows as a line bring no note, so the limit belongs to bars and not to the
    // result.
    pane.switch_kind(ChartKind::Line);
    EXPECT_TRUE(pane.truncated_note()->isHidden());
}

TEST(ChartPane, LargeResultsAreDrawnInTheBackground) {
    ChartPane pane;
    // One row above the threshold, the smallest result that is drawn in the background.
    pane.show_result(daily(kBackgroundRows + 1));
    // show_result has returned but no event has been handled yet, so the document is still empty.
    // A result drawn at once would already fill it.
    EXPECT_TRUE(pane.document().svg.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.document().svg.empty(); }, 15000));
}

TEST(ChartPane, ExportsWriteTheDocumentAndReportFailures) {
    ChartPane pane;
    pane.show_result(daily());
    QTemporaryDir dir;
    std::vector<std::pair<QString, bool>> outcomes;
    // An export ends after export_to returns and reports through this signal. Each step below
    // waits for one more outcome before the next begins, so outcome 2 is sure to belong to the
    // third export.
    QObject::connect(&pane, &ChartPane::exported,
                     [&](QString text, bool ok) { outcomes.emplace_back(text, ok); });

    pane.export_to(ExportFormat::Svg, dir.filePath("c.svg"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 1u; }, 15000));
    QFile svg(dir.filePath("c.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    // The file is byte for byte the document the pane holds.
    EXPECT_EQ(svg.readAll().toStdString(), pane.document().svg);

    pane.export_to(ExportFormat::Png, dir.filePath("c.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 2u; }, 15000));
    // The PNG has two pixels to a unit: 960 x 540 becomes 1920 x 1080.
    EXPECT_EQ(QImage(dir.filePath("c.png")).size(), QSize(1920, 1080));

    // The folder does not exist and is not made for the user. The failure still has to arrive as a
    // signal, with ok false, or this wait would time out.
    pane.export_to(ExportFormat::Png, dir.filePath("missing/folder/c.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 3u; }, 15000));
    EXPECT_FALSE(outcomes[2].second);
}

// The save prompt of an image export starts in Downloads, and in Documents when Downloads is not
// there; with the suggested name in it.
TEST(ChartPane, TheExportPromptStartsInDownloadsElseDocuments) {
    const test::SetAsideEnv settings(
        {"HOME", "XDG_CONFIG_HOME", "XDG_DOWNLOAD_DIR", "XDG_DOCUMENTS_DIR"});
    QTemporaryDir dir;
    const QString home = dir.filePath("home");
    qputenv("HOME", home.toUtf8());
    // This folder is never created, so no settings of the user's account can name other places for
    // Downloads and Documents.
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    ChartPane pane;
    pane.show();
    ASSERT_TRUE(pane.show_result(daily()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.document().svg.empty(); }, 15000));
    auto* menu = pane.findChild<QMenu*>("dropdown-menu:chart-export");
    // Checked here because the loop below triggers the menu's first entry.
    ASSERT_TRUE(menu && !menu->actions().isEmpty());
    struct Case {
        const char* name;
        QStringList folders;
        QString start;
    };
    const Case cases[] = {
        {"both there", {"Downloads", "Documents"}, home + "/Downloads"},
        {"no Downloads", {"Documents"}, home + "/Documents"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left. Otherwise its Downloads folder would still stand when
        // the case without one runs.
        QDir(home).removeRecursively();
        for (const QString& folder : c.folders) QDir().mkpath(home + "/" + folder);
        // The prompt holds the export until answered: it is read and dismissed from inside.
        QString started_in;
        // trigger() does not return while the prompt is open, so the look at the prompt has to
        // come from a timer that fires inside the prompt's own event loop.
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* prompt = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // The prompt may not be up at the first tick; the timer simply tries again 10 ms
            // later.
            if (!prompt) return;
            // Stopped before the prompt is dismissed, so that no further tick looks for it.
            look.stop();
            started_in = prompt->directory().absolutePath();
            // Rejecting ends the prompt without choosing a file and lets trigger() return. If no
            // prompt was found, started_in stays empty and the check below fails.
            prompt->reject();
        });
        look.start(10);
        menu->actions().first()->trigger();
        EXPECT_EQ(started_in.toStdString(), c.start.toStdString());
    }
}

TEST(ChartPane, CopyTwiceMakesOneCopy) {
    ChartPane pane;
    pane.show_result(daily());
    pane.copy_image();
    // The copy goes on after copy_image returns, so the second call below comes while the first is
    // still under way. The flag must fall back to false all the same.
    EXPECT_TRUE(pane.copying());
    pane.copy_image();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.copying(); }, 15000));
}

TEST(SvgImage, TheBackgroundFillsTheWholeImage) {
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="960.00" height="540.00" viewBox="0 0 960.00 540.00">)"
        "\n<rect width=\"100%\" height=\"100%\" fill=\"#ff0000\"/>\n</svg>\n";
    const auto image = to_image(svg, 2);
    ASSERT_TRUE(image);
    // At scale 2 the image is 1920 x 1080, so this pixel lies 20 from the far edges. A background
    // painted at half the size would miss it, and in a 960 x 540 image it would lie outside and
    // have no valid colour.
    EXPECT_EQ(image->pixelColor(1900, 1060), QColor("#ff0000"));
    EXPECT_EQ(image->pixelColor(2, 2), QColor("#ff0000"));
}

TEST(SvgImage, SizesAndErrors) {
    EXPECT_EQ(raster_size(960, 540, 2), QSize(1920, 1080));
    // Doubling gives 20000 x 10000, and the longer side is held to 16384. Both sides shrink by
    // 0.8192, which keeps the proportions: 10000 * 0.8192 = 8192.
    EXPECT_EQ(raster_size(10000, 5000, 2), QSize(16384, 8192));
    // 2 x 40000 shrinks by 0.4096, which leaves a width of about 0.82. It comes out as 1, not 0,
    // so a very thin image is not taken for an empty one.
    EXPECT_EQ(raster_size(1, 20000, 2), QSize(1, 16384));
    EXPECT_TRUE(raster_size(0, 0, 2).isEmpty());
    // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
    // parser's own wording open.
    EXPECT_EQ(to_png("not svg", 2).error().rfind("Invalid SVG: ", 0), 0u);
    // This text is a proper SVG of no size, which is a different error from one that cannot be
    // read.
    EXPECT_EQ(
        to_png(
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="0" viewBox="0 0 0 0"></svg>)",
            2)
            .error(),
        "Image is empty");
}

// The names of the settings list's boxes in the open menu that are not shown whole inside it.
QStringList names_cut_in(QMenu* menu) {
    QStringList cut;
    for (QCheckBox* box : menu->findChildren<QCheckBox*>()) {
        // The boxes may sit deep inside the menu, so their place is mapped to the menu's
        // coordinates before it is compared with the menu's own rectangle.
        const QRect shown(box->mapTo(menu, QPoint(0, 0)), box->size());
        // A name can be cut in two ways: the box is narrower than its text needs, or the box is
        // wide enough but sticks out of the menu.
        if (box->width() < box->sizeHint().width() || !menu->rect().contains(shown))
            cut << box->text();
    }
    return cut;
}

// A result whose series columns are named `names`, over a text column "region".
ChartPane::Result regions(const std::vector<std::string>& names) {
    // The region is column 0, so the first of `names` is column 1. The settings boxes are named by
    // these numbers, as in "query-chart-setting-y1".
    std::vector<std::string> columns{"region"};
    columns.insert(columns.end(), names.begin(), names.end());
    std::vector<std::vector<CellValue>> rows;
    rows.reserve(3);
    for (std::int64_t i = 0; i < 3; ++i) {
        std::vector<CellValue> row{CellValue::from_text("r" + std::to_string(i))};
        // Each series grows at its own rate: in row 2 the second series holds 2 * 2 = 4.
        for (std::size_t k = 0; k < names.size(); ++k)
            row.push_back(CellValue::from_int(i * static_cast<std::int64_t>(k + 1)));
        rows.push_back(std::move(row));
    }
    return {
        0, "select * from t", std::move(columns), {}, std::make_shared<RowList>(std::move(rows))};
}

// Opens the pane's settings menu, gives what `look` finds in it and closes it; "no menu" when
// none opened.
QStringList in_open_settings(ChartPane& pane, const std::function<QStringList(QMenu*)>& look) {
    // Stays as the answer unless `look` really runs, so a menu that did not open cannot pass for
    // one with nothing wrong in it.
    QStringList found{"no menu"};
    auto* button = pane.findChild<QToolButton*>("query-chart-settings-btn");
    if (!button) return found;
    // showMenu() blocks until the menu closes, so the look is queued beforehand and runs from the
    // menu's event loop. Capturing locals by reference works because this function has not
    // returned by then.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        found = look(menu);
        // Closing the menu is what lets showMenu() return.
        menu->close();
    });
    button->showMenu();
    return found;
}

// The settings list shows each column's whole name inside the open menu, also when a later
// result brings longer names.
TEST(ChartPane, TheSettingsShowWholeColumnNames) {
    ChartPane pane;
    pane.resize(900, 500);
    pane.show();
    // Both rounds use the same pane, so the second finds a menu already laid out for the shorter
    // name, which has to grow for the longer one.
    for (const std::string name : {"doubled_amount", "doubled_amount_for_the_region_of_the_sale"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(pane.show_result(regions({"amount", name})));
        EXPECT_EQ(in_open_settings(pane, names_cut_in).join(", ").toStdString(), "");
    }
}

// Ticking or clearing a series while the menu is open keeps every name whole in it: the list is
// built again while the menu shows, and its new boxes are not shown yet when it is measured.
TEST(ChartPane, TheSettingsKeepWholeNamesAfterATick) {
    ChartPane pane;
    pane.resize(900, 500);
    pane.show();
    const std::vector<std::string> names{"amount_for_the_northern_region",
                                         "amount_for_the_southern_region",
                                         "amount_for_the_eastern_region_of_the_country"};
    ASSERT_TRUE(pane.show_result(regions(names)));
    const QStringList cut = in_open_settings(pane, [&](QMenu* menu) {
        QStringList found;
        // Each box cleared, then ticked again.
        for (int round = 0; round < 2; ++round) {
            for (std::size_t k = 0; k < names.size(); ++k) {
                // Boxes are numbered by column, and column 0 is the region, hence k + 1.
                const QString id = QStringLiteral("query-chart-setting-y%1").arg(k + 1);
                auto* box = menu->findChild<QCheckBox*>(id);
                if (!box) {
                    found << id;
                    continue;
                }
                // Becomes null when the box is deleted, which is how the wait below knows that the
                // old list is gone.
                const QPointer<QCheckBox> clicked = box;
                QTest::mouseClick(box, Qt::LeftButton);
                // The tick is taken in, then the list built again shows its new boxes.
                velmo::test::process_events_until([&] {
                    const auto boxes = menu->findChildren<QCheckBox*>();
                    // All three must hold: the clicked box is deleted, the new list is complete,
                    // and its boxes are visible. Measuring earlier would look at a list half
                    // built.
                    return !clicked && boxes.size() == static_cast<qsizetype>(names.size()) &&
                           std::ranges::all_of(boxes, [](QCheckBox* b) { return b->isVisible(); });
                });
                // Measured after each click, and each fault carries the box that led to it, so a
                // failure tells which step cut a name.
                for (const QString& name : names_cut_in(menu))
                    found << QStringLiteral("%1 after %2").arg(name, id);
            }
        }
        return found;
    });
    EXPECT_EQ(cut.join(", ").toStdString(), "");
}

// A column name far wider than any screen.
QString huge_name(const QString& stem) {
    QString huge;
    // Joins 400 numbered copies, as in "region_0_region_1_". Even the short stem "region" gives
    // 4290 characters, well past the 1000 by which a test below picks out such names.
    for (int i = 0; i < 400; ++i) huge += QStringLiteral("%1_%2_").arg(stem).arg(i);
    return huge;
}

// A name wider than the screen ends in "…" in the settings, which stay inside the screen; its
// tooltip tells it whole. The X picker's names too.
TEST(ChartPane, TheSettingsStayInsideTheScreenWhateverTheNames) {
    ChartPane pane;
    pane.resize(900, 500);
    pane.show();
    const QString huge = huge_name("amount_of_sale");
    ChartPane::Result result = regions({"amount", huge.toStdString()});
    // The X column's name is huge as well, but ends differently, so the tooltip of the X picker
    // cannot be mistaken for that of the series.
    result.names[0] = huge.toStdString() + "_region";
    ASSERT_TRUE(pane.show_result(std::move(result)));
    const QStringList found = in_open_settings(pane, [&](QMenu* menu) {
        QStringList wrong;
        // The limit is the screen the menu is on, less what the desktop keeps for itself.
        const QRect screen = menu->screen()->availableGeometry();
        if (menu->width() > screen.width())
            wrong << QStringLiteral("menu %1 wide on a screen of %2")
                         .arg(menu->width())
                         .arg(screen.width());
        auto* box = menu->findChild<QCheckBox*>("query-chart-setting-y2");
        if (!box || !box->text().endsWith(QChar(0x2026)) || box->toolTip() != huge)
            wrong << "series box: " + (box ? box->text().left(40) : QString("none"));
        // A short name must stay as it is, with no ellipsis and no tooltip, though it shares the
        // list with a huge one.
        auto* amount = menu->findChild<QCheckBox*>("query-chart-setting-y1");
        if (!amount || amount->text() != "amount" || !amount->toolTip().isEmpty())
            wrong << "short name: " + (amount ? amount->text() : QString("none"));
        auto* x = menu->findChild<QToolButton*>("query-chart-setting-x");
        if (!x || !x->text().endsWith(QChar(0x2026)) || x->toolTip() != huge + "_region" ||
            x->width() > screen.width())
            wrong << "x picker: " + (x ? x->text().left(40) : QString("none"));
        if (x && x->menu()) {
            for (QAction* action : x->menu()->actions()) {
                // An action without a tooltip of its own gives its text instead, so an entry that
                // holds the huge name uncut is caught here as well.
                if (action->toolTip().size() > 1000 && !action->text().endsWith(QChar(0x2026)))
                    wrong << "x entry: " + action->text().left(40);
            }
            // This menu is not open, so its size hint stands in for the width it would take.
            if (x->menu()->sizeHint().width() > screen.width()) wrong << "x menu too wide";
        }
        return wrong;
    });
    EXPECT_EQ(found.join(", ").toStdString(), "");
}

// Hovering an X entry tells its whole name only when the entry shows it cut.
TEST(ChartPane, AnXEntryTellsItsNameOnlyWhenCut) {
    ChartPane pane;
    pane.resize(900, 500);
    pane.show();
    const QString huge = huge_name("region");
    std::vector<std::vector<CellValue>> rows;
    for (std::int64_t i = 0; i < 3; ++i) {
        // A second text column gives the X menu two entries, one to be cut and one short.
        rows.push_back({CellValue::from_text("r" + std::to_string(i)),
                        CellValue::from_text("c" + std::to_string(i)), CellValue::from_int(i)});
    }
    ChartPane::Result result{0,
                             "select * from t",
                             {huge.toStdString(), "city", "amount"},
                             {},
                             std::make_shared<RowList>(std::move(rows))};
    ASSERT_TRUE(pane.show_result(std::move(result)));
    const QStringList found = in_open_settings(pane, [&](QMenu* menu) {
        QStringList told;
        auto* x = menu->findChild<QToolButton*>("query-chart-setting-x");
        if (!x || !x->menu()) return QStringList{"no x menu"};
        // popup() returns at once, so the look can go on while both menus are open.
        x->menu()->popup(menu->geometry().topLeft());
        // The entries of short names first: a tooltip shown stays up a while after it is hidden.
        QList<QAction*> actions = x->menu()->actions();
        std::ranges::reverse(actions);
        for (QAction* action : actions) {
            const QPoint at = x->menu()->actionGeometry(action).center();
            // The tooltip event is sent by hand in the middle of the entry, which spares the test
            // the pointer's resting time and any real pointer.
            QHelpEvent hover(QEvent::ToolTip, at, x->menu()->mapToGlobal(at));
            QApplication::sendEvent(x->menu(), &hover);
            // A hidden tooltip counts as none, so an entry that brings up nothing is noted with an
            // empty text.
            const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
            told << (action->text().endsWith(QChar(0x2026)) ? "cut" : action->text()) + ": " +
                        (shown == huge ? QStringLiteral("whole") : shown);
        }
        QToolTip::hideText();
        x->menu()->close();
        return told;
    });
    // The order is the reversed one. Nothing follows "city:" because its entry is not cut and
    // tells nothing.
    EXPECT_EQ(found.join(", ").toStdString(), "city: , cut: whole");
}

// Shows the daily chart in `pane`, its second series called `name`.
bool show_daily_named(ChartPane& pane, const QString& name) {
    pane.resize(900, 500);
    pane.show();
    ChartPane::Result result = daily();
    // Column 2 is the second series, so the name turns up in both the caption and the legend.
    result.names[2] = name.toStdString();
    return pane.show_result(std::move(result));
}

// Nor does the header ask for more than the screen: its caption and legend names end in "…"
// when too wide, their tooltips telling them whole.
TEST(ChartPane, TheHeaderFitsTheScreenWhateverTheNames) {
    ChartPane pane;
    const QString huge = huge_name("signups_of_day");
    ASSERT_TRUE(show_daily_named(pane, huge));
    ASSERT_EQ(pane.chart()->choice.kind, ChartKind::Line);
    const int screen = pane.screen()->availableGeometry().width();
    // The minimum size hint is what would force a window wider than the screen, however small the
    // user made it.
    EXPECT_LE(pane.minimumSizeHint().width(), screen);
    EXPECT_TRUE(pane.caption()->text().endsWith(QChar(0x2026)))
        << pane.caption()->text().left(40).toStdString();
    EXPECT_EQ(pane.caption()->toolTip(), QStringLiteral("day \u00d7 visits, ") + huge);
    const std::vector<QString> names = pane.legend_names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "visits");
    EXPECT_TRUE(names[1].endsWith(QChar(0x2026))) << names[1].left(40).toStdString();
    bool told = false;
    // The search goes over all the labels of the legend, dots included; one of them has to tell
    // the whole name.
    for (QLabel* label : pane.findChild<QWidget*>("query-chart-legend")->findChildren<QLabel*>())
        told = told || label->toolTip() == huge;
    EXPECT_TRUE(told);
}

// A larger text size cuts the caption again, so that it still fits its third of the screen.
TEST(ChartPane, TheCaptionIsCutAgainForANewTextSize) {
    auto& theme = kit::Theme::global();
    const double before = theme.font_size();
    ChartPane pane;
    const QString huge = huge_name("signups_of_day");
    ASSERT_TRUE(show_daily_named(pane, huge));
    theme.set_fonts(theme.mono_font_family(), before * 2, theme.mono_font_size());
    // The caption may take a third of the screen. It is measured in its new font, as a text cut
    // for the old size would be about twice as wide.
    const int room = pane.screen()->availableGeometry().width() / 3;
    const QLabel* caption = pane.caption();
    EXPECT_LE(QFontMetrics(caption->font()).horizontalAdvance(caption->text()), room);
    EXPECT_TRUE(caption->text().endsWith(QChar(0x2026)));
    theme.set_fonts(theme.mono_font_family(), before, theme.mono_font_size());
}

// A header too narrow for its caption and buttons side by side stands the buttons on a line below
// and, narrower still, cuts the caption with "…": each part shows whole inside the pane, at the
// default text size and a large one.
TEST(ChartPane, ANarrowHeaderStandsItsButtonsBelowTheCaption) {
    auto& theme = kit::Theme::global();
    const double before = theme.font_size();
    struct Case {
        double size;
        int width;
        bool below;
    };
    for (const Case& c :
         {Case{13, 1000, false}, Case{20, 1000, false}, Case{20, 420, true}, Case{13, 300, true}}) {
        const std::string at = std::to_string(int(c.size)) + " px, " + std::to_string(c.width);
        theme.set_fonts(theme.mono_font_family(), c.size, theme.mono_font_size());
        // As in a tab, the pane has only the width it is given.
        QWidget host;
        // A fixed size keeps the pane's own wishes from widening the host, which would hide a
        // header that does not fit.
        host.setFixedSize(c.width, 400);
        ChartPane& pane = pane_filling(host);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        ASSERT_TRUE(pane.show_result(daily()));
        // Moving the buttons to another line can call for a further layout pass, so the events are
        // run several times before anything is measured.
        for (int round = 0; round < 4; ++round) QCoreApplication::processEvents();
        // The parts have different parents; in the host's coordinates they can be compared with
        // each other and with its edges.
        const auto box = [&](const QWidget* part) {
            return QRect(part->mapTo(&host, QPoint(0, 0)), part->size());
        };
        for (QWidget* part : pane.header()->findChildren<QWidget*>()) {
            // Only what the user sees counts: hidden parts and plain containers are passed over.
            if (!part->isVisibleTo(&pane) ||
                !(qobject_cast<QLabel*>(part) || qobject_cast<QToolButton*>(part)))
                continue;
            const std::string name = part->objectName().toStdString() + " at " + at;
            EXPECT_TRUE(host.rect().contains(box(part))) << name;
            // The caption alone may be narrower than it would like, since it can be cut; any other
            // part must have its full width.
            if (part != pane.caption()) {
                EXPECT_GE(part->width(), part->sizeHint().width()) << name;
            }
        }
        const QLabel* caption = pane.caption();
        // An elided label's text() stays whole while shown_text() is what it draws. For a plain
        // label the two are the same.
        const auto* elided = qobject_cast<const kit::ElidedLabel*>(caption);
        const QString shown = elided ? elided->shown_text() : caption->text();
        EXPECT_LE(caption->fontMetrics().horizontalAdvance(shown), caption->contentsRect().width())
            << kit::to_utf8(shown) << " at " << at;
        // At this width there is room for the full caption, so a cut would be needless.
        if (c.width == 1000) {
            EXPECT_EQ(shown, caption->text()) << at;
        }
        const QRect kinds = box(pane.kind_buttons().front());
        // Below means that the buttons start under the caption's bottom edge, not merely lower
        // than its top.
        EXPECT_EQ(kinds.top() > box(caption).bottom(), c.below) << at;
    }
    theme.set_fonts(theme.mono_font_family(), before, theme.mono_font_size());
}

// Wherever the header's line cuts the caption with "…", its tooltip tells it whole; where it
// reads whole, there is no tooltip.
TEST(ChartPane, ACutCaptionTellsItselfWholeInItsTooltip) {
    QWidget host;
    host.resize(1000, 400);
    ChartPane& pane = pane_filling(host);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_TRUE(pane.show_result(daily()));
    const QString whole = QString::fromUtf8("day \u00d7 visits, signups");
    const auto* caption = qobject_cast<const kit::ElidedLabel*>(pane.caption());
    ASSERT_TRUE(caption);
    int cut = 0;
    // 161 widths in steps of 5, on one pane that keeps shrinking, so the tooltip has to follow
    // each change between whole and cut.
    for (int width = 1000; width >= 200; width -= 5) {
        host.resize(width, 400);
        for (int round = 0; round < 4; ++round) QCoreApplication::processEvents();
        const bool whole_shown = caption->shown_text() == whole;
        if (!whole_shown) ++cut;
        // Holds both ways: a cut caption without its tooltip fails, and so does a tooltip left
        // over on a caption that reads whole.
        EXPECT_EQ(kit::to_utf8(caption->toolTip()), whole_shown ? "" : kit::to_utf8(whole))
            << kit::to_utf8(caption->shown_text()) << " at " << width;
    }
    EXPECT_GT(cut, 0) << "no width cut the caption: nothing shown";
}

}  // namespace
}  // namespace velmo::ui::content::chart
