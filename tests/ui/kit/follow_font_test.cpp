#include "ui/kit/follow_font.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ui/kit/ai_tag.h"
#include "ui/kit/card.h"
#include "ui/kit/form_footer.h"
#include "ui/kit/section_title.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {
namespace {

// What the program does after the interface text size changed: the theme first, the
// application's font and a new application sheet a turn later.
void set_interface_size(double size) {
    Theme& theme = Theme::global();
    theme.set_fonts(theme.mono_font_family(), size, theme.mono_font_size());
    QFont font = QApplication::font();
    font.setPixelSize(static_cast<int>(std::lround(size)));
    QApplication::setFont(font);
    qApp->setStyleSheet(QStringLiteral("QPushButton { padding: %1px; }").arg(size));
    QApplication::processEvents();
}

class FollowFont : public ::testing::Test {
  protected:
    void SetUp() override { size_was_ = Theme::global().font_size(); }
    void TearDown() override {
        set_interface_size(size_was_);
        qApp->setStyleSheet(QString());
    }

  private:
    double size_was_ = 0;
};

// The kit's texts sized from the interface text take each new size, and keep it through the
// application's new sheet, whether or not they have a sheet of their own.
TEST_F(FollowFont, KitTextsTakeEachNewInterfaceSize) {
    set_interface_size(13);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    QWidget* section = section_title("icons/table.svg", QStringLiteral("Columns"), &window);
    auto* footer = new FormFooter(
        "common.save", [] {}, &window);
    auto* metric = metric_card(QStringLiteral("Rows"), QStringLiteral("12"),
                               QStringLiteral("since start"), &window);
    const TitleLine line = title_line(QStringLiteral("Title"), QStringLiteral("Subtitle"));
    auto* line_box = new QWidget(&window);
    line_box->setLayout(line.row);
    AiTag* tag = ai_tag(QStringLiteral("tag"), QStringLiteral("AI"), false, false, 0, &window);
    for (QWidget* w : {section, static_cast<QWidget*>(footer), static_cast<QWidget*>(metric),
                       line_box, static_cast<QWidget*>(tag)})
        column->addWidget(w);
    window.show();
    QApplication::processEvents();

    struct Case {
        std::string name;
        QWidget* widget;
        double rem;
        std::optional<QFont::Weight> weight;
    };
    const std::vector<Case> cases = {
        {"section title", section->findChild<QLabel*>("section-title"), 0.875, QFont::DemiBold},
        {"form error", footer->findChild<QLabel*>("form-error"), 0.875, std::nullopt},
        {"metric label", metric->label(), 0.75, QFont::Normal},
        {"metric value", metric->value(), 1.5, QFont::DemiBold},
        {"metric detail", metric->detail(), 0.75, QFont::Normal},
        {"title line", line.title, 0.875, QFont::DemiBold},
        {"title line subtitle", line.subtitle, 0.75, QFont::Normal},
        {"AI tag", tag, 0.75, std::nullopt},
    };
    for (const double size : {13.0, 18.0, 12.0, 20.0}) {
        set_interface_size(size);
        // A second restyle alone puts back a sheet-less widget's first font.
        qApp->setStyleSheet(qApp->styleSheet() + QStringLiteral(" "));
        QApplication::processEvents();
        for (const Case& c : cases) {
            ASSERT_NE(c.widget, nullptr) << c.name;
            EXPECT_EQ(QFontInfo(c.widget->font()).pixelSize(), rem_px(c.rem)) << c.name << size;
            if (c.weight) {
                EXPECT_EQ(c.widget->font().weight(), *c.weight) << c.name << size;
            }
        }
    }
}

// A widget without a sheet of its own, given its font once shown, keeps it when the
// application's sheet is set again; a later call replaces what it follows.
TEST_F(FollowFont, AFontGivenAfterTheFirstShowOutlastsANewApplicationSheet) {
    set_interface_size(14);
    QWidget window;
    auto* label = new QLabel(QStringLiteral("Velmo"), &window);
    window.show();
    QApplication::processEvents();
    follow_font(label, [](QFont font) {
        font.setPixelSize(31);
        font.setWeight(QFont::Bold);
        return font;
    });
    for (const char* sheet : {"QLabel { padding: 1px; }", "QLabel { padding: 2px; }"}) {
        qApp->setStyleSheet(QString::fromLatin1(sheet));
        QApplication::processEvents();
        EXPECT_EQ(QFontInfo(label->font()).pixelSize(), 31) << sheet;
        EXPECT_EQ(label->font().weight(), QFont::Bold) << sheet;
    }
    follow_rem_font(label, 0.5);
    set_interface_size(20);
    EXPECT_EQ(QFontInfo(label->font()).pixelSize(), 10) << "the later call decides";
}

}  // namespace
}  // namespace velmo::ui::kit
