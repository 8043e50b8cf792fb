/*
 * Checks a strip of options of which one value is chosen, from the look of a single option to the
 * way clicks, keys and accessibility actions move the choice. The strip only reports a wish to
 * change: Owner's handler stores the new value and builds the strip again, and that second build
 * is what shows the new choice. Where a handler merely records the call, the old choice stays.
 * KeyedDialog serves the keyboard tests, which need an active window before focus means anything.
 * Theme and language are shared by the whole process, so tests that switch them set them back at
 * the end.
 */
#include "ui/kit/segmented.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <cstdlib>

#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/kit/choice_strip.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/windows.h"

namespace velmo::ui::kit {
namespace {

// A caller that owns the chosen value and builds the strip again whenever it changes.
struct Owner {
    // Read at each build, so a test that wants another starting choice sets it before the first
    // one.
    int current = 0;
    std::vector<int> calls;
    SegmentedStrip strip;

    // Options come by value, so each build has its own copy even when the argument is the list
    // captured by the handler now running. The handler also captures this, so an Owner must stay
    // at one address while its strip can still call back.
    void build(std::vector<SegmentOption<int>> options, bool compact = false) {
        strip.build<int>(
            QStringLiteral("details-mode"), options, current,
            [this, options](const int& value) {
                // The value is stored before the strip is built, because build() reads current to
                // mark the chosen option. In the reverse order the strip would go on showing the
                // previous choice.
                calls.push_back(value);
                current = value;
                build(options);
            },
            compact);
    }
};

// Each label is its value in digits, and the empty fields leave the option enabled and without an
// accent.
std::vector<SegmentOption<int>> plain(std::initializer_list<int> values) {
    std::vector<SegmentOption<int>> options;
    for (int v : values)
        options.push_back({QString::number(v), std::nullopt, std::nullopt, std::nullopt, v});
    return options;
}

// The click lands at the centre in the segment's own coordinates, so the segment needs a real size
// first. That is why the tests resize or adjust the strip and show it.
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
        // The two bool lists run parallel to values and must have its length, since the loop below
        // reads all three by position.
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
        // This handler does not build the strip again, so the choice stays at c.current and each
        // click in the loop meets the same state. With Owner, the first click that called the
        // handler would change what the later ones should do.
        strip.build<int>(
            QStringLiteral("s"), options, c.current, [&](const int& v) { calls.push_back(v); },
            false);
        strip.resize(300, 30);
        strip.show();
        ASSERT_EQ(strip.count(), static_cast<int>(c.values.size()));
        for (int i = 0; i < strip.count(); ++i) {
            EXPECT_EQ(strip.segment(i)->spec().chosen, c.chosen[i]) << i;
            // The count is compared around each single click, so a missing call on one option
            // cannot be hidden by a call on another.
            const auto before = calls.size();
            click(strip.segment(i));
            EXPECT_EQ(calls.size() > before, c.calls_on_click[i]) << i;
        }
    }
}

TEST(Segmented, DisabledOptionShowsItsReasonAndTakesNoClick) {
    std::vector<int> calls;
    // The second field disables an option whenever it holds a value, even an empty one: "Skip" has
    // QString() instead of nullopt and takes no click, though it has no reason to show.
    std::vector<SegmentOption<int>> options = {
        {QStringLiteral("Off"), std::nullopt, std::nullopt, std::nullopt, 0},
        {QStringLiteral("Auto"), QStringLiteral("Only with writes allowed"), std::nullopt,
         std::nullopt, 3},
        {QStringLiteral("Skip"), QString(), std::nullopt, std::nullopt, 1},
    };
    SegmentedStrip strip;
    // The 3 is a value, not a position. It belongs to "Auto", which is segment 1, so a disabled
    // option starts out chosen.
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
    // The look is computed from the spec and the global theme alone, so no widget has to be built
    // or shown.
    const SegmentLook chosen = segment_look(spec);
    EXPECT_EQ(chosen.text, accent);
    EXPECT_EQ(chosen.background, with_opacity(accent, 0.12));
    EXPECT_TRUE(chosen.shows_icon);
    // Only this flag changes. The accent and the icon are still in the spec, so their absence from
    // the second look comes from the option not being chosen.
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
    // The whole strip is grabbed, since the see-through background needs the strip's own colour
    // beneath it. Widget coordinates serve as image coordinates below, which holds at a device
    // pixel ratio of 1.
    const QImage image = strip.grab().toImage();
    const QRect chosen = strip.segment(1)->geometry();
    const QColor under = Theme::global().color("tab_bar.segmented.background");
    // Mixes one colour channel at the 12 percent opacity of a chosen accent. An accent red of 217
    // over a strip red of 240 gives 26.04 + 211.2, rounded to 237.
    const auto blend = [&](int a, int b) { return qRound(a * 0.12 + b * 0.88); };
    const QColor expected(blend(accent.red(), under.red()), blend(accent.green(), under.green()),
                          blend(accent.blue(), under.blue()));
    // Beside the label, clear of the rounded corners.
    const QColor pixel = image.pixelColor(chosen.left() + 8, chosen.center().y());
    // The three channel differences are added up, and a total of 6 leaves about two steps a
    // channel for rounding while painting.
    EXPECT_LE(std::abs(pixel.red() - expected.red()) + std::abs(pixel.green() - expected.green()) +
                  std::abs(pixel.blue() - expected.blue()),
              6)
        << pixel.name().toStdString() << " " << expected.name().toStdString();
}

