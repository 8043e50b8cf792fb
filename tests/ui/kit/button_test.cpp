#include "ui/kit/button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>

#include "ui/kit/theme.h"

namespace velmo::ui::kit {
namespace {

// A busy button stays enabled but takes no click, by mouse or by key, until it is idle again.
TEST(Button, WhileLoadingItIsEnabledAndIgnoresClicks) {
    Button button(ButtonStyle::Ghost, QStringLiteral("Refresh"));
    button.resize(80, 24);
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });

    button.set_loading(true, QStringLiteral("icons/refresh-cw.svg"));
    EXPECT_TRUE(button.loading());
    EXPECT_TRUE(button.isEnabled());
    QTest::mouseClick(&button, Qt::LeftButton);
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicks, 0);

    button.set_loading(false, QStringLiteral("icons/refresh-cw.svg"));
    EXPECT_FALSE(button.loading());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

// Enter runs a focused button as Space does outside a dialog, where no default button takes it;
// in a dialog Enter stays the dialog's, which runs its default button.
TEST(Button, EnterRunsTheFocusedButtonOutsideADialog) {
    const struct {
        bool in_dialog;
        Qt::Key key;
        bool auto_repeat;
        int clicks;    // of the focused button
        int accepted;  // by the dialog
    } cases[] = {{false, Qt::Key_Return, false, 1, 0},
                 {false, Qt::Key_Enter, false, 1, 0},
                 {false, Qt::Key_Return, true, 0, 0},
                 {true, Qt::Key_Return, false, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in_dialog << " " << c.key << " " << c.auto_repeat);
        QDialog dialog;
        QWidget plain;
        QWidget* window = c.in_dialog ? static_cast<QWidget*>(&dialog) : &plain;
        auto* column = new QVBoxLayout(window);
        auto* focused = new Button(ButtonStyle::Secondary, QStringLiteral("Open"), window);
        column->addWidget(focused);
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        int clicks = 0;
        int accepted = 0;
        QObject::connect(focused, &QPushButton::clicked, [&] { ++clicks; });
        QObject::connect(&dialog, &QDialog::accepted, [&] { ++accepted; });
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        focused->setFocus(Qt::TabFocusReason);
        // Enter is the keypad's.
        const auto mods = c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QKeyEvent press(QEvent::KeyPress, c.key, mods, QString(), c.auto_repeat);
        QApplication::sendEvent(focused, &press);
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(accepted, c.accepted);
    }
}

// An outlined button draws its border in the theme's border colour and lets what lies under it
// show through its face.
TEST(Button, TheOutlineStyleIsABorderWithoutAFill) {
    QWidget under;
    under.setAutoFillBackground(true);
    QPalette colours = under.palette();
    colours.setColor(QPalette::Window, QColor(0x12, 0x9a, 0x34));
    under.setPalette(colours);
    under.resize(120, 40);
    Button button(ButtonStyle::Outline, QStringLiteral("Mode"), &under);
    button.setGeometry(10, 5, 100, 30);
    under.show();
    QApplication::processEvents();

    const QImage drawn = under.grab().toImage();
    const double scale = double(drawn.width()) / under.width();
    const auto at = [&](int x, int y) {
        return drawn.pixelColor(int(x * scale), int(y * scale)).rgb();
    };
    EXPECT_EQ(at(60, 5), Theme::global().color("border").rgb());   // top edge
    EXPECT_EQ(at(60, 34), Theme::global().color("border").rgb());  // bottom edge
    EXPECT_EQ(at(14, 20), QColor(0x12, 0x9a, 0x34).rgb());         // the face, left of the text
    EXPECT_EQ(button.button_style(), ButtonStyle::Outline);
}

// A disabled filled button fades its face too, not only its label: a Run button that cannot run
// must not look ready to press.
TEST(Button, ADisabledPrimaryButtonFadesItsFace) {
    QWidget under;
    under.setAutoFillBackground(true);
    QPalette colours = under.palette();
    colours.setColor(QPalette::Window, QColor(255, 255, 255));
    under.setPalette(colours);
    under.resize(120, 40);
    Button button(ButtonStyle::Primary, QStringLiteral("Run"), &under);
    button.setGeometry(10, 5, 100, 30);
    under.show();
    QApplication::processEvents();
    const auto face = [&] {
        const QImage drawn = under.grab().toImage();
        const double scale = double(drawn.width()) / under.width();
        return drawn.pixelColor(int(14 * scale), int(20 * scale));
    };
    const QColor enabled = face();
    button.setEnabled(false);
    QApplication::processEvents();
    const QColor disabled = face();
    EXPECT_NE(enabled.rgb(), disabled.rgb());
    EXPECT_GT(disabled.lightness(), enabled.lightness()) << "half the fill over the white under it";
}

// A style, size or form set again as it was leaves the button's look alone (no new polish); a new
// one and a theme change restyle it.
TEST(Button, ItIsRestyledOnlyWhenItsSheetOrTheThemeChanges) {
    struct StyleChanges : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::StyleChange) ++count;
            return false;
        }
    } changes;
    Button button(ButtonStyle::Ghost, QStringLiteral("Plan"));
    button.set_compact(true);
    button.show();
    QApplication::processEvents();
    button.installEventFilter(&changes);
    const QString sheet = button.styleSheet();

    button.set_button_style(ButtonStyle::Ghost);
    button.set_compact(true);
    button.set_icon_path(QStringLiteral("icons/download.svg"));
    button.set_loading(true, QStringLiteral("icons/download.svg"));
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(button.styleSheet(), sheet);

    button.set_button_style(ButtonStyle::Secondary);
    EXPECT_GT(changes.count, 0);
    EXPECT_NE(button.styleSheet(), sheet);
    changes.count = 0;
    emit Theme::global().changed();
    EXPECT_GT(changes.count, 0);
}

}  // namespace
}  // namespace velmo::ui::kit
