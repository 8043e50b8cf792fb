#include "ui/preferences_window/theme_colors.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QColorDialog>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <map>
#include <memory>
#include <vector>

#include "support/qt_application.h"
#include "support/tab_walk.h"
#include "support/theme_fonts.h"
#include "ui/appearance/appearance_fixture.h"
#include "ui/appearance/grid_colors.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

namespace velmo::ui::preferences_window {
namespace {

using app_state::Preferences;

struct ColorsPanel : appearance::test::AppearanceTest {
    std::shared_ptr<Preferences> record = std::make_shared<Preferences>();
    ColorAnswer answer;
    QWidget window;
    ThemeColorsPanel* panel = nullptr;

    void SetUp() override {
        AppearanceTest::SetUp();
        appearance::apply_theme(*record, "monospace");
        auto inner = local_preference_access(record);
        panel = new ThemeColorsPanel(
            {inner.current,
             [inner](Preferences p) {
                 inner.update(p);
                 appearance::apply_theme(p, "monospace");
             }},
            [this](QWidget*, const QColor&) { return answer; }, &window);
        window.resize(900, 1200);
        window.show();
        // The look's refresh the theme above queued lands here, not within the test.
        ASSERT_TRUE(::velmo::test::run_queued_events());
    }
    template <class T>
    T* find(const QString& name) {
        QApplication::processEvents();
        for (auto* w : panel->findChildren<T*>(name))
            if (w->isVisibleTo(panel)) return w;
        return nullptr;
    }
    void press(const char* name) {
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    int rows() {
        QApplication::processEvents();
        int n = 0;
        for (auto* w : panel->findChildren<QWidget*>(QRegularExpression("^theme-color-row-")))
            n += w->isVisibleTo(panel) ? 1 : 0;
        return n;
    }
};

TEST_F(ColorsPanel, PickingRestoringAndTheTwoTabs) {
    ASSERT_NE(find<QPushButton>("token-color-syntax.keyword"), nullptr)
        << panel->findChildren<QPushButton*>("token-color-syntax.keyword").size();
    EXPECT_EQ(rows(), 12);
    EXPECT_NE(find<QLabel>("theme-preview-json-note"), nullptr);
    EXPECT_FALSE(find<kit::Button>("theme-colors-reset-all")->isEnabled());
    EXPECT_EQ(find<QWidget>("token-reset-syntax.keyword"), nullptr);

    answer = ColorAnswer::chosen(QColor(0x12, 0x34, 0x56));
    press("token-color-syntax.keyword");
    EXPECT_EQ(record->theme_overrides["indigo"].light["syntax.keyword"].color, "#123456");
    EXPECT_TRUE(find<kit::Button>("theme-colors-reset-all")->isEnabled());
    EXPECT_NE(find<QWidget>("token-reset-syntax.keyword"), nullptr);
    EXPECT_EQ(panel->shown_color("syntax.keyword"), QColor(0x12, 0x34, 0x56));
    answer = {};  // a cancelled dialog stores nothing
    const Preferences before = *record;
    press("token-color-syntax.string");
    EXPECT_EQ(*record, before);
    press("token-reset-syntax.keyword");
    EXPECT_FALSE(record->theme_overrides["indigo"].light.contains("syntax.keyword"));

    panel->select_tab(ColorTab::EditorGrid);
    EXPECT_EQ(rows(), 7);
    EXPECT_EQ(find<QLabel>("theme-preview-json-note"), nullptr);
    answer = ColorAnswer::chosen(QColor(0x12, 0x34, 0x56, 128));
    press("token-color-grid.null");
    EXPECT_EQ(record->theme_overrides["indigo"].light["grid.null"].color, "#12345680");
    EXPECT_EQ(appearance::GridColors::current().null, QColor(0x12, 0x34, 0x56, 128));
}

// "None" in the colour dialog clears the colour: the entry stays (or is made) with no colour, so
// the item counts as overridden while its picker shows the theme's value.
TEST_F(ColorsPanel, TheDialogsNoneClearsTheColourAndKeepsTheEntry) {
    auto* own = new ThemeColorsPanel({[this] { return *record; },
                                      [this](Preferences p) {
                                          *record = p;
                                          appearance::apply_theme(p, "monospace");
                                      }},
                                     {}, &window);
    const QColor theme_value = *own->shown_color("syntax.string");
    const auto press_none = [] {
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* none = dialog->findChild<QPushButton*>("color-picker-none");
            ASSERT_NE(none, nullptr);
            EXPECT_EQ(none->text(), "None");
            none->click();
        });
    };
    QPushButton* picker = nullptr;
    for (auto* b : own->findChildren<QPushButton*>("token-color-syntax.string"))
        if (b->isVisibleTo(own)) picker = b;
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->width(), kit::rem_px(9));
    press_none();
    picker->click();
    ASSERT_TRUE(record->theme_overrides["indigo"].light.contains("syntax.string"));
    EXPECT_EQ(record->theme_overrides["indigo"].light["syntax.string"].color, std::nullopt);
    EXPECT_EQ(own->shown_color("syntax.string"), theme_value);