TEST(Segmented, ChosenBackgroundAndShadowFollowTheMode) {
    // The theme is global, so its mode is kept here and restored at the end. The checks between
    // are EXPECTs, which do not leave the test early, so a failed one still reaches the restoring
    // line.
    const bool was_dark = Theme::global().is_dark();
    const SegmentSpec spec{QStringLiteral("Fields"), std::nullopt, std::nullopt, std::nullopt,
                           true};
    for (bool dark : {false, true}) {
        // The mode must be set before segment_look() runs, because the look holds colours already
        // resolved from the theme.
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
    // These pairs give the value first and the label second, the other way round from
    // SegmentOption. The strip is made without a parent, so the test deletes it itself.
    auto* strip = segmented<int>(QStringLiteral("left-tabs"),
                                 {{0, QStringLiteral("Objects")},
                                  {1, QStringLiteral("A much longer label")},
                                  {2, QStringLiteral("History")}},
                                 0, [](const int&) {});
    strip->resize(306, 30);
    strip->show();
    EXPECT_FALSE(strip->compact());
    // One pixel of difference is allowed because a width need not divide evenly among three
    // segments.
    EXPECT_NEAR(strip->segment(0)->width(), strip->segment(1)->width(), 1);
    EXPECT_NEAR(strip->segment(1)->width(), strip->segment(2)->width(), 1);
    delete strip;
}

TEST(ChoiceStrip, PositionsAreTheValuesAndLabelsFollowTheLanguage) {
    std::vector<std::size_t> calls;
    // The handler gets a position, and position 0 is chosen from the start. An entry that is a
    // text key is shown translated, while "JSON" is no key and appears unchanged.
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
    // The click only reported position 2. The choice moves here, when the owner tells the strip to
    // show it.
    strip.show_choice(2);
    EXPECT_TRUE(strip.segment(2)->spec().chosen);
    click(strip.segment(2));
    EXPECT_EQ(calls.size(), 1u) << "the chosen option calls nothing";

    lib::i18n::set_locale("zh-CN");
    // Labels are checked only after the announcement, which follows set_locale() so that widgets
    // fetching their texts again already get the new language.
    announce_language_change();
    EXPECT_EQ(strip.segment(0)->spec().label, tr("redis.value_view.text"));
    // Without this check, a lookup that still returned the English text would satisfy the
    // comparison above, as both sides would be equal.
    EXPECT_NE(strip.segment(0)->spec().label, "Text");
    EXPECT_TRUE(strip.segment(2)->spec().chosen) << "a new language keeps the choice";
    // The locale is global too, so English is set again for the tests that run later.
    lib::i18n::set_locale("en");
    announce_language_change();
    EXPECT_EQ(strip.segment(0)->spec().label, "Text");
}

TEST(ChoiceStrip, BesideOtherControlsEveryLabelKeepsItsRoom) {
    QWidget toolbar;
    auto* row = new QHBoxLayout(&toolbar);
    // The field and the trailing stretch both have stretch factor 1 and claim the spare width, so
    // the strip keeps room for its labels only through the size it asks for itself.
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
    // Columns are scanned from left to right and each from top to bottom, so the first hit is the
    // leftmost one. The lightness scale runs from 0 to 255, and a gap above 80 passes over faint
    // shading.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (std::abs(image.pixelColor(x, y).lightness() - corner.lightness()) > 80) return x;
    // With no pixel that different, the result is the image width, one past the last column.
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
    // Four segments share 220 pixels, at most 55 each on average, which is too little for "Insert
    // or update". The ASSERT_LT below confirms that the label really is cut before its position is
    // judged.
    owner.strip.resize(220, owner.strip.sizeHint().height());
    owner.strip.show();
    QApplication::processEvents();
    SegmentButton* narrow = owner.strip.segment(2);
    ASSERT_LT(narrow->width(), narrow->sizeHint().width());
    // A centred label that is too wide would spill over both edges and leave ink in the first
    // columns. Starting at the padding keeps those columns empty.
    EXPECT_GE(first_ink_column(narrow), rem_px(0.25));
}

// The keyboard's ring lies along a segment's top edge, over its own drawing.
bool ringed(SegmentButton* segment) {
    // The colour is compared exactly, at the middle of row 1, so a blended or partly covered ring
    // counts as no ring.
    const QImage image = segment->grab().toImage();
    return image.pixelColor(image.width() / 2, 1) == Theme::global().color("ring");
}

// A dialog with a button on each side of a strip of four options, the third disabled.
struct KeyedDialog {
    QDialog dialog;
    QPushButton* before = new QPushButton(QStringLiteral("before"), &dialog);
    Owner* owner = nullptr;
    QPushButton* after = nullptr;
    int accepted = 0;

    // The strip is only borrowed from the Owner, which must outlive this object. The tests
    // therefore declare the Owner first.
    explicit KeyedDialog(Owner* o) : owner(o) {
        auto* column = new QVBoxLayout(&dialog);
        column->addWidget(before);
        owner->strip.setParent(&dialog);
        column->addWidget(&owner->strip);
        after = new QPushButton(QStringLiteral("OK"), &dialog);
        column->addWidget(after);
        // QDialog clicks its default button when Return reaches the dialog unhandled. The counter
        // thus shows that the strip let the key through, and the dialog stays open because the
        // click is not connected to accept().
        after->setDefault(true);
        QObject::connect(after, &QPushButton::clicked, &dialog, [this] { ++accepted; });
        // Must come before build(), which then marks "One" as chosen.
        owner->current = 1;
        owner->build({{QStringLiteral("Zero"), {}, {}, {}, 0},
                      {QStringLiteral("One"), {}, {}, {}, 1},
                      {QStringLiteral("Two"), QStringLiteral("Not here"), {}, {}, 2},
                      {QStringLiteral("Three"), {}, {}, {}, 3}});
        dialog.resize(400, 160);
        dialog.show();
        dialog.activateWindow();
    }
    // The strip is a member of Owner, not a heap object. This body runs before the dialog member
    // is destroyed, so the strip is no longer a child by then and the dialog does not try to
    // delete it.
    ~KeyedDialog() { owner->strip.setParent(nullptr); }
    // Uses the chosen value as a position, which holds while the options are the constructor's,
    // with values 0 to 3 in order. After a build with values 0 and 3 alone, value 3 would be at
    // position 1.
    SegmentButton* chosen() const { return owner->strip.segment(owner->current); }
    // Tab from the button before the strip, once the dialog has the keys.
    bool tab_in() {
        // Without an active window QApplication::focusWidget() is null, so the focus checks would
        // say nothing about the strip.
        if (!QTest::qWaitForWindowActive(&dialog)) return false;
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        return true;
    }
};

// The strip is one Tab stop, entered on its chosen option; the arrows, Home and End move the choice
// past the disabled option and round the ends, and the keys follow the choice.
TEST(Segmented, TheKeyboardReachesTheStripOnceAndMovesItsChoice) {
    Owner owner;
    KeyedDialog keyed(&owner);
    ASSERT_TRUE(keyed.tab_in());
    ASSERT_EQ(QApplication::focusWidget(), owner.strip.segment(1));
    EXPECT_TRUE(ringed(owner.strip.segment(1)));
    QTest::keyClick(owner.strip.segment(1), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), keyed.after);
    QTest::keyClick(keyed.after, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), owner.strip.segment(1));

    // Each step starts where the one before ended, beginning at option 1. Up acts like Left and
    // Down like Right: from 3, Up skips the disabled 2 and reaches 1, and Down goes back to 3.
    const struct {
        Qt::Key key;
        int chosen;
    } steps[] = {
        {Qt::Key_Right, 3},  // past the disabled option
        {Qt::Key_Right, 0},  // round the end
        {Qt::Key_Left, 3},  {Qt::Key_Up, 1}, {Qt::Key_Down, 3}, {Qt::Key_Home, 0}, {Qt::Key_End, 3},
    };
    for (const auto& step : steps) {
        // The key goes to whatever has the focus, not to a fixed segment. Every step builds the
        // strip again through Owner, so the next one works only if the focus has reached the new
        // choice.
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(owner.current, step.chosen) << step.key;
        EXPECT_EQ(QApplication::focusWidget(), owner.strip.segment(step.chosen)) << step.key;
        EXPECT_TRUE(ringed(owner.strip.segment(step.chosen))) << step.key;
    }
    EXPECT_EQ(owner.calls, (std::vector<int>{3, 0, 3, 1, 3, 0, 3}));
    // Space on the chosen option chooses nothing new; Enter there runs the default button.
    QTest::keyClick(keyed.chosen(), Qt::Key_Space);
    EXPECT_EQ(owner.calls.size(), 7U);
    QTest::keyClick(keyed.chosen(), Qt::Key_Return);
    EXPECT_EQ(keyed.accepted, 1);
    EXPECT_EQ(owner.calls.size(), 7U);
    // Keys with a modifier are the window's.
    QTest::keyClick(keyed.chosen(), Qt::Key_Left, Qt::ControlModifier);
    // A plain Left from 3 would skip 2 and choose 1, so a value still at 3 shows that the strip
    // did not take the key.
    EXPECT_EQ(owner.current, 3);
    // Tab leaves from any option.
    QTest::keyClick(keyed.chosen(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), keyed.after);
}

