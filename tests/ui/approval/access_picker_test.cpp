/*
 * Checks the choice of the AI access level and how a connection's write protection limits it,
 * first in the plain functions and then in the LevelPicker widget. show_state gives the picker the
 * chosen level and the protection; a click on an admitted level that is not yet chosen reports
 * through the callback, and automatic writes ask in a dialog first. The fixture records each
 * reported level in chosen, so the tests can tell a click that was accepted from one that was
 * ignored. The drawing is checked by grabbing the strip and measuring its pixels.
 */
#include "ui/approval/access_picker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <cstdlib>

#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::approval {
namespace {

TEST(AccessLevels, TheWriteProtectionCapsAndExplains) {
    using P = WriteProtection;
    using A = AiAccess;
    struct Case {
        A level;
        P protection;
        A effective;
    };
    // The effective level is the lower of the chosen one and the protection's cap: none for Off,
    // ProposeWrites for Dangerous and Confirm, ReadOnly for ReadOnly. A cap never raises a level,
    // so Off stays Off.
    const Case cases[] = {
        {A::AutoWrites, P::Off, A::AutoWrites},
        {A::AutoWrites, P::Dangerous, A::ProposeWrites},
        {A::AutoWrites, P::Confirm, A::ProposeWrites},
        {A::AutoWrites, P::ReadOnly, A::ReadOnly},
        {A::ProposeWrites, P::ReadOnly, A::ReadOnly},
        {A::ReadOnly, P::ReadOnly, A::ReadOnly},
        {A::Off, P::ReadOnly, A::Off},
    };
    for (const auto& c : cases) EXPECT_EQ(effective_level(c.level, c.protection), c.effective);

    for (const auto& choice : ai_access_choices(P::Off)) EXPECT_FALSE(choice.reason);
    // The choices come in the order Off, ReadOnly, ProposeWrites, AutoWrites, and the indices here
    // and in click() rely on it. A choice without a reason is enabled.
    const auto read_only = ai_access_choices(P::ReadOnly);
    ASSERT_EQ(read_only.size(), 4u);
    EXPECT_FALSE(read_only[0].reason);
    EXPECT_FALSE(read_only[1].reason);
    EXPECT_EQ(read_only[2].reason, "The connection is read-only, so changes cannot be proposed.");
    EXPECT_EQ(read_only[3].reason,
              "Only available when write protection is set to \"Allow writes\".");
    EXPECT_FALSE(read_only[0].accent);
    // The accent stays on the choice even though the protection disables it here.
    EXPECT_TRUE(read_only[3].accent);

    EXPECT_EQ(clamp_note(A::AutoWrites, P::Confirm),
              "Write protection limits this to \"Approve writes\".");
    EXPECT_EQ(clamp_note(A::ProposeWrites, P::ReadOnly),
              "Write protection limits this to \"Read only\".");
    // A note appears only where the protection really lowers the level.
    EXPECT_FALSE(clamp_note(A::Off, P::ReadOnly));
    EXPECT_FALSE(clamp_note(A::AutoWrites, P::Off));
}

// Shows a picker in a real window, as the clicks and the grabbed image need a laid-out widget.
class PickerTest : public ::testing::Test {
  protected:
    PickerTest() {
        window.resize(700, 300);
        // The callback only records the level; the tests move the picker to another state
        // themselves through show_state. The window is the parent and owns the picker.
        picker = new LevelPicker(
            QStringLiteral("ai-access"), [this](AiAccess level) { chosen.push_back(level); },
            &window);
        // The levels share the width the picker is given, as in the connection form.
        picker->resize(600, picker->sizeHint().height());
        window.show();
    }
    ~PickerTest() override {
        // The destructor's body runs while the members are alive. Without it leftover dialogs
        // would go with the window, which is destroyed after chosen.
        for (auto* dialog : window.findChildren<kit::Dialog*>()) delete dialog;
    }
    // The note is found by its object name, which is the picker's id followed by "-clamp".
    QLabel* note() { return window.findChild<QLabel*>(QStringLiteral("ai-access-clamp")); }
    void click(int index) { QTest::mouseClick(picker->strip()->segment(index), Qt::LeftButton); }
    // Returns the last dialog among the window's children, as an earlier one may still be there
    // while it closes, or null if none was opened.
    kit::Dialog* confirmation() {
        const auto dialogs = window.findChildren<kit::Dialog*>();
        return dialogs.isEmpty() ? nullptr : dialogs.back();
    }

