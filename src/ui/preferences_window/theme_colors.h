#pragma once

// The colour panel of the Theme & Appearance page: the nineteen colours a user may override for
// the family and appearance mode on screen (twelve syntax tokens with bold and italic, two editor
// backgrounds, five data grid colours), with a live preview: a sample SQL editor and a small grid
// in every grid state. Every edit is a new preferences record; the theme is then re-applied and
// the pickers follow it.

#include <QBoxLayout>
#include <QColor>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/preferences_window/preference_access.h"

class QFrame;
class QLabel;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;
class QsciScintilla;

namespace velmo::ui::kit {
class Button;
class SegmentedStrip;
}  // namespace velmo::ui::kit

namespace velmo::ui::preferences_window {

struct ColorItem {
    std::string_view key;        // "syntax.keyword"
    std::string_view label_key;  // "prefs.theme.color.keyword"
    std::string_view note_key;   // empty when none
};
// The nineteen items in panel order.
const std::vector<ColorItem>& color_items();

enum class ColorTab { Syntax, EditorGrid };

// What the colour dialog answered: a colour, none (the colour cleared), or nothing (cancelled).
struct ColorAnswer {
    enum class Kind { Cancelled, Chosen, Cleared };
    Kind kind = Kind::Cancelled;
    QColor color;  // Chosen

    static ColorAnswer chosen(QColor c) { return {Kind::Chosen, c}; }
    static ColorAnswer cleared() { return {Kind::Cleared, {}}; }
};
using ColorAsk = std::function<ColorAnswer(QWidget*, const QColor&)>;

// "Light" or "Dark".
std::string mode_label(bool dark);
// Whether the family has an override for the key in the mode (whatever its fields).
bool is_overridden(const app_state::Preferences& p, std::string_view key);
bool has_mode_overrides(const app_state::Preferences& p);

class ThemeColorsPanel : public QWidget {
    Q_OBJECT

  public:
    // `pick` asks the user for a colour (the colour dialog with its "None" button by default).
    ThemeColorsPanel(PreferenceAccess access, ColorAsk pick = {}, QWidget* parent = nullptr);

    void render();
    void select_tab(ColorTab tab);
    ColorTab tab() const { return tab_; }
    // The picker's colour now shown for a key.
    std::optional<QColor> shown_color(std::string_view key) const;
    void confirm_reset_all();
    // Side by side, the panel may still shrink to the width of its stacked columns.
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    static constexpr double kItemsMinRem = 24;
    static constexpr double kPreviewMinRem = 21;
    static QBoxLayout::Direction columns_direction(int width);
    // One item's controls, made once with the panel.
    struct Row {
        QWidget* row = nullptr;
        QLabel* dot = nullptr;
        QPushButton* picker = nullptr;
        std::optional<QColor> shown;  // the colour the picker shows
        kit::Button* bold = nullptr;
        kit::Button* italic = nullptr;
        QWidget* restore = nullptr;
        QHBoxLayout* line = nullptr;
        QVBoxLayout* texts = nullptr;
        QWidget* dot_slot = nullptr;
        QWidget* restore_slot = nullptr;
    };
    void build();
    QWidget* item_row(const ColorItem& item);
    void sync_row(Row& row, std::string_view key, const app_state::Preferences& p);
    QWidget* build_preview();
    void refresh_preview();
    void follow_columns_in_tab_order();

    PreferenceAccess access_;
    ColorAsk pick_;
    ColorTab tab_ = ColorTab::Syntax;
    QVBoxLayout* body_ = nullptr;
    QBoxLayout* columns_ = nullptr;  // the preview and the items
    QLabel* editing_ = nullptr;
    kit::Button* reset_ = nullptr;
    kit::SegmentedStrip* tabs_ = nullptr;
    QWidget* editor_heading_ = nullptr;
    QWidget* grid_heading_ = nullptr;
    // The preview column: title, note, sample editor in its box, the JSON note, the sample grid
    // (a header line and six rows of gutter, four cells and legend).
    static constexpr int kPreviewRows = 7;
    static constexpr int kPreviewColumns = 6;
    struct Preview {
        QWidget* column = nullptr;
        QVBoxLayout* layout = nullptr;
        QLabel* title = nullptr;
        QLabel* note = nullptr;
        QsciScintilla* editor = nullptr;
        QFrame* editor_box = nullptr;
        QVBoxLayout* editor_frame = nullptr;
        QLabel* json_note = nullptr;
        QWidget* grid = nullptr;
        std::array<std::array<QLabel*, kPreviewColumns>, kPreviewRows> cells{};
    };
    Preview preview_;
    QVBoxLayout* items_ = nullptr;
    QWidget* items_column_ = nullptr;
    std::vector<std::pair<std::string, Row>> rows_;  // in item order
};

}  // namespace velmo::ui::preferences_window