// With its chosen option disabled, or none chosen, Tab stops at the first enabled option and
// Space or Enter chooses it; a strip with nothing enabled is passed over.
TEST(Segmented, TabStopsAtTheFirstEnabledOptionWhenTheChosenOneCannotBeChosen) {
    struct Case {
        int current;
        std::vector<bool> enabled;
        // The position where Tab should stop, or -1 for a strip with nothing enabled.
        int stop;
        Qt::Key key;
    };
    // In the first case option 1 is chosen but disabled, and so is 0, which leaves 2. In the
    // second no option holds 7 and 0 is disabled, so Tab stops at 1.
    const Case cases[] = {
        {1, {false, false, true}, 2, Qt::Key_Space},
        {7, {false, true, true}, 1, Qt::Key_Return},
        {0, {false, false}, -1, Qt::Key_Space},
    };
    for (const auto& c : cases) {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* before = new QPushButton(QStringLiteral("before"), &window);
        column->addWidget(before);
        Owner owner;
        owner.current = c.current;
        owner.strip.setParent(&window);
        column->addWidget(&owner.strip);
        std::vector<SegmentOption<int>> options;
        for (std::size_t i = 0; i < c.enabled.size(); ++i)
            options.push_back({QString::number(i),
                               c.enabled[i] ? std::nullopt : std::optional(QStringLiteral("no")),
                               {},
                               {},
                               static_cast<int>(i)});
        owner.build(options);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        EXPECT_EQ(owner.strip.tab_stop(), c.stop);
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        if (c.stop < 0) {
            // The button is the only other thing that takes focus in this window, so passing over
            // the strip leads round to it again.
            EXPECT_EQ(QApplication::focusWidget(), before);
        } else {
            ASSERT_EQ(QApplication::focusWidget(), owner.strip.segment(c.stop));
            // Return chooses here because the stop is not the chosen option. On a chosen one it is
            // left to the dialog's default button.
            QTest::keyClick(owner.strip.segment(c.stop), c.key);
            EXPECT_EQ(owner.calls, std::vector<int>{c.stop});
            EXPECT_EQ(QApplication::focusWidget(), owner.strip.segment(c.stop));
        }
        owner.strip.setParent(nullptr);
    }
}