    record->theme_overrides["indigo"].light["syntax.string"].color = "#123456";
    for (auto* b : own->findChildren<QPushButton*>("token-color-syntax.string"))
        if (b->isVisibleTo(own)) picker = b;
    press_none();
    picker->click();
    EXPECT_EQ(record->theme_overrides["indigo"].light["syntax.string"].color, std::nullopt);
}

// The stored record goes through the same clean-up as the program's: a cleared colour, a colour
// that does not read and a family left with no entries are all kept.
TEST_F(ColorsPanel, ClearedAndUnreadableColoursStayOverrides) {
    const QColor keyword_theme = *panel->shown_color("syntax.keyword");
    answer = ColorAnswer::cleared();
    press("token-color-syntax.keyword");
    ASSERT_TRUE(record->theme_overrides["indigo"].light.contains("syntax.keyword"));
    EXPECT_EQ(record->theme_overrides["indigo"].light["syntax.keyword"], app_state::TokenStyle{});
    EXPECT_NE(find<QLabel>("token-dot-syntax.keyword"), nullptr);
    EXPECT_NE(find<QWidget>("token-reset-syntax.keyword"), nullptr);
    EXPECT_TRUE(find<kit::Button>("theme-colors-reset-all")->isEnabled());
    EXPECT_EQ(panel->shown_color("syntax.keyword"), keyword_theme);

    Preferences odd = *record;
    odd.theme_overrides["indigo"].light["syntax.string"].color = "not a colour";
    odd.theme_overrides["indigo"].light["syntax.number"].color = "#123456";
    const QColor string_theme = *panel->shown_color("syntax.string");
    local_preference_access(record).update(odd);
    appearance::apply_theme(*record, "monospace");
    EXPECT_EQ(record->theme_overrides["indigo"].light["syntax.string"].color, "not a colour");
    EXPECT_NE(find<QWidget>("token-reset-syntax.string"), nullptr);
    EXPECT_EQ(panel->shown_color("syntax.string"), string_theme);
    // The set it stands in is refused as a whole, as the theme reader has always done.
    EXPECT_NE(kit::Theme::global().syntax("number")->color, QColor(0x12, 0x34, 0x56));

    for (const char* key :
         {"token-reset-syntax.keyword", "token-reset-syntax.string", "token-reset-syntax.number"})
        press(key);
    ASSERT_TRUE(record->theme_overrides.contains("indigo"));
    EXPECT_TRUE(record->theme_overrides["indigo"].light.empty());
    EXPECT_FALSE(find<kit::Button>("theme-colors-reset-all")->isEnabled());
}

