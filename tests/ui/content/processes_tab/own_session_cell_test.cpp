// The own session's User cell as the grid paints it: the user text, then the "This session" chip
// a gap after it that follows the theme's base text size.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <vector>

#include "support/qt_application.h"
#include "ui/content/processes_tab/process_grid.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::process_tab {
namespace {

// The leftmost column of the cell painted in another colour than its top-left corner.
int leftmost_ink(const QImage& image) {
    const QRgb background = image.pixel(0, 0);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) != background) return x;
    return -1;
}

// The theme's fonts as they were before the test.
struct ThemeFontsKept {
    kit::Theme& theme = kit::Theme::global();
    QString family = theme.mono_font_family();
    double base = theme.font_size();
    double mono = theme.mono_font_size();
    ~ThemeFontsKept() { theme.set_fonts(family, base, mono); }
};

TEST(OwnSessionCell, TheChipFollowsTheUserTextByAGapInRem) {
    const ThemeFontsKept kept;
    ProcessModel model;
    ProcessRow own;
    own.id = 1;
    // Blanks take room without ink, so the only ink in the cell is the chip's.
    own.user = "    ";
    own.is_current = true;
    model.set_rows({own});
    ProcessCellDelegate delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 400, 40);
    option.state = QStyle::State_Enabled;
    option.palette = QApplication::palette();
    option.font = QApplication::font();
    option.font.setPixelSize(13);  // the same user text width at every base size

    // Where the chip starts, less the gap: the end of the user text, whatever the base size.
    const double sizes[] = {12.0, 14.0, 16.0, 20.0, 24.0};
    std::vector<int> text_ends;
    for (const double size : sizes) {
        SCOPED_TRACE(size);
        kept.theme.set_fonts(kept.family, size, kept.mono);
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            delegate.paint(&painter, option, model.index(0, 1));
        }
        const int chip = leftmost_ink(image);
        ASSERT_GT(chip, 0);
        text_ends.push_back(chip - kit::rem_px(0.375));
    }
    for (std::size_t i = 1; i < text_ends.size(); ++i)
        EXPECT_EQ(text_ends[i], text_ends.front()) << "base size " << sizes[i];
}

}  // namespace
}  // namespace velmo::ui::content::process_tab