// A click moves the choice without a ring, also where the keys were in the strip before.
TEST(Segmented, AClickedChoiceShowsNoRing) {
    Owner owner;
    KeyedDialog keyed(&owner);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&keyed.dialog));
    // Focus is compared with wherever activation left it, so the test does not depend on which
    // widget that is.
    QWidget* focus = QApplication::focusWidget();
    click(owner.strip.segment(3));
    EXPECT_EQ(QApplication::focusWidget(), focus);
    keyed.before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(keyed.before, Qt::Key_Tab);
    ASSERT_TRUE(ringed(owner.strip.segment(3)));
    // The ring was just seen on segment 3, so the strip has the keys when this click comes. The
    // newly chosen segment must still show none.
    click(owner.strip.segment(0));
    EXPECT_EQ(owner.current, 0);
    EXPECT_FALSE(ringed(owner.strip.segment(0)));
}

// A strip built again for some other reason, after the user has moved on, leaves the keys where
// the user put them.
TEST(Segmented, AStripBuiltAgainLaterTakesNoKeysTheUserMovedOn) {
    Owner owner;
    KeyedDialog keyed(&owner);
    ASSERT_TRUE(keyed.tab_in());
    // Right moves the choice from 1 to 3 and the focus with it. That handover must be over once
    // Tab leaves, and neither the later build nor hiding and showing the strip may repeat it.
    QTest::keyClick(keyed.chosen(), Qt::Key_Right);
    QTest::keyClick(keyed.chosen(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), keyed.after);
    owner.build(
        {{QStringLiteral("Zero"), {}, {}, {}, 0}, {QStringLiteral("Three"), {}, {}, {}, 3}});
    owner.strip.hide();
    owner.strip.show();
    EXPECT_EQ(QApplication::focusWidget(), keyed.after);
}

