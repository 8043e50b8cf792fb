// The account list's status cell: its badges are drawn as chips 0.25 rem apart, at the theme's
// text size.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <vector>

#include "support/theme_fonts.h"
#include "ui/content/users_tab/user_list.h"
#include "ui/kit/sizes.h"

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

}  // namespace
}  // namespace velmo::ui::content::users_tab
