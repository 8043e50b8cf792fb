#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/interface_size.h"
#include "support/qt_application.h"
#include "support/theme_fonts.h"
#include "ui/kit/action_row.h"
#include "ui/kit/baseline_row.h"
#include "ui/kit/card.h"
#include "ui/kit/duration_text.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/fraction_bar.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/kit/themed_label.h"

namespace velmo::ui::kit {
namespace {

TEST(DurationText, KeepsTheTwoLargestUnitsWithoutRounding) {
    struct Case {
        std::uint64_t seconds;
        std::string_view text;
    };
    const Case cases[] = {
        {0, "0s"},         {59, "59s"},      {60, "1m 0s"},     {245, "4m 5s"},
        {3599, "59m 59s"}, {3600, "1h 0m"},  {12300, "3h 25m"}, {86399, "23h 59m"},
        {86400, "1d 0h"},  {90061, "1d 1h"}, {172800, "2d 0h"}, {183600, "2d 3h"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_duration_short(c.seconds), c.text) << c.seconds;
}

TEST(StatCard, SubtitleIsCutWhileTheTitleStaysWhole) {
    QWidget page;
    auto* row = new QHBoxLayout(&page);
    auto* card = stat_card(QStringLiteral("Largest tables"), QString(300, 'w'), new QLabel("body"));
    auto* bare = stat_card(QStringLiteral("Sizes"), std::nullopt, new QLabel("body"));
    row->addWidget(card);
    row->addWidget(bare);
    page.resize(500, 200);
    page.show();
    EXPECT_EQ(bare->subtitle_label(), nullptr);
    ASSERT_NE(card->subtitle_label(), nullptr);
    EXPECT_TRUE(card->subtitle_label()->shown_text().endsWith(QStringLiteral("…")));
    EXPECT_GE(card->title_label()->width(), card->title_label()->sizeHint().width());
}

// The lowest row of `label` holding ink, in `image` of its window.
int lowest_ink(const QImage& image, const QWidget& window, const QLabel& label) {
    const QRect area(label.mapTo(&window, QPoint(0, 0)), label.size());
    const QColor paper = image.pixelColor(area.topLeft());
    for (int y = area.bottom(); y >= area.top(); --y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < qGray(paper.rgb()) - 96) return y;
    return -1;
}

// Capitals sit on the baseline: texts of very different sizes set in one row end on the same
// row of pixels, the gap between them as given and the last taking the width left, also when
// the row is given more height than they need.
TEST(BaselineRow, TextsOfDifferentSizesEndOnOneRowOfPixels) {
    QWidget page;
    auto* line = new QHBoxLayout(&page);
    auto* texts = new BaselineRow(8);
    auto* big = new QLabel(QStringLiteral("HEAD"));
    auto* small = new QLabel(QStringLiteral("LINE"));
    for (const auto& [label, size] : {std::pair{big, 30}, std::pair{small, 10}}) {
        QFont font = label->font();
        font.setPixelSize(size);
        label->setFont(font);
        texts->addWidget(label);
    }
    line->addLayout(texts, 1);
    auto* tall = new QWidget;
    tall->setFixedSize(20, 90);
    line->addWidget(tall);
    page.resize(400, 120);
    page.show();
    const QImage image = page.grab().toImage();
    const int big_ink = lowest_ink(image, page, *big);
    ASSERT_GE(big_ink, 0);
    EXPECT_EQ(lowest_ink(image, page, *small), big_ink);
    EXPECT_EQ(small->x() - (big->x() + big->width()), 8);
    EXPECT_EQ(small->x() + small->width(), tall->x() - line->spacing());
}

TEST(MetricCard, CardsOfARowShareItsWidthEqually) {
    QWidget page;
    auto* row = new QHBoxLayout(&page);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    std::vector<MetricCard*> cards;
    for (const QString& value : {QStringLiteral("15.4"), QString(400, '9'), QStringLiteral("3"),
                                 QStringLiteral("2d 3h")}) {
        cards.push_back(metric_card(QStringLiteral("Label"), value, std::nullopt));
        row->addWidget(cards.back());
    }
    page.resize(800, 200);
    page.show();
    for (auto* card : cards) EXPECT_NEAR(card->width(), 200, 1);
    EXPECT_TRUE(cards[1]->value()->shown_text().endsWith(QStringLiteral("…")));
    EXPECT_EQ(cards[0]->detail(), nullptr);
}

// Cards that keep their values whole, in a row in a scrolling pane as on the Redis overview: they
// share the row equally where every value fits its share; a value wider than its share takes
// what it needs from its neighbours; a row too narrow for every value scrolls. A new value and a
// new text size keep them whole.
TEST(MetricCard, CardsKeepingTheirValuesWholeNeverCutOne) {
    const test::ThemeFontSize sizes;
    sizes.set(13);
    QScrollArea pane;
    pane.setFrameShape(QFrame::NoFrame);
    pane.setWidgetResizable(true);
    pane.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    std::vector<MetricCard*> cards;
    for (const QString& value : {QStringLiteral("3"), QStringLiteral("2.30 MB"),
                                 QStringLiteral("0"), QStringLiteral("1")}) {
        cards.push_back(metric_card(QStringLiteral("Label"), value, QStringLiteral("Detail")));
        cards.back()->keep_value_whole();
        layout->addWidget(cards.back(), 1);
    }
    pane.setWidget(row);
    pane.resize(800, 300);
    pane.show();
    const auto settle = [] {
        for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
    };
    settle();
    // A card's width for its whole value, or for its label's longest word where that is wider:
    // its 1 rem padding and 1 px border around it.
    const auto whole = [](const MetricCard* card) {
        const int label = card->label()->fontMetrics().horizontalAdvance(card->label()->text());
        return std::max(card->value()->sizeHint().width(), label) + 2 * rem_px(1) + 2;
    };
    const auto needed = [&] {
        int sum = 0;
        for (auto* card : cards) sum += whole(card);
        return sum;
    };
    const int wide = whole(cards[1]);
    ASSERT_GT(wide, whole(cards[0]) + 10) << "the memory figure is the wide one";
    const auto expect_whole = [&](const std::string& when) {
        for (auto* card : cards) {
            EXPECT_EQ(card->value()->shown_text().toStdString(),
                      card->value()->full_text().toStdString())
                << when;
            EXPECT_GE(card->value()->width(), card->value()->sizeHint().width()) << when;
        }
    };
    const struct {
        const char* name;
        int width;
        bool equal;
        bool scrolls;
    } cases[] = {
        {"room for equal shares", 4 * wide + 40, true, false},
        {"room for the whole values only", needed() + 30, false, false},
        {"too narrow for every value", needed() / 2, false, true},
    };
    for (const auto& c : cases) {
        pane.resize(c.width, 300);
        settle();
        expect_whole(c.name);
        EXPECT_EQ(pane.horizontalScrollBar()->maximum() > 0, c.scrolls) << c.name;
        if (!c.scrolls) {
            EXPECT_EQ(cards.back()->geometry().right(), pane.viewport()->width() - 1) << c.name;
        }
        if (c.equal) {
            for (auto* card : cards) EXPECT_NEAR(card->width(), cards[0]->width(), 1) << c.name;
        }
    }
    const std::pair<std::string, std::function<void()>> changes[] = {
        {"a longer value", [&] { cards[2]->value()->set_full_text(QStringLiteral("1,234.5")); }},
        {"20 px text", [&] { sizes.set(20); }},
    };
    for (const auto& [when, change] : changes) {
        pane.resize(needed() + 30, 300);
        settle();
        change();
        settle();
        expect_whole(when);
    }
}

// A card keeping a short value whole is as wide as its label's longest word too, at any text
// size: in a row too narrow for them all the row scrolls rather than cut a word of a label.
TEST(MetricCard, ACardKeepingItsValueWholeNeverCutsAWordOfItsLabel) {
    const test::ThemeFontSize sizes;
    QScrollArea pane;
    pane.setWidgetResizable(true);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    std::vector<MetricCard*> cards;
    for (const auto& [label, value] : {std::pair{"Tables", "11"}, {"Connected clients", "3"}}) {
        cards.push_back(
            metric_card(QString::fromLatin1(label), QString::fromLatin1(value), std::nullopt));
        cards.back()->keep_value_whole();
        layout->addWidget(cards.back(), 1);
    }
    pane.setWidget(row);
    pane.show();
    for (const double size : {13.0, 20.0}) {
        sizes.set(size);
        pane.resize(120, 300);
        for (int round = 0; round < 8; ++round) ASSERT_TRUE(test::run_queued_events());
        for (auto* card : cards)
            EXPECT_EQ(test::overflowing_texts(card), std::vector<std::string>{}) << size;
    }
}

// The label is shown whole: a long one wraps and its card grows to hold both lines, as the
// server status cards hold theirs, in rows that wrap.
TEST(MetricCard, ALongLabelWrapsInsteadOfBeingCut) {
    QWidget page;
    auto* flow = new FlowLayout(&page, rem_px(0.75));
    flow->set_fill_lines(true);
    std::vector<MetricCard*> cards;
    for (const QString& label :
         {QStringLiteral("Version"), QStringLiteral("Connections (Current / Available)"),
          QStringLiteral("Host"), QStringLiteral("Uptime")}) {
        cards.push_back(metric_card(label, QStringLiteral("4"), QStringLiteral("Available 996")));
        cards.back()->setMinimumWidth(rem_px(11));
        flow->addWidget(cards.back());
    }
    page.resize(400, 400);
    page.show();
    QLabel* label = cards[1]->label();
    ASSERT_LT(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    EXPECT_TRUE(label->wordWrap());
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_LE(label->geometry().bottom(), cards[1]->value()->geometry().top());
    // Its neighbour in the row is as tall and keeps its texts at the top.
    ASSERT_EQ(cards[0]->y(), cards[1]->y());
    EXPECT_EQ(cards[0]->height(), cards[1]->height());
    EXPECT_EQ(cards[0]->label()->y(), label->y());
}

// A card named with its caller's element id keeps the card's border and background.
TEST(MetricCard, NamedCardKeepsItsBorderAndBackground) {
    const Theme& theme = Theme::global();
    QWidget page;
    auto* row = new QHBoxLayout(&page);
    row->setContentsMargins(10, 10, 10, 10);
    auto* card = metric_card(QStringLiteral("Tables"), QStringLiteral("12"), std::nullopt);
    card->setObjectName(QStringLiteral("overview-stat-0"));
    row->addWidget(card);
    page.resize(300, 140);
    page.show();
    const QImage image = card->grab().toImage();
    const int middle = image.height() / 2;
    EXPECT_EQ(image.pixelColor(0, middle).rgb(), theme.color("border").rgb());
    EXPECT_EQ(image.pixelColor(image.width() - 4, middle).rgb(),
              theme.color("group_box.background").rgb());
}

TEST(FractionBar, FillCoversItsShareOfTheTrack) {
    struct Case {
        float fraction;
        int fill;
    };
    const Case cases[] = {{0.0f, 0}, {0.5f, 100}, {1.0f, 200}};
    FractionBar bar(0);
    bar.resize(200, bar.height());
    for (const auto& c : cases) {
        bar.set_fraction(c.fraction);
        EXPECT_EQ(bar.fill_width(), c.fill) << c.fraction;
    }
}

TEST(ActionRow, LongLabelIsCutAndNeverPushesTheHintOut) {
    ActionRow row(QStringLiteral("overview-action-new-query"),
                  QStringLiteral("icons/square-code.svg"), QString(300, 'q'),
                  QStringLiteral("Ctrl+T"));
    ActionRow bare(QStringLiteral("overview-action-users"), QStringLiteral("icons/users.svg"),
                   QStringLiteral("Users"), std::nullopt);
    row.resize(300, 40);
    row.show();
    EXPECT_EQ(row.objectName(), "overview-action-new-query");
    ASSERT_NE(row.hint(), nullptr);
    EXPECT_TRUE(row.label()->shown_text().endsWith(QStringLiteral("…")));
    EXPECT_LE(row.hint()->geometry().right(), row.width());
    EXPECT_GT(row.hint()->width(), 0);
    EXPECT_EQ(bare.hint(), nullptr);
}

}  // namespace
}  // namespace velmo::ui::kit