// With room for both the items stand at the left and the preview at the right; a panel narrower
// than both minimum widths and their gap puts the preview above the items.
TEST_F(ColorsPanel, ThePreviewStandsBesideTheItemsOnlyWhenBothFit) {
    const auto placed = [&](int width) {
        panel->resize(width, 1100);
        QApplication::processEvents();
        const auto* items = find<QWidget>("theme-color-items");
        const auto* preview = find<QWidget>("theme-color-preview");
        EXPECT_TRUE(items && preview);
        return std::pair(items ? items->geometry() : QRect(),
                         preview ? preview->geometry() : QRect());
    };
    const auto [wide_items, wide_preview] = placed(kit::rem_px(50));
    EXPECT_GT(wide_preview.left(), wide_items.right());
    EXPECT_EQ(wide_preview.top(), wide_items.top());
    const auto [narrow_items, narrow_preview] = placed(kit::rem_px(44));
    EXPECT_GT(narrow_items.top(), narrow_preview.bottom());
}

// Tab reads the column on the left, or the one above, whole before the other, both ways the
// columns stand and after a turn from one to the other.
TEST_F(ColorsPanel, TabReadsTheColumnsInTheOrderTheyStand) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // An edit turns "Restore all" on: the stop above both columns the walks start from.
    answer = ColorAnswer::chosen(QColor(0x12, 0x34, 0x56));
    press("token-color-syntax.keyword");
    auto* restore_all = find<kit::Button>("theme-colors-reset-all");
    ASSERT_TRUE(restore_all && restore_all->isEnabled());
    const struct {
        double width_rem;
        const char* first;  // the column Tab reads first
    } cases[] = {{50, "theme-color-items"}, {44, "theme-color-preview"}, {50, "theme-color-items"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width_rem);
        panel->resize(kit::rem_px(c.width_rem), 1100);
        QApplication::processEvents();
        auto* items = find<QWidget>("theme-color-items");
        auto* preview = find<QWidget>("theme-color-preview");
        ASSERT_TRUE(items && preview);
        restore_all->setFocus(Qt::TabFocusReason);
        QStringList columns;  // the column of each stop in turn, once per run of stops
        QStringList names;
        for (auto* stop : ::velmo::test::tab_walk(&window)) {
            names << ::velmo::test::stop_name(stop);
            const QString in = items->isAncestorOf(stop)     ? items->objectName()
                               : preview->isAncestorOf(stop) ? preview->objectName()
                                                             : QString();
            if (!in.isEmpty() && (columns.isEmpty() || columns.back() != in)) columns << in;
        }
        const QString second = QString::fromLatin1(c.first) == items->objectName()
                                   ? preview->objectName()
                                   : items->objectName();
        EXPECT_EQ(columns.join(", ").toStdString(), c.first + (", " + second).toStdString())
            << names.join(", ").toStdString();
    }
}

// The sample grid's fixed columns keep their widths, the bio takes the rest, and the row numbers
// and balances stand at the right of their cells.
TEST_F(ColorsPanel, TheSampleGridsColumnsKeepTheirWidths) {
    panel->resize(kit::rem_px(44), 1100);
    const auto* balance = find<QLabel>("theme-preview-cell-1-4");
    const auto* number = find<QLabel>("theme-preview-cell-1-0");
    const auto* bio = find<QLabel>("theme-preview-cell-1-3");
    ASSERT_TRUE(balance && number && bio);
    EXPECT_EQ(balance->text(), "1024.50");
    EXPECT_GE(balance->width(), kit::rem_px(4.5));  // wider only when its texts need it
    EXPECT_GE(number->width(), kit::rem_px(1.25));
    EXPECT_TRUE(balance->alignment() & Qt::AlignRight);
    EXPECT_TRUE(number->alignment() & Qt::AlignRight);
    EXPECT_FALSE(bio->alignment() & Qt::AlignRight);
    EXPECT_EQ(balance->height(), kit::rem_px(1.75));
    EXPECT_GT(bio->width(), kit::rem_px(4.5));
    // The cells in the editor's font at its size; the header line ends in a border across the
    // whole row, gutter and legend included.
    const auto& theme = kit::Theme::global();
    EXPECT_EQ(balance->font().family(), theme.mono_font_family());
    EXPECT_EQ(balance->font().pixelSize(), static_cast<int>(theme.mono_font_size()));
    for (int column = 0; column < 6; ++column) {
        const auto* head = find<QLabel>(QStringLiteral("theme-preview-cell-0-%1").arg(column));
        ASSERT_NE(head, nullptr) << column;
        EXPECT_TRUE(head->styleSheet().contains("border-bottom: 1px solid")) << column;
    }
    // The preview editor sits in a bordered box of the editor background.
    auto* editor = find<QWidget>("theme-preview-editor");
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->parentWidget(), nullptr);
    EXPECT_EQ(editor->parentWidget()->objectName(), "theme-preview-editor-box");
    EXPECT_TRUE(editor->parentWidget()->styleSheet().contains("border: 1px solid"));
}

