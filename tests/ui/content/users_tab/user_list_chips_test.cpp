// The account list's status cell: its badges are drawn as chips 0.25 rem apart, at the theme's
// text size, and read on the selection as on a plain row.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <vector>

#include "support/ink_contrast.h"
#include "support/shown_table.h"
#include "support/theme_fonts.h"
#include "ui/app_state/preferences.h"
#include "ui/appearance/application_look.h"
#include "ui/appearance/apply_theme.h"
#include "ui/content/users_tab/user_list.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::users_tab {
namespace {

// The runs of columns of `image` that hold a pixel other than white: one per chip.
std::vector<std::pair<int, int>> painted_runs(const QImage& image) {
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < image.width(); ++x) {
        bool painted = false;
        for (int y = 0; y < image.height() && !painted; ++y)
            painted = image.pixelColor(x, y) != QColor(Qt::white);
        if (!painted) continue;
        if (!runs.empty() && runs.back().second == x - 1)
            runs.back().second = x;
        else
            runs.emplace_back(x, x);
    }
    return runs;
}

TEST(UserListChips, BadgesStandAQuarterRemApartAtEveryTextSize) {
    const test::ThemeFontSize fonts;
    for (const double font_size : {14.0, 24.0}) {
        SCOPED_TRACE(font_size);
        fonts.set(font_size);
        QStandardItemModel model(1, 1);
        model.setData(model.index(0, 0),
                      QVariantList{QVariantList{QStringLiteral("Superuser"), 3},
                                   QVariantList{QStringLiteral("Login"), 1}},
                      kBadgesRole);
        UserListDelegate delegate;
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 400, kit::rem_px(2));
        option.state = QStyle::State_Enabled;
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            delegate.paint(&painter, option, model.index(0, 0));
        }
        const auto runs = painted_runs(image);
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[1].first - runs[0].second - 1, kit::rem_px(0.25));
    }
}

// The "Current" chip of the signed-in account, on its row selected and not, in each built-in
// theme, light and dark: on a plain row its label is in its tone's colour; on the selection it
// reads at least as well as text must (4.5 : 1) against the selection.
TEST(UserListChips, TheCurrentChipReadsOnTheSelection) {
    const std::vector<db::driver::UserEntry> rows{
        {"velmo", "%", db::driver::MySqlAccountAttributes{}, true},
        {"other", "%", db::driver::MySqlAccountAttributes{}, false},
    };
    const std::vector<std::size_t> shown{0, 1};
    for (const char* family : {"indigo", "velmo", "cupertino", "dawn"}) {
        for (const auto mode :
             {app_state::ThemePreference::Light, app_state::ThemePreference::Dark}) {
            const std::string where =
                std::string(family) +
                (mode == app_state::ThemePreference::Dark ? " dark" : " light");
            app_state::Preferences look;
            look.theme = mode;
            look.theme_light = look.theme_dark = family;
            appearance::apply_theme(look, "monospace");
            appearance::refresh_application_look();
            QTableView view;
            UserListModel model(true, nullptr);
            model.end_rows(&rows, &shown);
            velmo::test::show_table(view, model, new UserListDelegate, QSize(600, 200));
            for (const bool selected : {false, true}) {
                SCOPED_TRACE(where + (selected ? ", selected" : ", not selected"));
                if (selected)
                    view.selectRow(0);
                else
                    view.clearSelection();
                const QRect cell = view.visualRect(model.index(0, model.status_column()));
                const QImage image = view.viewport()->grab(cell).toImage();
                // The row's own background at the cell's right end, past the chip; the label
                // is the part of the chip that stands out from it most.
                const QColor background = image.pixelColor(image.width() - 2, image.height() / 2);
                const QColor tone = kit::Theme::global().color("primary.background");
                int nearest_tone = 3 * 255;
                for (int y = 0; y < image.height(); ++y) {
                    for (int x = 0; x < image.width(); ++x) {
                        const QColor pixel = image.pixelColor(x, y);
                        nearest_tone =
                            std::min(nearest_tone, std::abs(pixel.red() - tone.red()) +
                                                       std::abs(pixel.green() - tone.green()) +
                                                       std::abs(pixel.blue() - tone.blue()));
                    }
                }
                if (selected)
                    EXPECT_GE(velmo::test::ink_contrast(image, background), 4.5)
                        << "on " << background.name().toStdString();
                else
                    EXPECT_LE(nearest_tone, 24) << tone.name().toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace velmo::ui::content::users_tab
