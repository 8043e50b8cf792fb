/*
 * Builds the busy line, placeholders, empty states, error panel and segmented frame through their
 * factory functions, then checks which parts are shown, in what order, and how large they become.
 * Each element is made as a child of the fixture's shown window. Content checks read the parts
 * back through the element's layout, while geometry checks run the event loop before measuring.
 * Expected sizes come from the same kit helpers as the theme, so they follow the current text size
 * instead of fixed pixel counts.
 */
#include "ui/content/status_bar/status_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QLabel>
#include <QTest>

#include "support/qt_application.h"
#include "support/theme_fonts.h"
#include "ui/kit/button.h"
#include "ui/kit/error_panel.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme.h"

// Qt needs an application object before the first widget, and the fixture below constructs one as
// a member.
VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::status_bar {
namespace {

class StatusElements : public ::testing::Test {
  protected:
    // A child reports isVisible() only when its ancestors are shown too, so the error panel checks
    // depend on this window being on screen.
    void SetUp() override {
        window.resize(900, 600);
        window.show();
    }
    // The widgets a column shows, in layout order, those of its rows included.
    static std::vector<QWidget*> shown_children(QWidget* element) {
        // A hidden part is left out rather than returned as null, so the size of the result tells
        // whether an optional part is present.
        std::vector<QWidget*> shown;
        add_shown(element, element->layout(), shown);
        return shown;
    }
    // Depth-first walk: a nested layout adds its widgets at the place where the row stands. It
    // does not enter a child widget's own layout, so a button counts as one entry, and a spacer
    // adds nothing.
    static void add_shown(QWidget* element, QLayout* layout, std::vector<QWidget*>& shown) {
        for (int i = 0; i < layout->count(); ++i) {
            if (QLayout* row = layout->itemAt(i)->layout()) add_shown(element, row, shown);
            QWidget* child = layout->itemAt(i)->widget();
            // Visibility is asked relative to the element because several tests never show the
            // element itself; plain isVisible() would then be false for its parts.
            if (child && child->isVisibleTo(element)) shown.push_back(child);
        }
    }
    // Owns the elements parented to it, so those a test does not delete go away with the fixture.
    QWidget window;
};

TEST_F(StatusElements, TheBusyLineAndTheLoadingPlaceholderTurnASpinnerBeforeTheirText) {
    auto* busy = text_item(QStringLiteral("Loading user list…"), &window);
    auto* loading = label_item(QStringLiteral("Loading table relationships…"), &window);
    struct Case {
        QWidget* element;
        QLabel* label;
        int spinner_size;
    };
    for (const Case& c : {Case{busy, busy->label(), kit::Spinner::default_size()},
                          Case{loading, loading->label(), kit::Spinner::large_size()}}) {
        const auto children = shown_children(c.element);
        // Must be an ASSERT: the indexing below would run past the end of a shorter list.
        ASSERT_EQ(children.size(), 2u);
        auto* spinner = dynamic_cast<kit::Spinner*>(children[0]);
        ASSERT_NE(spinner, nullptr);
        EXPECT_EQ(spinner->width(), c.spinner_size);
        EXPECT_EQ(children[1], c.label);
    }
    EXPECT_GT(kit::Spinner::large_size(), kit::Spinner::default_size());
    EXPECT_EQ(busy->text(), QStringLiteral("Loading user list…"));
    busy->set_text(QStringLiteral("Loading process list…"));
    EXPECT_EQ(busy->label()->text(), QStringLiteral("Loading process list…"));
    // The placeholder fills what it is given.
    EXPECT_EQ(loading->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(loading->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

TEST_F(StatusElements, AnEmptyStateShowsOnlyWhatItIsGivenWithTheButtonLast) {
    auto* bare = icon_item(QStringLiteral("icons/inbox.svg"), QStringLiteral("Nothing here"),
                           std::nullopt, nullptr, &window);
    const auto bare_children = shown_children(bare);
    ASSERT_EQ(bare_children.size(), 2u);
    EXPECT_EQ(bare_children[0], bare->icon());
    EXPECT_EQ(bare_children[1], bare->title_label());
    EXPECT_EQ(bare->icon()->path(), QStringLiteral("icons/inbox.svg"));
    // Only the alpha is compared, so this pins the icon's faintness and not its hue.
    EXPECT_EQ(bare->icon()->color().alphaF(),
              kit::with_opacity(kit::Theme::global().color("muted.foreground"), 0.4).alphaF());

    // Made without a parent; icon_item puts it under the element, which then owns it, as the
    // parent check below confirms.
    auto* button = new kit::Button(kit::ButtonStyle::Secondary, QStringLiteral("Back to Page 1"));
    auto* full = icon_item(QStringLiteral("icons/triangle-alert.svg"), QStringLiteral("No data"),
                           QStringLiteral("past the last page"), button, &window);
    const auto full_children = shown_children(full);
    ASSERT_EQ(full_children.size(), 4u);
    EXPECT_EQ(full_children[2], full->description_label());
    EXPECT_EQ(full_children[3], button);
    EXPECT_EQ(button->parentWidget(), full);

    // Taking the description away hides it again.
    full->set_description(std::nullopt);
    // Four parts less the description leaves icon, title and button.
    EXPECT_EQ(shown_children(full).size(), 3u);
}

TEST_F(StatusElements, AVeryLongDescriptionWrapsWithin32Rem) {
    const QString words = QStringLiteral("word ").repeated(200);
    auto* empty = icon_item(QStringLiteral("icons/inbox.svg"), QStringLiteral("Title"), words,
                            nullptr, &window);
    empty->resize(1600, 600);
    QApplication::processEvents();
    QLabel* description = empty->description_label();
    EXPECT_TRUE(description->wordWrap());
    EXPECT_LE(description->width(), kit::rem_px(32));
    // More than two font heights shows that the text really wrapped instead of being cut to one
    // line.
    EXPECT_GT(description->height(), description->fontMetrics().height() * 2);
}

TEST_F(StatusElements, AWrappedDescriptionGetsTheHeightOfAllItsLines) {
    // A page that gives its empty state a fixed height, as the validation rules editor does.
    for (const QString& words :
         {QStringLiteral("Documents are not validated on insert or update until you add a rule."),
          QStringLiteral("word ").repeated(60)}) {
        SCOPED_TRACE(words.toStdString());
        auto* button = new kit::Button(kit::ButtonStyle::Secondary, QStringLiteral("Add Rule"));
        auto* empty = icon_item(QStringLiteral("icons/shield.svg"),
                                QStringLiteral("No validation rules"), words, button, &window);
        empty->setFixedSize(860, 240);
        empty->show();
        QApplication::processEvents();
        QLabel* description = empty->description_label();
        // heightForWidth() is what the wrapped text needs at the width it was given; a smaller
        // height would cut off lines.
        EXPECT_GE(description->height(), description->heightForWidth(description->width()));
        // QRect::bottom() is the last pixel row, top + height - 1: a label at 100 that is 40 high
        // ends at 139, and a button directly under it starts at 140.
        EXPECT_LE(description->geometry().bottom(), button->geometry().top());
        // Takes the button with it, so the next text starts with an empty window.
        delete empty;
    }
}

TEST_F(StatusElements, TheErrorPanelCopiesTheWholeTextAndShowsItsHeaderForAnEmptyOne) {
    for (const QString& text : {QStringLiteral("ERROR:  syntax error at or near \"FORM\"\n"
                                               "LINE 1: SELECT * FORM t\n                 ^  "),
                                QString()}) {
        SCOPED_TRACE(text.toStdString());
        // A known value goes in first; otherwise, in the empty-text pass, an already empty
        // clipboard would look like a successful copy.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        auto* panel = error_item(text, QStringLiteral("error-text"), &window);
        panel->show();
        QApplication::processEvents();
        EXPECT_TRUE(panel->findChild<QLabel*>("error-title")->isVisible());
        EXPECT_TRUE(panel->findChild<QWidget*>("error-box")->isVisible());
        EXPECT_EQ(panel->text(), text);
        QTest::mouseClick(panel->findChild<kit::Button*>("error-copy"), Qt::LeftButton);
        // The first text ends in two spaces after the caret, so a copy that trimmed or reformatted
        // it would differ.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
        delete panel;
    }
}

// The empty and the loading states keep their parts 0.5 rem apart through text-size changes both
// ways, as ones made at each size.
TEST_F(StatusElements, TheCentredStatesSpaceTheirPartsFromTheTextSize) {
    const test::ThemeFontSize sizes;
    sizes.set(13);
    const std::pair<const char*, QWidget*> states[] = {
        {"empty", icon_item(QStringLiteral("icons/square-terminal.svg"), QStringLiteral("Title"),
                            QStringLiteral("Description"), nullptr, &window)},
        {"loading", label_item(QStringLiteral("Loading"), &window)},
    };
    // Going up and back down catches both a spacing fixed at construction, which fails at 20, and
    // one that only grows, which fails at the second 13.
    for (const double size : {13.0, 20.0, 13.0}) {
        sizes.set(size);
        for (const auto& [name, state] : states) {
            EXPECT_EQ(state->layout()->spacing(), kit::rem_px(0.5)) << name << " at " << size;
        }
    }
    // The loop ended at 13, so this is the smaller size's value. If both sizes gave the same
    // spacing, the loop would pass without any update happening.
    const int small = kit::rem_px(0.5);
    sizes.set(20);
    EXPECT_NE(kit::rem_px(0.5), small) << "the two sizes space differently";
}

TEST_F(StatusElements, TheSegmentedFrameHoldsTheGroupAtItsNaturalSize) {
    auto* group = new QWidget;
    auto* row = new QHBoxLayout(group);
    row->addWidget(new kit::Button(kit::ButtonStyle::Ghost, QStringLiteral("Data"), group));
    row->addWidget(new kit::Button(kit::ButtonStyle::Ghost, QStringLiteral("Messages"), group));
    const test::ThemeFontSize sizes;
    sizes.set(13);
    QFrame* frame = segmented_frame(group, &window);
    EXPECT_EQ(group->parentWidget(), frame);
    // A fixed horizontal policy keeps the frame at its size hint instead of stretching across the
    // row that holds it.
    EXPECT_EQ(frame->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // Its padding follows each change of the text size, as a frame made at that size has it.
    for (const double size : {13.0, 20.0, 13.0}) {
        sizes.set(size);
        // Read again after each size change, so the expected padding moves with the text size.
        const int pad = kit::rem_px(0.125);
        EXPECT_EQ(frame->layout()->contentsMargins(), QMargins(pad, pad, pad, pad)) << size;
    }
    const int small = kit::rem_px(0.125);
    sizes.set(20);
    // An eighth of a rem is so small that rounding to whole pixels could hide the change; this
    // proves the sizes are far enough apart.
    EXPECT_NE(kit::rem_px(0.125), small) << "the two sizes pad differently";
}

}  // namespace
}  // namespace velmo::ui::content::status_bar