    QWidget window;
    LevelPicker* picker = nullptr;
    std::vector<AiAccess> chosen;
};

TEST_F(PickerTest, ACappedLevelStaysChosenWithItsNoteAndDisabledChoicesDoNothing) {
    picker->show_state(AiAccess::AutoWrites, WriteProtection::Confirm);
    EXPECT_EQ(window.findChild<kit::SegmentedStrip*>(QStringLiteral("ai-access-level")),
              picker->strip());
    EXPECT_TRUE(picker->strip()->segment(3)->spec().chosen);
    // The segment is chosen and disabled at once: the user's level is kept although Confirm caps
    // it, and the note tells what applies instead.
    EXPECT_TRUE(picker->strip()->segment(3)->spec().disabled_reason.has_value());
    EXPECT_TRUE(note()->isVisibleTo(&window));
    EXPECT_EQ(note()->text(),
              QStringLiteral("Write protection limits this to \"Approve writes\"."));
    // A small line of text under the row.
    note()->ensurePolished();
    EXPECT_EQ(note()->font().pixelSize(), kit::rem_px(0.875));

    picker->show_state(AiAccess::ProposeWrites, WriteProtection::ReadOnly);
    EXPECT_EQ(note()->text(), QStringLiteral("Write protection limits this to \"Read only\"."));
    // AutoWrites is not admitted here, so the click must neither report a level nor open the
    // confirmation.
    click(3);
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(confirmation(), nullptr);
    // Lowering the access needs no confirmation, so the level is reported at once.
    click(0);
    EXPECT_EQ(chosen, std::vector<AiAccess>{AiAccess::Off});

    picker->show_state(AiAccess::Off, WriteProtection::ReadOnly);
    EXPECT_FALSE(note()->isVisibleTo(&window));
    picker->show_state(AiAccess::ReadOnly, WriteProtection::Off);
    EXPECT_FALSE(note()->isVisibleTo(&window));
    click(1);  // the level it already has
    // The one entry is the earlier click on Off; choosing the current level again reports nothing.
    EXPECT_EQ(chosen.size(), 1u);
}

// How a segment is drawn inside the strip: the greatest distance of its pixels from the strip's
// own background, and whether a pixel carries the given hue.
struct SegmentInk {
    // Measured on the scale of distance(), so 0 means that the segment cannot be told from the
    // background.
    int strongest = 0;
    bool has_hue = false;
};

// Adds up the differences of the three channels, from 0 for equal colours to 765 between black and
// white. Alpha is not counted.
int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

SegmentInk ink_of(kit::SegmentedStrip* strip, int index, const QColor& hue_of) {
    const QImage image = strip->grab().toImage();
    // The segment's geometry is used directly as pixel positions in the strip's image, which holds
    // at a device pixel ratio of 1.
    const QRect area = strip->segment(index)->geometry();
    const QColor background = kit::Theme::global().color("tab_bar.segmented.background");
    SegmentInk ink;
    // QRect's right and bottom are the last column and row inside the area, hence the inclusive
    // bounds.
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const QColor pixel = image.pixelColor(x, y);
            ink.strongest = std::max(ink.strongest, distance(pixel, background));
            const int gap = std::abs(pixel.hslHue() - hue_of.hslHue());
            // Hue is a circle, so the shorter way round counts: 350 and 10 have a gap of 340, and
            // 360 - 340 = 20 is a match. The saturation test keeps greys out, whose hue is
            // reported as -1.
            if (pixel.hslSaturation() > 60 && std::min(gap, 360 - gap) < 25) ink.has_hue = true;
        }
    return ink;
}

// Every level shows its icon in its accent, chosen or not; a level the write protection does not
// admit is greyed, fainter than an enabled level that is not chosen.
TEST_F(PickerTest, EachLevelShowsItsIconInItsAccentAndRefusedLevelsAreGreyed) {
    const auto& theme = kit::Theme::global();
    const QColor muted = theme.color("muted.foreground");
    const QColor background = theme.color("tab_bar.segmented.background");
    struct Case {
        AiAccess level;
        WriteProtection protection;
        int index;
        const char* accent;
        bool greyed;
    };
    // No row tests the level that is chosen, so the look of a chosen segment does not disturb the
    // measure. AutoWrites appears under Confirm and under Off, once greyed and once enabled.
    const Case cases[] = {
        {AiAccess::Off, WriteProtection::Confirm, 1, "primary.background", false},
        {AiAccess::Off, WriteProtection::Confirm, 2, "warning.background", false},
        {AiAccess::Off, WriteProtection::Confirm, 3, "danger.background", true},
        {AiAccess::ReadOnly, WriteProtection::ReadOnly, 2, "warning.background", true},
        {AiAccess::ReadOnly, WriteProtection::Off, 3, "danger.background", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        picker->show_state(c.level, c.protection);
        // Lets pending layout and style changes take effect before the strip is grabbed.
        QApplication::processEvents();
        ASSERT_FALSE(picker->strip()->segment(c.index)->spec().chosen);
        const SegmentInk ink = ink_of(picker->strip(), c.index, theme.color(c.accent));
        EXPECT_TRUE(ink.has_hue);
        // The two limits leave a band between them. If muted text is 200 away from the background,
        // a greyed segment must stay below 150 and an enabled one reach at least 200, so a slight
        // fading passes neither.
        if (c.greyed)
            EXPECT_LT(ink.strongest, distance(muted, background) * 3 / 4);
        else
            EXPECT_GE(ink.strongest, distance(muted, background));
    }
}

TEST_F(PickerTest, AutomaticWritesAskFirst) {
    picker->show_state(AiAccess::ReadOnly, WriteProtection::Off);
    click(3);
    auto* dialog = confirmation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("Allow writes without approval?"));
    // The click alone reports nothing; the level is handed on once the dialog is confirmed.
    EXPECT_TRUE(chosen.empty());
    dialog->cancel();
    EXPECT_TRUE(chosen.empty());

    // Cancel is the prompt's default: Enter leaves the level as it was.
    click(3);
    dialog = confirmation();
    ASSERT_NE(dialog, nullptr);
    // Both keys go to the same dialog. The first already starts to close it, so the second also
    // shows that a key during closing does not confirm.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(dialog, key);
    EXPECT_TRUE(chosen.empty());
    EXPECT_TRUE(dialog->is_closing());

    click(3);
    dialog = confirmation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->confirm_button()->text(), QStringLiteral("Enable"));
    dialog->confirm();
    // Exactly one entry, so the two rounds that were cancelled added nothing later either.
    EXPECT_EQ(chosen, std::vector<AiAccess>{AiAccess::AutoWrites});
}

}  // namespace
}  // namespace velmo::ui::approval