// A text-size change and its return leave the sample grid's columns as wide as a panel built at
// that size: none keeps the width the other size gave it.
TEST_F(ColorsPanel, TheSampleGridsColumnsFollowATextSizeChangeBothWays) {
    const ::velmo::test::ThemeFontSize sizes;
    const auto widths = [&] {
        for (int round = 0; round < 8; ++round) EXPECT_TRUE(::velmo::test::run_queued_events());
        std::vector<int> all;
        for (int column = 0; column < 6; ++column) {
            const auto* cell = find<QLabel>(QStringLiteral("theme-preview-cell-1-%1").arg(column));
            EXPECT_NE(cell, nullptr) << column;
            all.push_back(cell ? cell->width() : -1);
        }
        return all;
    };
    sizes.set(13);
    const std::vector<int> at_13 = widths();
    sizes.set(20);
    EXPECT_NE(widths(), at_13) << "the columns follow the size";
    sizes.set(13);
    EXPECT_EQ(widths(), at_13);
}

// The sample grid tints its rows as the data grid does, cuts no text (the row numbers and the
// balances included) and sets the legend off by 0.5 rem; every item row ends in a border line.
TEST_F(ColorsPanel, TheSampleGridDrawsLikeTheDataGrid) {
    panel->resize(kit::rem_px(44), 1100);
    auto* table = find<QWidget>("theme-preview-grid");
    ASSERT_NE(table, nullptr);
    for (int row = 0; row <= 6; ++row)
        for (int column = 0; column < 5; ++column) {
            const auto* cell =
                find<QLabel>(QStringLiteral("theme-preview-cell-%1-%2").arg(row).arg(column));
            ASSERT_NE(cell, nullptr) << row << "," << column;
            EXPECT_LE(cell->sizeHint().width(), cell->width())
                << cell->text().toStdString() << " is cut";
        }
    const QImage image = table->grab().toImage();
    const QColor background = kit::Theme::global().color("table.background");
    const auto at = [&](const QLabel* cell, QPoint offset) {
        return image.pixelColor(cell->mapTo(table, offset));
    };
    const auto grid = appearance::GridColors::current();
    struct Tint {
        const char* cell;
        QColor colour;
        double opacity;
    };
    for (const Tint& t : {Tint{"theme-preview-cell-4-1", grid.inserted, 0.16},
                          Tint{"theme-preview-cell-5-1", grid.deleted, 0.12},
                          Tint{"theme-preview-cell-3-2", grid.modified, 0.22},
                          Tint{"theme-preview-cell-6-1", grid.selected, 0.08},
                          Tint{"theme-preview-cell-1-1", background, 0}}) {
        SCOPED_TRACE(t.cell);
        const auto* cell = find<QLabel>(t.cell);
        ASSERT_NE(cell, nullptr);
        const QColor shown = at(cell, {1, 1});
        const auto mix = [&](int back, int front) {
            return back * (1 - t.opacity) + front * t.opacity;
        };
        EXPECT_NEAR(shown.red(), mix(background.red(), t.colour.red()), 3);
        EXPECT_NEAR(shown.green(), mix(background.green(), t.colour.green()), 3);
        EXPECT_NEAR(shown.blue(), mix(background.blue(), t.colour.blue()), 3);
    }
    // The legend's first ink lies at least 0.5 rem inside its cell.
    const auto* legend = find<QLabel>("theme-preview-cell-1-5");
    ASSERT_NE(legend, nullptr);
    int first_ink = -1;
    for (int x = 0; x < legend->width() && first_ink < 0; ++x)
        for (int y = 0; y < legend->height(); ++y)
            if (at(legend, {x, y}) != background) {
                first_ink = x;
                break;
            }
    EXPECT_GE(first_ink, kit::rem_px(0.5));

    auto* row = find<QWidget>("theme-color-row-syntax.keyword");
    ASSERT_NE(row, nullptr);
    const QImage line = row->grab().toImage();
    EXPECT_EQ(line.pixelColor(row->width() / 2, row->height() - 1),
              kit::Theme::global().color("border"));
    EXPECT_NE(line.pixelColor(row->width() / 2, row->height() - 3),
              kit::Theme::global().color("border"));
}

