/*
 * Checks the small labels (chips, count pills, key hints and badges) by their computed looks,
 * their sizes and what is painted. Painted chips are tested in two ways: on an image, where the
 * bounds of the changed pixels give the geometry, and on a recording paint device, which keeps the
 * text that reaches the paint engine. The theme is one global object shared by the tests, so those
 * that change its mode, fonts or colours put the old values back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QScopeGuard>
#include <cmath>

#include "ui/kit/badge.h"
#include "ui/kit/chip.h"
#include "ui/kit/count_pill.h"
#include "ui/kit/key_hint.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {
namespace {

// Remembers the theme's mode and sets it again on leaving the scope, also when a failed assertion
// returns early.
class DarkModeGuard {
  public:
    DarkModeGuard() : was_(Theme::global().is_dark()) {}
    ~DarkModeGuard() { Theme::global().set_dark(was_); }

  private:
    bool was_;
};

TEST(Chip, EachToneTintsWithItsThemeColour) {
    struct Case {
        ChipTone tone;
        std::string_view key;
    };
    const Case cases[] = {
        {ChipTone::Primary, "primary.background"}, {ChipTone::Muted, "muted.foreground"},
        {ChipTone::Success, "success.background"}, {ChipTone::Danger, "danger.background"},
        {ChipTone::Warning, "warning.background"},
    };
    for (const auto& c : cases) {
        const QColor colour = Theme::global().color(c.key);
        const BoxLook look = chip_look(c.tone, true);
        EXPECT_EQ(look.text, colour) << c.key;
        EXPECT_EQ(look.background, with_opacity(colour, 0.12)) << c.key;
        EXPECT_EQ(look.border_color, with_opacity(colour, 0.3)) << c.key;
    }
}

// After border_px is levelled, the whole looks are compared, so a border colour that differed
// would fail here although it isn't drawn.
TEST(Chip, KeepsItsHeightAndBorderColourWithoutABorder) {
    Chip bordered(QString(), ChipTone::Primary, true);
    Chip plain(QString(), ChipTone::Primary, false);
    EXPECT_EQ(bordered.look().border_px, 1);
    EXPECT_EQ(plain.look().border_px, 0);
    // Turning the border on changes nothing else.
    BoxLook without_border = bordered.look();
    without_border.border_px = 0;
    EXPECT_EQ(without_border, plain.look());
    plain.show();
    EXPECT_EQ(plain.height(), 20);
    EXPECT_TRUE(plain.look().mono);
}

TEST(Chip, LongLabelStaysOnOneLine) {
    // 200 characters need far more than 200 px, so a label that wrapped would show in the height.
    Chip chip(QString(200, 'x'), ChipTone::Muted, true);
    chip.show();
    EXPECT_FALSE(chip.wordWrap());
    EXPECT_EQ(chip.height(), 20);
    EXPECT_GT(chip.sizeHint().width(), 200);
}

// The bounds of what was painted on the white image.
QRect painted_bounds(const QImage& image) {
    // Starts as a null rectangle. Uniting that with another gives the other, so the first painted
    // pixel sets the bounds, and an image left white gives a height of 0. Any shade other than
    // pure white counts, the faint tint of a chip included.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// A chip painted into a cell has the chip widget's look: 20 px high (no more than the cell), its
// label in 0.75 rem monospace between paddings of 0.5 rem, plus the borders when bordered.
TEST(Chip, APaintedChipHasTheChipsLook) {
    EXPECT_EQ(chip_font().family(), Theme::global().mono_font_family());
    EXPECT_EQ(chip_font().pixelSize(), rem_px(0.75));
    struct Case {
        int cell_height;
        bool bordered;
        int height;
    };
    // In a 32 px cell the chip keeps 20 px and starts at (32 - 20) / 2 = 6; in a 16 px cell it is
    // cut to 16 and starts at 0.
    const Case cases[] = {{32, true, 20}, {32, false, 20}, {16, true, 16}};
    const QString text = QStringLiteral("Sending data");
    for (const auto& c : cases) {
        QImage image(300, c.cell_height, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // Gives the painter a font other than the chip's, so the width below is right only if
        // paint_chip sets its own.
        painter.setFont(QFont());
        const int right = paint_chip(painter, image.rect(), 10, text, ChipTone::Danger, c.bordered);
        painter.end();
        const QRect box = painted_bounds(image);
        const int width = QFontMetrics(chip_font(), &image).horizontalAdvance(text) +
                          2 * rem_px(0.5) + (c.bordered ? 2 : 0);
        EXPECT_EQ(box.height(), c.height) << c.cell_height;
        EXPECT_EQ(box.top(), (c.cell_height - c.height) / 2) << c.cell_height;
        EXPECT_EQ(box.left(), 10) << c.bordered;
        EXPECT_EQ(box.width(), width) << c.bordered;
        // The returned value is the last column painted, not the one after it, as with
        // QRect::right(): left 10 and width 50 give 59.
        EXPECT_EQ(right, box.right()) << c.bordered;
    }
}

// A paint device that keeps the texts drawn on it, as they were drawn, at a device pixel ratio.
class TextRecorder : public QPaintDevice {
  public:
    explicit TextRecorder(qreal ratio = 1.0) : ratio_(ratio) {}
    // The engine appends here through a reference, so a test can read the texts once the painter
    // has ended.
    QStringList texts;

    QPaintEngine* paintEngine() const override { return &engine_; }

  protected:
    // QPainter and QFontMetrics ask the device for its resolution and ratio here, so both measure
    // text for the ratio under test.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
            case PdmHeight:
                return 400;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            // The plain metric is a whole number, so a fraction is rounded up: 1.25 gives 2. The
            // scaled one below keeps it: 1.25 times 65536 is 81920, which Qt divides again.
            case PdmDevicePixelRatio:
                return static_cast<int>(std::ceil(ratio_));
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(ratio_ * devicePixelRatioFScale());
            default:
                return 32;
        }
    }

  private:
    // Accepts every drawing call and drops all but text. A label that was shortened before drawing
    // arrives here in its short form, which is how the test notices it.
    class Engine : public QPaintEngine {
      public:
        explicit Engine(QStringList& texts) : texts_(texts) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override {
            texts_.append(item.text());
        }
        Type type() const override { return User; }

      private:
        QStringList& texts_;
    };
    qreal ratio_;
    // Mutable because paintEngine() is const but has to return a pointer through which the engine
    // can be changed.
    mutable Engine engine_{texts};
};

// A painted chip is as wide as its label at any text size and device pixel ratio, and shows the
// label whole: the width in whole pixels must not cut a label whose glyphs add up to a fraction
// more.
TEST(Chip, APaintedChipShowsItsWholeLabel) {
    auto& theme = Theme::global();
    const QString family = theme.mono_font_family();
    const double size = theme.font_size();
    const double mono = theme.mono_font_size();
    // Set up before the first set_fonts call, so the fonts read above come back however the test
    // ends.
    const auto restore = qScopeGuard([&] { theme.set_fonts(family, size, mono); });
    const QStringList labels = {"Sleep",        "sleeping",     "running", "Query · starting",
                                "This session", "varchar(255)", "x"};
    for (const double text_size : {13.0, 20.0}) {
        theme.set_fonts(family, text_size, text_size);
        for (const qreal ratio : {1.0, 1.25, 1.5}) {
            for (const bool bordered : {false, true}) {
                for (const QString& label : labels) {
                    // A new recorder for each label, so its list holds the texts of that one chip.
                    TextRecorder device(ratio);
                    QPainter painter(&device);
                    const int right = paint_chip(painter, QRect(0, 0, 400, 32), 4, label,
                                                 ChipTone::Muted, bordered);
                    painter.end();
                    // One label may reach the engine as several text items, for example when a
                    // character comes from another font, so the pieces are joined first.
                    EXPECT_EQ(device.texts.join(QString()).toStdString(), label.toStdString())
                        << text_size << " " << ratio << " " << bordered;
                    // The chip starts at x = 4 and `right` is its last column, so the width is
                    // right - 4 + 1.
                    EXPECT_EQ(right - 4 + 1,
                              chip_width(QFontMetrics(chip_font(), &device), label, bordered))
                        << "no wider than its label needs";
                }
            }
        }
    }
}

TEST(CountPill, ShowsEveryDigitOnOneLine) {
    CountPill zero(0);
    EXPECT_EQ(zero.text(), "0");
    CountPill big(1234567);
    big.show();
    EXPECT_EQ(big.text(), "1234567");
    EXPECT_EQ(big.height(), 18);
    EXPECT_GT(big.sizeHint().width(), 18);
    // A change of count has to reach the text of a pill already shown.
    big.set_count(3);
    EXPECT_EQ(big.text(), "3");
}

TEST(SmallLabels, ThemeSwitchRecoloursOnTheNextRefresh) {
    DarkModeGuard guard;
    Theme::global().set_dark(false);
    Chip chip(QStringLiteral("ok"), ChipTone::Success, true);
    // The hint and the badge come without a parent, so the test deletes them itself at the end.
    ThemedLabel* hint = kbd_hint(QStringLiteral("Ctrl+T"));
    ThemedLabel* mark = badge(QStringLiteral("3"));
    CountPill pill(4);
    // Copies taken in light mode. A difference after the switch shows that the look was computed
    // anew, and the comparisons with the theme show that it took the right colour.
    const QColor light_chip = chip.look().text;
    const QColor light_hint = hint->look().background;
    const QColor light_pill = pill.look().background;

    Theme::global().set_dark(true);
    EXPECT_NE(chip.look().text, light_chip);
    EXPECT_EQ(chip.look().text, Theme::global().color("success.background"));
    EXPECT_NE(hint->look().background, light_hint);
    EXPECT_EQ(hint->look().border_color, Theme::global().color("border"));
    EXPECT_EQ(mark->look().text, Theme::global().color("primary.foreground"));
    EXPECT_NE(pill.look().background, light_pill);
    delete hint;
    delete mark;
}

TEST(Badge, IsALighterPatchOfItsSurface) {
    // White at 20 %, whatever colour the theme writes on its primary surface.
    auto& theme = Theme::global();
    const auto light = theme.light_config();
    const auto dark = theme.dark_config();
    const bool was_dark = theme.is_dark();
    auto custom = std::make_shared<ThemeConfig>();
    custom->colors["primary.foreground"] = "#102030";
    // The custom theme takes the light slot, so the mode has to be light for its colour to be
    // used.
    theme.set_configs(custom, nullptr);
    theme.set_dark(false);
    const BoxLook look = badge_look();
    // 20 % of 255 is 51. The text follows the custom colour while the patch stays white.
    EXPECT_EQ(look.background.rgba(), QColor(255, 255, 255, 51).rgba());
    EXPECT_EQ(look.text, QColor(0x10, 0x20, 0x30));
    EXPECT_TRUE(look.mono);
    // Reached even when a check above fails, since EXPECT, unlike ASSERT, doesn't return. The
    // configurations go back first, then the mode.
    theme.set_configs(light, dark);
    theme.set_dark(was_dark);
}

}  // namespace
}  // namespace velmo::ui::kit
