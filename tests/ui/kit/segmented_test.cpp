#include "ui/kit/segmented.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>

#include "lib/i18n.h"
#include "ui/kit/choice_strip.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/windows.h"

namespace velmo::ui::kit {
namespace {

// A caller that owns the chosen value and builds the strip again whenever it changes.
struct Owner {
    int current = 0;
    std::vector<int> calls;
    SegmentedStrip strip;

    void build(std::vector<SegmentOption<int>> options, bool compact = false) {
        strip.build<int>(
            QStringLiteral("details-mode"), options, current,
            [this, options](const int& value) {
                calls.push_back(value);
                current = value;
                build(options);
            },
            compact);
    }
};

std::vector<SegmentOption<int>> plain(std::initializer_list<int> values) {
    std::vector<SegmentOption<int>> options;
    for (int v : values)
        options.push_back({QString::number(v), std::nullopt, std::nullopt, std::nullopt, v});
    return options;
}

void click(SegmentButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

TEST(Segmented, ClickingAnotherOptionCallsTheHandlerOnceAndTheStripFollows) {
    Owner owner;
    owner.build(plain({0, 1, 2}));
    owner.strip.resize(300, 30);
    owner.strip.show();
    ASSERT_EQ(owner.strip.count(), 3);
    EXPECT_EQ(owner.strip.segment(1)->objectName(), "details-mode-1");
    click(owner.strip.segment(2));
    EXPECT_EQ(owner.calls, std::vector<int>{2});
    EXPECT_TRUE(owner.strip.segment(2)->spec().chosen);
    EXPECT_FALSE(owner.strip.segment(0)->spec().chosen);
    // The chosen option calls nothing.
    click(owner.strip.segment(2));
    EXPECT_EQ(owner.calls.size(), 1u);
}

TEST(Segmented, ChoiceFollowsValuesNotPositions) {
    struct Case {
        std::vector<int> values;
        int current;
        std::vector<bool> chosen;
        std::vector<bool> calls_on_click;
    };
    const Case cases[] = {
        {{0, 1, 2}, 7, {false, false, false}, {true, true, true}},  // no option holds it
        {{1, 1, 2}, 1, {true, true, false}, {false, false, true}},  // two options share the value
        {{}, 0, {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<int> calls;
        std::vector<SegmentOption<int>> options;
        for (int v : c.values) options.push_back({QString::number(v), {}, {}, {}, v});
        SegmentedStrip strip;
        strip.build<int>(
            QStringLiteral("s"), options, c.current, [&](const int& v) { calls.push_back(v); },
            false);
        strip.resize(300, 30);
        strip.show();
        ASSERT_EQ(strip.count(), static_cast<int>(c.values.size()));
        for (int i = 0; i < strip.count(); ++i) {
            EXPECT_EQ(strip.segment(i)->spec().chosen, c.chosen[i]) << i;
            const auto before = calls.size();
            click(strip.segment(i));
            EXPECT_EQ(calls.size() > before, c.calls_on_click[i]) << i;
        }
    }
}

TEST(Segmented, DisabledOptionShowsItsReasonAndTakesNoClick) {
    std::vector<int> calls;
    std::vector<SegmentOption<int>> options = {
        {QStringLiteral("Off"), std::nullopt, std::nullopt, std::nullopt, 0},
        {QStringLiteral("Auto"), QStringLiteral("Only with writes allowed"), std::nullopt,
         std::nullopt, 3},
        {QStringLiteral("Skip"), QString(), std::nullopt, std::nullopt, 1},
    };
    SegmentedStrip strip;
    strip.build<int>(
        QStringLiteral("ai"), options, 3, [&](const int& v) { calls.push_back(v); }, true);
    strip.show();
    strip.adjustSize();
    // Disabled yet chosen: raised, but with muted text.
    const SegmentLook chosen = strip.segment(1)->look();
    EXPECT_TRUE(chosen.shadow);
    EXPECT_EQ(chosen.font_weight, 500);
    EXPECT_EQ(chosen.text, Theme::global().color("muted.foreground"));
    EXPECT_EQ(strip.segment(1)->toolTip(), "Only with writes allowed");
    EXPECT_FALSE(chosen.clickable);
    EXPECT_FALSE(strip.segment(2)->look().clickable);
    click(strip.segment(2));
    EXPECT_TRUE(calls.empty());
    click(strip.segment(0));
    EXPECT_EQ(calls, std::vector<int>{0});
    EXPECT_TRUE(strip.compact());
}

TEST(Segmented, AccentAndIconApplyOnlyToTheChosenOption) {
    const QColor accent = QColor("#d97706");
    SegmentSpec spec{QStringLiteral("Approve writes"), std::nullopt, accent,
                     QStringLiteral("icons/shield-check.svg"), true};
    const SegmentLook chosen = segment_look(spec);
    EXPECT_EQ(chosen.text, accent);
    EXPECT_EQ(chosen.background, with_opacity(accent, 0.12));
    EXPECT_TRUE(chosen.shows_icon);
    spec.chosen = false;
    const SegmentLook other = segment_look(spec);
    EXPECT_EQ(other.text, Theme::global().color("muted.foreground"));
    EXPECT_FALSE(other.background.has_value());
    EXPECT_FALSE(other.shows_icon);
    EXPECT_FALSE(other.shadow);
    EXPECT_TRUE(other.hover_strong);
}

// The shadow lies outside the option: inside, a see-through accent background shows the strip
// through it and nothing darker.
TEST(Segmented, AnAccentBackgroundIsNotDarkenedByTheShadow) {
    const QColor accent = QColor("#d97706");
    SegmentedStrip strip;
    strip.build<int>(
        QStringLiteral("ai"),
        {{QStringLiteral("Off"), std::nullopt, std::nullopt, std::nullopt, 0},
         {QStringLiteral("Approve writes"), std::nullopt, accent, std::nullopt, 2}},
        2, [](const int&) {}, false);
    strip.resize(400, strip.sizeHint().height());
    strip.show();
    QApplication::processEvents();
    const QImage image = strip.grab().toImage();
    const QRect chosen = strip.segment(1)->geometry();
    const QColor under = Theme::global().color("tab_bar.segmented.background");
    const auto blend = [&](int a, int b) { return qRound(a * 0.12 + b * 0.88); };
    const QColor expected(blend(accent.red(), under.red()), blend(accent.green(), under.green()),
                          blend(accent.blue(), under.blue()));
    // Beside the label, clear of the rounded corners.
    const QColor pixel = image.pixelColor(chosen.left() + 8, chosen.center().y());
    EXPECT_LE(std::abs(pixel.red() - expected.red()) + std::abs(pixel.green() - expected.green()) +
                  std::abs(pixel.blue() - expected.blue()),
              6)
        << pixel.name().toStdString() << " " << expected.name().toStdString();
}

TEST(Segmented, ChosenBackgroundAndShadowFollowTheMode) {
    const bool was_dark = Theme::global().is_dark();
    const SegmentSpec spec{QStringLiteral("Fields"), std::nullopt, std::nullopt, std::nullopt,
                           true};
    for (bool dark : {false, true}) {
        Theme::global().set_dark(dark);
        const SegmentLook look = segment_look(spec);
        EXPECT_EQ(look.background,
                  Theme::global().color(dark ? "secondary.hover.background" : "background"));
        EXPECT_DOUBLE_EQ(look.shadow_alpha, dark ? 0.4 : 0.15);
        EXPECT_EQ(look.text, Theme::global().color("foreground"));
    }
    Theme::global().set_dark(was_dark);
}

TEST(Segmented, PairsShareTheWidthEqually) {
    auto* strip = segmented<int>(QStringLiteral("left-tabs"),
                                 {{0, QStringLiteral("Objects")},
                                  {1, QStringLiteral("A much longer label")},
                                  {2, QStringLiteral("History")}},
                                 0, [](const int&) {});
    strip->resize(306, 30);
    strip->show();
    EXPECT_FALSE(strip->compact());
    EXPECT_NEAR(strip->segment(0)->width(), strip->segment(1)->width(), 1);
    EXPECT_NEAR(strip->segment(1)->width(), strip->segment(2)->width(), 1);
    delete strip;
}

TEST(ChoiceStrip, PositionsAreTheValuesAndLabelsFollowTheLanguage) {
    std::vector<std::size_t> calls;
    ChoiceStrip strip(QStringLiteral("redis-detail-view"),
                      {"redis.value_view.text", "JSON", "redis.value_view.hex"},
                      [&](std::size_t i) { calls.push_back(i); });
    strip.resize(300, 30);
    strip.show();
    ASSERT_EQ(strip.count(), 3) << "built at once, before the owner's first render";
    EXPECT_EQ(strip.segment(1)->objectName(), "redis-detail-view-1");
    EXPECT_EQ(strip.segment(1)->spec().label, "JSON") << "no text key: shown as written";
    EXPECT_TRUE(strip.segment(0)->spec().chosen);
    click(strip.segment(2));
    EXPECT_EQ(calls, std::vector<std::size_t>{2});
    EXPECT_TRUE(strip.segment(0)->spec().chosen) << "the owner decides; nothing moved yet";
    strip.show_choice(2);
    EXPECT_TRUE(strip.segment(2)->spec().chosen);
    click(strip.segment(2));
    EXPECT_EQ(calls.size(), 1u) << "the chosen option calls nothing";

    lib::i18n::set_locale("zh-CN");
    announce_language_change();
    EXPECT_EQ(strip.segment(0)->spec().label, tr("redis.value_view.text"));
    EXPECT_NE(strip.segment(0)->spec().label, "Text");
    EXPECT_TRUE(strip.segment(2)->spec().chosen) << "a new language keeps the choice";
    lib::i18n::set_locale("en");
    announce_language_change();
    EXPECT_EQ(strip.segment(0)->spec().label, "Text");
}

TEST(ChoiceStrip, BesideOtherControlsEveryLabelKeepsItsRoom) {
    QWidget toolbar;
    auto* row = new QHBoxLayout(&toolbar);
    row->addWidget(new QLineEdit(&toolbar), 1);
    auto* strip = new ChoiceStrip(
        QStringLiteral("redis-zset-order"), {"redis.key_tab.score_asc", "redis.key_tab.score_desc"},
        [](std::size_t) {}, &toolbar);
    row->addWidget(strip);
    row->addStretch(1);
    toolbar.resize(400, 40);
    toolbar.show();
    QApplication::processEvents();
    for (int i = 0; i < strip->count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(strip->segment(i)->width(), strip->segment(i)->sizeHint().width());
    }
    EXPECT_EQ(strip->segment(0)->width(), strip->segment(1)->width()) << "shared equally";
}

}  // namespace
}  // namespace velmo::ui::kit

namespace velmo::ui::kit {
namespace {

// The first column of a segment's drawing that holds text: a pixel far from the segment's corner.
int first_ink_column(SegmentButton* segment) {
    const QImage image = segment->grab().toImage();
    const QColor corner = image.pixelColor(0, 0);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (std::abs(image.pixelColor(x, y).lightness() - corner.lightness()) > 80) return x;
    return image.width();
}

// A label wider than its segment starts at the segment's padding and is cut at its end, never at
// its start ("ert or u…" for "Insert or update").
TEST(Segmented, ALabelTooWideForItsSegmentShowsItsStart) {
    Owner owner;
    std::vector<SegmentOption<int>> options;
    int value = 0;
    for (const char* label : {"Fail", "Skip", "Insert or update", "Replace"})
        options.push_back(
            {QString::fromLatin1(label), std::nullopt, std::nullopt, std::nullopt, value++});
    owner.build(options);
    owner.strip.resize(220, owner.strip.sizeHint().height());
    owner.strip.show();
    QApplication::processEvents();
    SegmentButton* narrow = owner.strip.segment(2);
    ASSERT_LT(narrow->width(), narrow->sizeHint().width());
    EXPECT_GE(first_ink_column(narrow), rem_px(0.25));
}

}  // namespace
}  // namespace velmo::ui::kit