// The nineteen pickers are made once; an edit or a theme change touches only the pickers whose
// colour changed.
TEST_F(ColorsPanel, PickersAreMadeOnceAndOnlyChangedOnesAreTouched) {
    std::map<QString, QPushButton*> pickers;
    for (auto* picker : panel->findChildren<QPushButton*>(QRegularExpression("^token-color-")))
        pickers[picker->objectName()] = picker;
    ASSERT_EQ(pickers.size(), 19U);
    struct StyleChanges : QObject {
        std::map<QObject*, int> count;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::StyleChange) ++count[watched];
            return false;
        }
    } changes;
    for (auto& [name, picker] : pickers) picker->installEventFilter(&changes);

    answer = ColorAnswer::chosen(QColor(0x12, 0x34, 0x56));
    press("token-color-syntax.keyword");
    panel->select_tab(ColorTab::EditorGrid);
    panel->select_tab(ColorTab::Syntax);
    emit kit::Theme::global().changed();
    QApplication::processEvents();

    std::map<QString, QPushButton*> after;
    for (auto* picker : panel->findChildren<QPushButton*>(QRegularExpression("^token-color-")))
        after[picker->objectName()] = picker;
    EXPECT_EQ(after, pickers);
    EXPECT_GT(changes.count[pickers["token-color-syntax.keyword"]], 0);
    EXPECT_EQ(pickers["token-color-syntax.keyword"]->text(), "#123456");
    for (auto& [name, picker] : pickers) {
        if (name != "token-color-syntax.keyword") {
            EXPECT_EQ(changes.count[picker], 0) << name.toStdString();
        }
    }
}

// The preview (its editor, the editor's box and the sample grid with its cells) is made once with
// the panel; an edit, a tab switch and a theme change only bring it up to date.
TEST_F(ColorsPanel, ThePreviewIsMadeOnceAndFollowsEachEdit) {
    const auto preview_widgets = [&] {
        std::vector<QObject*> widgets;
        for (auto* widget : panel->findChildren<QWidget*>(QRegularExpression("^theme-preview-")))
            widgets.push_back(widget);
        widgets.push_back(panel->findChild<QWidget*>("theme-color-preview"));
        return widgets;
    };
    const auto before = preview_widgets();
    ASSERT_NE(find<QWidget>("theme-preview-editor"), nullptr);
    ASSERT_NE(find<QWidget>("theme-preview-grid"), nullptr);
    ASSERT_EQ(before.size(), 1 + 1 + 1 + 1 + 7 * 6 + 1U);  // editor, box, note, grid, cells, column

    panel->select_tab(ColorTab::EditorGrid);
    EXPECT_EQ(find<QLabel>("theme-preview-json-note"), nullptr);
    answer = ColorAnswer::chosen(QColor(0x10, 0x80, 0x20));
    press("token-color-grid.inserted");
    panel->select_tab(ColorTab::Syntax);
    EXPECT_NE(find<QLabel>("theme-preview-json-note"), nullptr);
    emit kit::Theme::global().changed();
    QApplication::processEvents();
    EXPECT_EQ(preview_widgets(), before);
    const QString tint = kit::css_color(kit::with_opacity(QColor(0x10, 0x80, 0x20), 0.16));
    EXPECT_TRUE(find<QLabel>("theme-preview-cell-4-1")->styleSheet().contains(tint))
        << find<QLabel>("theme-preview-cell-4-1")->styleSheet().toStdString();
}

