/*
 * Holds WrappedLabel to the heights a plain word-wrapped QLabel gives. A Pair keeps one of each
 * and passes every change to both, then compares heightForWidth over a run of widths. The changes
 * are applied first piled up on one pair, then singly on fresh pairs, in both cases after a
 * measurement, since only a label that has already answered can repeat an outdated height.
 */
#include "ui/kit/wrapped_label.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <functional>
#include <string>

#include "support/qt_application.h"

namespace velmo::ui::kit {
namespace {

// Unsorted and with repeats: 90, 40 and 160 come back after other widths were asked for, so a
// remembered height must be given only for the width it was measured at.
constexpr int kWidths[] = {40, 90, 160, 320, 90, 700, 40, 1200, 160};

// A plain word-wrapped QLabel given the same change, as the reference for every height.
struct Pair {
    WrappedLabel kept;
    QLabel plain;
    Pair() {
        // Only the plain label is told to wrap; WrappedLabel has to do so by itself.
        plain.setWordWrap(true);
        for (QLabel* label : {static_cast<QLabel*>(&kept), &plain}) {
            label->setText(
                QStringLiteral("Connections you add show here, grouped and starred as "
                               "you like"));
            label->setAlignment(Qt::AlignCenter);
        }
    }
    // The change sees both labels as QLabel. Setters such as setText are not virtual, so
    // WrappedLabel cannot catch a change by declaring a setter of its own and has to notice it in
    // another way.
    void apply(const std::function<void(QLabel&)>& change) {
        change(kept);
        change(plain);
    }
    void expect_same_heights(const std::string& what) {
        for (const int width : kWidths)
            EXPECT_EQ(kept.heightForWidth(width), plain.heightForWidth(width))
                << what << " at width " << width;
    }
};

TEST(WrappedLabel, AnswersAsQLabelAfterEachChangeOfWhatItsHeightDependsOn) {
    struct Case {
        std::string what;
        std::function<void(QLabel&)> change;
    };
    // The order matters for the piled-up run: the style sheet padding comes after wrapping was
    // turned off there, while in the single run it meets a label that still wraps.
    const Case cases[] = {
        {"longer text", [](QLabel& l) { l.setText(l.text() + QStringLiteral(" and more words")); }},
        {"shorter text", [](QLabel& l) { l.setText(QStringLiteral("No connections yet")); }},
        {"larger font",
         [](QLabel& l) {
             QFont font = l.font();
             font.setPixelSize(24);
             l.setFont(font);
         }},
        {"bolder font",
         [](QLabel& l) {
             QFont font = l.font();
             font.setWeight(QFont::Bold);
             l.setFont(font);
         }},
        {"contents margins", [](QLabel& l) { l.setContentsMargins(10, 6, 14, 8); }},
        {"margin", [](QLabel& l) { l.setMargin(7); }},
        {"indent", [](QLabel& l) { l.setIndent(12); }},
        {"frame",
         [](QLabel& l) {
             l.setFrameStyle(QFrame::Box | QFrame::Plain);
             l.setLineWidth(3);
         }},
        {"minimum width", [](QLabel& l) { l.setMinimumWidth(200); }},
        {"alignment", [](QLabel& l) { l.setAlignment(Qt::AlignLeft | Qt::AlignTop); }},
        {"rich text",
         [](QLabel& l) {
             l.setTextFormat(Qt::RichText);
             l.setText(QStringLiteral("<b>Bold</b> words that wrap<br>and a second line"));
         }},
        {"no wrapping", [](QLabel& l) { l.setWordWrap(false); }},
        {"style sheet padding",
         [](QLabel& l) { l.setStyleSheet(QStringLiteral("QLabel { padding: 9px 20px; }")); }},
    };
    Pair labels;
    labels.expect_same_heights("as made");
    // One after another: each answer must follow the latest change, never an older measure.
    for (const auto& c : cases) {
        labels.apply(c.change);
        labels.expect_same_heights(c.what);
    }
    // And each change alone, from a label that has measured already.
    for (const auto& c : cases) {
        Pair fresh;
        // Measuring before the change fills whatever the label remembers; without it the change
        // would meet a label with nothing outdated to give.
        fresh.expect_same_heights("as made");
        fresh.apply(c.change);
        fresh.expect_same_heights(c.what + " alone");
    }
}

}  // namespace
}  // namespace velmo::ui::kit
