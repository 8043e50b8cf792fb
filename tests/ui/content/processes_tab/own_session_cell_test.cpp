// The own session's User cell as the grid paints it: the user text, then the "This session" chip
// a gap after it that follows the theme's base text size. The grid's chips read on the selection.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTableView>
#include <vector>

#include "support/ink_contrast.h"
#include "support/qt_application.h"
#include "support/shown_table.h"
#include "ui/app_state/preferences.h"
#include "ui/appearance/application_look.h"
#include "ui/appearance/apply_theme.h"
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

// The state chip and the "This session" chip on a selected row, in a light and a dark theme: each
// label reads against the selection at least as well as text must (4.5 : 1).
TEST(OwnSessionCell, ChipsReadOnTheSelection) {
    ProcessModel model;
    ProcessRow own;
    own.id = 1;
    own.user = "velmo_owner";
    own.state = "Query";
    own.is_current = true;
    model.set_rows({own});
    for (const auto mode : {app_state::ThemePreference::Light, app_state::ThemePreference::Dark}) {
        app_state::Preferences look;
        look.theme = mode;
        appearance::apply_theme(look, "monospace");
        appearance::refresh_application_look();
        QTableView view;
        velmo::test::show_table(view, model, new ProcessCellDelegate, QSize(900, 200));
        // Room for the whole name beside the chip.
        view.setColumnWidth(1, 400);
        view.selectRow(0);
        for (const int column : {1, 4}) {
            SCOPED_TRACE(QStringLiteral("column %1, %2")
                             .arg(column)
                             .arg(mode == app_state::ThemePreference::Dark ? "dark" : "light")
                             .toStdString());
            const QImage image =
                view.viewport()->grab(view.visualRect(model.index(0, column))).toImage();
            // The selection at the cell's right end, past the chip.
            const QColor selection = image.pixelColor(image.width() - 2, image.height() / 2);
            EXPECT_GE(velmo::test::ink_contrast(image, selection), 4.5)
                << "on " << selection.name().toStdString();
            if (column != 1) continue;
            // The user's name, left of the chip, reads on the selection too.
            const int name_width = QFontMetrics(view.font()).horizontalAdvance("velmo_owner");
            const QImage name = image.copy(4, image.height() / 4, name_width, image.height() / 2);
            EXPECT_GE(velmo::test::ink_contrast(name, selection), 4.5)
                << "name on " << selection.name().toStdString();
        }
    }
}

}  // namespace
}  // namespace velmo::ui::content::process_tab
