// The table options form's header: the table's name in the theme's monospace font with 0.25 rem
// below it, and the definition values in that font too.

#include "ui/object_ops/table_options_form.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::object_ops {
namespace {

TEST(TableOptionsFormLayout, TheNameAndDefinitionUseTheThemesMonospaceFontUnderASmallGap) {
    auto& theme = kit::Theme::global();
    const QString family = theme.mono_font_family();
    // The font family is set before the form is built and is one no real theme would use, so a
    // label that shows it must have taken it from the theme. The two sizes are passed back
    // unchanged.
    theme.set_fonts(QStringLiteral("Velmo Test Mono"), theme.font_size(), theme.mono_font_size());
    TableOptionsForm form("db.orders", "MergeTree", "", "", "",
                          {{"ORDER BY", "(id, created)"}, {"PARTITION BY", "toYYYYMM(created)"}},
                          {});
    form.resize(640, 700);
    form.show();
    // The theme is shared by the whole process, so the old family is put back before the first
    // assertion: a failed ASSERT leaves the test at once and would skip a later restore.
    theme.set_fonts(family, theme.font_size(), theme.mono_font_size());

    auto* title = form.findChild<QLabel*>("table-options-title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->font().family().toStdString(), "Velmo Test Mono");
    EXPECT_EQ(title->font().pixelSize(), kit::rem_px(0.875));
    // Counts the labels found. Without it, a form that showed no definition values would pass, as
    // the checks in the loop would never run.
    int values = 0;
    for (const QString text : {"(id, created)", "toYYYYMM(created)"})
        for (const auto* label : form.findChildren<QLabel*>())
            if (label->text() == text) {
                ++values;
                EXPECT_EQ(label->font().family().toStdString(), "Velmo Test Mono")
                    << text.toStdString();
                EXPECT_EQ(label->font().pixelSize(), kit::rem_px(0.875)) << text.toStdString();
            }
    EXPECT_EQ(values, 2);

    // Under the header 0.25 rem, between the cards and the footer 0.75 rem.
    const auto* options = form.findChild<QWidget*>("card-table-options");
    const auto* definition = form.findChild<QWidget*>("card-table-definition");
    const auto* engine = form.findChild<QLabel*>("table-options-engine");
    ASSERT_TRUE(options && definition && engine);
    // The title and the engine label may differ in height, so the header ends at the lower of the
    // two.
    const int header_bottom = std::max(title->geometry().bottom(), engine->geometry().bottom());
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1. A header at y 10
    // with height 20 has its bottom at 29; cards that start at y 34 leave 34 - 29 - 1 = 4 pixels.
    EXPECT_EQ(options->y() - header_bottom - 1, kit::rem_px(0.25));
    EXPECT_EQ(definition->y() - options->geometry().bottom() - 1, kit::rem_px(0.75));
}

}  // namespace
}  // namespace velmo::ui::object_ops