// Each option reads as a radio button: its label, whether it is chosen, why it cannot be, and a
// press that chooses it.
TEST(Segmented, EachOptionIsAnAccessibleRadioButton) {
    Owner owner;
    KeyedDialog keyed(&owner);
    const struct {
        int index;
        const char* name;
        bool checked;
        bool disabled;
        const char* description;
    } expected[] = {
        {0, "Zero", false, false, ""},
        {1, "One", true, false, ""},
        {2, "Two", false, true, "Not here"},
        {3, "Three", false, false, ""},
    };
    for (const auto& e : expected) {
        // Qt keeps these interfaces in its own cache and owns them, so the test must not delete
        // the pointer.
        QAccessibleInterface* face =
            QAccessible::queryAccessibleInterface(owner.strip.segment(e.index));
        ASSERT_NE(face, nullptr) << e.index;
        EXPECT_EQ(face->role(), QAccessible::RadioButton) << e.index;
        EXPECT_EQ(face->text(QAccessible::Name), e.name);
        EXPECT_EQ(face->text(QAccessible::Description), e.description);
        EXPECT_TRUE(face->state().checkable) << e.index;
        EXPECT_EQ(face->state().checked, e.checked) << e.index;
        EXPECT_EQ(face->state().disabled, e.disabled) << e.index;
        auto* action = face->actionInterface();
        ASSERT_NE(action, nullptr);
        // A disabled option does not offer the press action at all, so assistive tools are not
        // shown something that would do nothing.
        EXPECT_EQ(action->actionNames().contains(QAccessibleActionInterface::pressAction()),
                  !e.disabled)
            << e.index;
    }
    // The press runs the same handler as a click, and Owner builds the strip again during it. The
    // segment and its interface are therefore looked up afresh for each later check.
    QAccessible::queryAccessibleInterface(owner.strip.segment(3))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(owner.calls, std::vector<int>{3});
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(owner.strip.segment(3))->state().checked);
    // The action is called although the option does not list it, and the calls must stay at the
    // single 3 from before.
    QAccessible::queryAccessibleInterface(owner.strip.segment(2))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(owner.calls, std::vector<int>{3});
}

}  // namespace
}  // namespace velmo::ui::kit