// The rows' sizes are in rem: they follow a change of the text size.
TEST_F(ColorsPanel, RowSizesFollowTheTextSize) {
    auto& theme = kit::Theme::global();
    const QString mono = theme.mono_font_family();
    const double size = theme.font_size();
    const double mono_size = theme.mono_font_size();
    theme.set_fonts(mono, 19, mono_size);
    panel->render();
    answer = ColorAnswer::chosen(QColor(0x12, 0x34, 0x56));
    press("token-color-syntax.keyword");
    auto* row = find<QWidget>("theme-color-row-syntax.keyword");
    auto* dot = find<QLabel>("token-dot-syntax.keyword");
    auto* restore = find<QWidget>("token-reset-syntax.keyword");
    ASSERT_TRUE(row && dot && restore);
    EXPECT_EQ(row->minimumHeight(), kit::rem_px(2));
    EXPECT_EQ(row->layout()->contentsMargins(),
              QMargins(kit::rem_px(0.5), kit::rem_px(0.25), kit::rem_px(0.5), kit::rem_px(0.25)));
    EXPECT_EQ(row->layout()->spacing(), kit::rem_px(0.75));
    EXPECT_EQ(dot->size(), QSize(kit::rem_px(0.375), kit::rem_px(0.375)));
    EXPECT_EQ(dot->parentWidget()->width(), kit::rem_px(0.5));
    EXPECT_EQ(restore->parentWidget()->width(), kit::rem_px(1.5));
    EXPECT_EQ(panel->layout()->spacing(), kit::rem_px(1));
    theme.set_fonts(mono, size, mono_size);
}

TEST_F(ColorsPanel, BoldShowsTheThemesStyleAndStoresItsOpposite) {
    auto* bold = find<kit::Button>("token-bold-syntax.keyword");
    ASSERT_NE(bold, nullptr);
    // Icon buttons, drawn with the kit's bold and italic icons.
    EXPECT_TRUE(bold->has_icon());
    EXPECT_TRUE(bold->text().isEmpty());
    EXPECT_TRUE(find<kit::Button>("token-italic-syntax.keyword")->has_icon());
    const bool shown = bold->isChecked();
    bold->click();
    EXPECT_EQ(record->theme_overrides.at("indigo").light.at("syntax.keyword").bold, !shown);
    EXPECT_EQ(find<kit::Button>("token-bold-syntax.keyword")->isChecked(), !shown);
    EXPECT_EQ(find<kit::Button>("token-bold-grid.null"),
              nullptr);  // editor and grid items have none
}

TEST_F(ColorsPanel, RestoreAllClearsOnlyTheModeOnScreen) {
    record->theme_overrides["indigo"].dark["grid.null"].color = "#111111";
    appearance::apply_theme(*record, "monospace");
    panel->render();
    EXPECT_FALSE(find<kit::Button>("theme-colors-reset-all")->isEnabled());  // only the other mode
    record->theme_overrides["indigo"].light["syntax.string"].color = "#222222";
    panel->render();
    press("theme-colors-reset-all");
    auto dialogs = kit::open_dialogs(&window);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(
        dialogs[0]->description().toStdString(),
        "Clears all custom colors of Indigo in Light. Other themes and the other mode are not "
        "affected.");
    // Losing every custom colour of a mode is asked as the other destructive questions are.
    EXPECT_EQ(dialogs[0]->confirm_button()->button_style(), kit::ButtonStyle::Danger);
    EXPECT_EQ(dialogs[0]->confirm_button()->text(), "Restore");
    EXPECT_EQ(dialogs[0]->cancel_button()->text(), "Cancel");
    dialogs[0]->confirm();
    EXPECT_TRUE(record->theme_overrides.at("indigo").light.empty());
    EXPECT_EQ(record->theme_overrides.at("indigo").dark.at("grid.null").color, "#111111");
    bool toasted = false;
    if (auto* overlay = kit::ToastOverlay::find(&window))
        toasted =
            overlay->toast_with_text("Restored the default colors of Indigo · Light") != nullptr;
    EXPECT_TRUE(toasted);
}

}  // namespace
}  // namespace velmo::ui::preferences_window
