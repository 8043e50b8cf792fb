/*
 * Lets the user recolour the current theme item by item: rows with a colour picker, style toggles
 * and a restore button stand next to a sample editor and grid. The row and preview widgets are
 * made once, in the constructor, and from then on only adjusted. Handlers write changed
 * preferences through access_, and render() reads them back and brings the rows, the tabs and the
 * preview into line. The same render() runs when the theme reports a change, so edits and theme
 * switches take one path. Two things depend on order: build() comes before the first render(), and
 * a row's index in rows_ is fixed when the row is made, because its handlers look the row up by
 * it.
 */
#include "ui/preferences_window/theme_colors.h"

#include <Qsci/qsciscintilla.h>

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/appearance/apply_theme.h"
#include "ui/appearance/color_text.h"
#include "ui/appearance/grid_colors.h"
#include "ui/appearance/theme_choices.h"
#include "ui/danger_dialog/danger_dialog.h"
#include "ui/kit/button.h"
#include "ui/kit/mono_font.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/tab_order.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/preferences_window/settings_page.h"
#include "ui/preferences_window/theme_page_model.h"
#include "ui/sql_editor/editor_highlighter.h"

namespace velmo::ui::preferences_window {
namespace {

using app_state::Preferences;

// Without a colour the button is transparent and only its border shows. sync_row compares the
// result with the sheet already set, so equal input has to give equal text.
QString swatch_style(const std::optional<QColor>& colour) {
    return QStringLiteral(
               "QPushButton { background: %1; border: 1px solid %2; border-radius: 4px; "
               "min-height: 22px; }")
        .arg(colour ? kit::css_color(*colour) : QStringLiteral("transparent"),
             kit::theme_css("border"));
}

// The colour dialog with a "None" button beside OK and Cancel, which clears the colour.
ColorAnswer ask_color(QWidget* owner, const QColor& current) {
    QColorDialog dialog(current, owner);
    // Qt's own dialog is needed because the button box is looked up among its child widgets below,
    // and a native dialog has none to find. The alpha channel lets a colour be translucent.
    dialog.setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
    bool cleared = false;
    // If no button box is found the dialog still works, only without the extra button.
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
        auto* none =
            buttons->addButton(kit::tr("prefs.theme.color_none"), QDialogButtonBox::ResetRole);
        none->setObjectName(QStringLiteral("color-picker-none"));
        // A button in the reset role does not close the dialog by itself, so the handler does.
        // Capturing locals by reference holds because exec() below keeps this function running as
        // long as the button can be clicked.
        QObject::connect(none, &QPushButton::clicked, &dialog, [&] {
            cleared = true;
            dialog.reject();
        });
    }
    if (dialog.exec() == QDialog::Accepted && dialog.selectedColor().isValid())
        return ColorAnswer::chosen(dialog.selectedColor());
    // "None" and Cancel both end as a rejected dialog; only the flag tells them apart. An accepted
    // but invalid colour also falls through to here.
    return cleared ? ColorAnswer::cleared() : ColorAnswer{};
}

// The padding is 0.5rem at the top and sides and 0.25rem at the bottom, so the heading sits closer
// to the rows it introduces: 8 and 4 pixels when a rem is 16. The label has no parent yet; the
// layout it is added to gives it one.
QLabel* heading(std::string_view key) {
    auto* label = new QLabel(kit::tr(key));
    label->setStyleSheet(muted_style(0.875) + QStringLiteral(" padding: %1px %1px %2px %1px;")
                                                  .arg(kit::rem_px(0.5))
                                                  .arg(kit::rem_px(0.25)));
    return label;
}

}  // namespace

// Each entry holds the preference key, the label's text key and an optional note key; an empty
// note makes no label. The part of the key before the dot decides where the item goes: build()
// picks out "syntax.", "editor." and "grid." in turn, so a key with another prefix would get no
// row. Within a group the rows follow the order here. "syntax." keys also get the bold and italic
// toggles.
const std::vector<ColorItem>& color_items() {
    static const std::vector<ColorItem> items = {
        {"syntax.keyword", "prefs.theme.color.keyword", ""},
        {"syntax.string", "prefs.theme.color.string", ""},
        {"syntax.number", "prefs.theme.color.number", ""},
        {"syntax.comment", "prefs.theme.color.comment", ""},
        {"syntax.function", "prefs.theme.color.function", ""},
        {"syntax.type", "prefs.theme.color.type", ""},
        {"syntax.boolean", "prefs.theme.color.boolean", ""},
        {"syntax.attribute", "prefs.theme.color.attribute", ""},
        {"syntax.constant", "prefs.theme.color.constant", "prefs.theme.colors_json_only"},
        {"syntax.variable", "prefs.theme.color.variable", ""},
        {"syntax.property", "prefs.theme.color.property", "prefs.theme.colors_json_only"},
        {"syntax.operator", "prefs.theme.color.operator", ""},
        {"editor.selection", "prefs.theme.color.selection", "prefs.theme.colors_selection_note"},
        {"editor.active_line", "prefs.theme.color.active_line", ""},
        {"grid.null", "prefs.theme.color.grid_null", ""},
        {"grid.modified", "prefs.theme.color.grid_modified", ""},
        {"grid.inserted", "prefs.theme.color.grid_inserted", ""},
        {"grid.deleted", "prefs.theme.color.grid_deleted", ""},
        {"grid.selected", "prefs.theme.color.grid_selected", ""},
    };
    return items;
}

std::string mode_label(bool dark) {
    return lib::i18n::t(dark ? "prefs.theme.dark" : "prefs.theme.light");
}

// Looks only at the overrides of the family and mode now in use. An item changed for the dark mode
// of a family therefore does not count as overridden while its light mode is current.
bool is_overridden(const Preferences& p, std::string_view key) {
    const auto target = appearance::current_theme_target(p);
    return appearance::family_overrides(p, target.family_id, target.dark)
        .contains(std::string(key));
}

// Covers the same family and mode that confirm_reset_all() clears, so the reset button is enabled
// just when there is something for it to remove.
bool has_mode_overrides(const Preferences& p) {
    const auto target = appearance::current_theme_target(p);
    return !appearance::family_overrides(p, target.family_id, target.dark).empty();
}

ThemeColorsPanel::ThemeColorsPanel(PreferenceAccess access, ColorAsk pick, QWidget* parent)
    : QWidget(parent), access_(std::move(access)), pick_(std::move(pick)) {
    setObjectName(QStringLiteral("theme-colors"));
    // An empty function selects the dialog above; a caller can pass its own to supply the answer
    // in another way.
    if (!pick_) pick_ = ask_color;
    body_ = new QVBoxLayout(this);
    // The width it needs depends on the columns' direction, which follows the width it gets:
    // minimumSizeHint gives the narrower of the two, so a shrinking page can stack them.
    body_->setSizeConstraint(QLayout::SetNoConstraint);
    body_->setContentsMargins(0, 8, 0, 8);
    // build() makes the widgets that render() uses without a null check, so it has to come before
    // both the connection and the first render(). It also leaves texts such as the "editing" line
    // blank, which that first call fills in.
    build();
    // Every stored edit re-applies the theme; the pickers and the preview follow it.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, &ThemeColorsPanel::render);
    render();
}

// The chosen tab lives only in this panel and is not written to the preferences, so a switch needs
// a redraw but no update.
void ThemeColorsPanel::select_tab(ColorTab tab) {
    if (tab == tab_) return;
    tab_ = tab;
    render();
}

// Works the colour out from the current preferences with the function sync_row uses, rather than
// reading the row's stored copy, so it does not depend on a redraw having happened.
std::optional<QColor> ThemeColorsPanel::shown_color(std::string_view key) const {
    return appearance::effective_token_color(access_.current(), key);
}

// The family and mode are settled when the dialog opens and captured by value. If the theme
// changes while the question is on screen, the answer still clears the family and mode its text
// named. Unlike the row handlers, this calls no render() and leaves the redraw to the theme's
// change signal.
void ThemeColorsPanel::confirm_reset_all() {
    const Preferences p = access_.current();
    const auto target = appearance::current_theme_target(p);
    const std::string mode = mode_label(target.dark);
    // The panel may be destroyed while the dialog is open; the guarded pointer then turns null and
    // the handler does nothing.
    QPointer<ThemeColorsPanel> self(this);
    danger_dialog::confirm(
        window(), kit::tr("prefs.theme.colors_reset_title"), kit::tr("prefs.theme.colors_reset_ok"),
        kit::tr("prefs.theme.colors_reset_description",
                {{"family", target.family_name}, {"mode", mode}}),
        [self, target, mode](QWidget*) {
            if (!self) return true;
            // The preferences are read again on confirmation, not taken from the copy made at
            // opening, so changes stored in between are kept.
            self->access_.update(appearance::clear_family_overrides(self->access_.current(),
                                                                    target.family_id, target.dark));
            kit::push_notification(
                self->window(),
                kit::make_notification(kit::ToastKind::Success,
                                       kit::tr("prefs.theme.colors_reset_done",
                                               {{"family", target.family_name}, {"mode", mode}})));
            return true;
        });
}

// Makes one row, wires its handlers and records its controls in rows_. Most rem-based sizes, the
// colour text and the toggles' state are left to sync_row, which render() calls for each row. The
// returned widget has no parent until build() adds it to a layout.
QWidget* ThemeColorsPanel::item_row(const ColorItem& item) {
    const std::string key(item.key);
    Row controls;
    auto* row = new QWidget();
    controls.row = row;
    row->setObjectName(QString::fromStdString("theme-color-row-" + key));
    // A line under every row; the property keeps the rule off the row's children.
    row->setAttribute(Qt::WA_StyledBackground);
    // render() sets a style sheet whose selector matches this property, which is how the bottom
    // line reaches the row alone.
    row->setProperty("color-row", true);
    auto* line = new QHBoxLayout(row);
    controls.line = line;
    // The dot is a round mark in a slot of its own.
    controls.dot_slot = new QWidget();
    auto* dot_line = new QHBoxLayout(controls.dot_slot);
    dot_line->setContentsMargins(0, 0, 0, 0);
    auto* dot = new QLabel();
    controls.dot = dot;
    dot->setObjectName(QString::fromStdString("token-dot-" + key));
    dot_line->addWidget(dot, 0, Qt::AlignCenter);
    line->addWidget(controls.dot_slot);
    auto* texts = new QVBoxLayout();
    controls.texts = texts;
    // The texts wrap in a narrow window rather than push the row past the page's edge.
    auto* label = new QLabel(kit::tr(item.label_key));
    label->setWordWrap(true);
    texts->addWidget(label);
    if (!item.note_key.empty()) {
        auto* note = new QLabel(kit::tr(item.note_key));
        note->setWordWrap(true);
        mute(note);
        texts->addWidget(note);
    }
    line->addLayout(texts, 1);
    auto* picker = new QPushButton();
    controls.picker = picker;
    picker->setObjectName(QString::fromStdString("token-color-" + key));
    picker->setFixedWidth(kit::rem_px(9));
    picker->setStyleSheet(swatch_style(std::nullopt));
    // This is the position the row will have after the append at the end: 0 for the first row, 1
    // for the second. The handlers keep the index and not a reference, since growth of rows_ can
    // move its elements. It stays right as long as each call appends exactly one row and none is
    // removed or reordered.
    const std::size_t index = rows_.size();
    connect(picker, &QPushButton::clicked, this, [this, key, index] {
        // Copied, since the pick may run a dialog during which a redraw can change the row. The
        // picker starts at the colour last drawn, or at white when the item has none.
        const auto shown = rows_[index].second.shown;
        const auto answer = pick_(window(), shown.value_or(QColor(Qt::white)));
        // Cancelling stores nothing. Clearing goes on with an empty optional, so it does reach the
        // preferences as an edit.
        if (answer.kind == ColorAnswer::Kind::Cancelled) return;
        std::optional<QColor> picked;
        if (answer.kind == ColorAnswer::Kind::Chosen) picked = answer.color;
        // The preferences are read after the pick returns, so an edit stored while a dialog was
        // open is not overwritten.
        access_.update(appearance::on_token_color_picked(access_.current(), picked, key));
        render();
    });
    line->addWidget(picker);
    auto* toggles = new QHBoxLayout();
    toggles->setSpacing(4);
    // Rows of the editor and grid groups skip this and keep no toggle buttons, which sync_row
    // checks for before it touches them.
    if (key.starts_with("syntax.")) {
        const auto toggle = [&](const char* id, const char* icon, const char* tip, bool is_bold) {
            auto* b = new kit::Button(kit::ButtonStyle::Ghost, QString());
            b->setObjectName(QString::fromStdString(std::string(id) + key));
            b->set_icon_path(QString::fromLatin1(icon));
            b->set_size(kit::ButtonSize::Small);
            b->setCheckable(true);
            b->setToolTip(kit::tr(tip));
            // The button shows the theme's style; a click stores its opposite.
            connect(b, &QPushButton::clicked, this, [this, key, index, is_bold] {
                // The state comes from the "on" property that sync_row sets, not from isChecked():
                // a checkable button has already flipped its check by the time clicked arrives.
                // With "on" true the click stores false, and the redraw then sets the check to
                // match the theme.
                const Row& now_row = rows_[index].second;
                const bool on = (is_bold ? now_row.bold : now_row.italic)->property("on").toBool();
                const Preferences now = access_.current();
                access_.update(is_bold ? appearance::on_token_bold_toggled(now, key, !on)
                                       : appearance::on_token_italic_toggled(now, key, !on));
                render();
            });
            toggles->addWidget(b);
            return b;
        };
        controls.bold = toggle("token-bold-", "icons/bold.svg", "prefs.theme.colors_bold", true);
        controls.italic =
            toggle("token-italic-", "icons/italic.svg", "prefs.theme.colors_italic", false);
    }
    // Added even when it holds no buttons. Its fixed width keeps the pickers of all rows in one
    // column, with or without toggles.
    auto* toggle_box = new QWidget();
    toggle_box->setLayout(toggles);
    toggle_box->setFixedWidth(76);
    line->addWidget(toggle_box);
    // The slot keeps its width while the button inside is hidden, so the row does not shift when
    // an override appears or goes. It has no layout; sync_row gives slot and button the same
    // width.
    auto* restore_slot = new QWidget();
    controls.restore_slot = restore_slot;
    auto* restore = new kit::Button(kit::ButtonStyle::Ghost, QString(), restore_slot);
    controls.restore = restore;
    restore->setObjectName(QString::fromStdString("token-reset-" + key));
    restore->set_icon_path(QStringLiteral("icons/undo.svg"));
    restore->set_size(kit::ButtonSize::Small);
    restore->setToolTip(kit::tr("prefs.theme.colors_restore_item"));
    // Removes the override of this key alone; the redraw then hides the dot and this button again.
    connect(restore, &QPushButton::clicked, this, [this, key] {
        access_.update(appearance::on_token_restore(access_.current(), key));
        render();
    });
    line->addWidget(restore_slot);
    // Must stay the only append in this function, so that the row lands at the index its handlers
    // captured.
    rows_.emplace_back(key, controls);
    return row;
}

// Touches a control only when what it shows differs, so an unchanged item costs nothing.
void ThemeColorsPanel::sync_row(Row& row, std::string_view key, const Preferences& p) {
    // Sizes in rem follow the text size.
    row.row->setMinimumHeight(kit::rem_px(2));
    row.line->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.25), kit::rem_px(0.5),
                                 kit::rem_px(0.25));
    row.line->setSpacing(kit::rem_px(0.75));
    row.texts->setSpacing(kit::rem_px(0.125));
    row.dot_slot->setFixedWidth(kit::rem_px(0.5));
    row.restore_slot->setFixedWidth(kit::rem_px(1.5));
    row.restore->setFixedSize(kit::rem_px(1.5), kit::rem_px(1.5));
    // With a rem of 16 pixels the dot is 6 across and its radius 3, which makes a circle. The
    // lower bound of 1 keeps it visible if a small text size rounds it to nothing.
    const int across = std::max(1, kit::rem_px(0.375));
    row.dot->setFixedSize(across, across);
    const QString dot_style = QStringLiteral("background: %1; border-radius: %2px;")
                                  .arg(kit::theme_css("primary.background"))
                                  .arg(across / 2.0);
    if (row.dot->styleSheet() != dot_style) row.dot->setStyleSheet(dot_style);
    // The dot and the restore button tell whether an override is stored, not whether the colour
    // differs: an override equal to the theme's own colour still shows both.
    const bool overridden = is_overridden(p, key);
    row.dot->setVisible(overridden);
    row.restore->setVisible(overridden);
    const auto colour = appearance::effective_token_color(p, key);
    const auto text = [](const std::optional<QColor>& c) {
        return c ? appearance::hex_color_text(*c) : std::string();
    };
    // Colours are compared by their text, where no colour gives an empty string. The "synced"
    // property lets the first pass through even for an item without a colour, when both texts are
    // empty and would look unchanged.
    if (text(colour) != text(row.shown) || !row.picker->property("synced").toBool()) {
        // Kept for the click handler, which opens the picker on this colour.
        row.shown = colour;
        row.picker->setProperty("synced", true);
        row.picker->setText(QString::fromStdString(text(colour)));
    }
    // The swatch's border is the theme's, which a switch changes while the colour stays.
    if (const QString sheet = swatch_style(colour); row.picker->styleSheet() != sheet)
        row.picker->setStyleSheet(sheet);
    // Rows without toggles end here. The two buttons are made together, so testing one is enough.
    if (!row.bold) return;
    // Drops the seven characters of "syntax.", so "syntax.keyword" asks for "keyword". The prefix
    // is certain here because only such rows have toggles. The style comes from the applied theme,
    // not from the preferences passed in.
    const auto style = kit::Theme::global().syntax(key.substr(7));
    // A weight of 600 or more counts as bold, so 600 lights the button and 500 does not; a style
    // without a weight counts as not bold.
    const bool bold = style && style->font_weight && *style->font_weight >= 600;
    const bool italic = style && style->italic;
    for (auto [button, on] : {std::pair{row.bold, bold}, std::pair{row.italic, italic}}) {
        // The property is unset on the first pass, so the style is applied then even for "off".
        // Later, with the state unchanged, the check is still written back, because a click flips
        // it whether or not the theme's style followed.
        if (button->property("on").isValid() && button->property("on").toBool() == on) {
            button->setChecked(on);
            continue;
        }
        button->setProperty("on", on);
        button->set_button_style(on ? kit::ButtonStyle::Primary : kit::ButtonStyle::Ghost);
        button->setChecked(on);
    }
}

namespace {

// A null bio stands for an SQL NULL and is drawn as such. The legend holds a text key, translated
// at drawing time; the other fields are shown as they are.
struct Sample {
    const char* id;
    const char* name;
    const char* bio;
    const char* balance;
    const char* legend;
};
// The order matters: refresh_preview() picks the tints by position, with index 2 modified, 3
// inserted, 4 deleted and 5 selected. Moving a row here means changing those numbers too.
constexpr Sample kSampleRows[] = {{"1", "alice", "backend", "1024.50", "prefs.theme.mini_normal"},
                                  {"2", "bob", nullptr, "88.00", "prefs.theme.mini_null"},
                                  {"3", "carol", "design", "512.00", "prefs.theme.mini_modified"},
                                  {"4", "dave", "data", "2048.00", "prefs.theme.mini_inserted"},
                                  {"5", "erin", "qa", "300.00", "prefs.theme.mini_deleted"},
                                  {"6", "frank", "ops", "77.75", "prefs.theme.mini_selected"}};
constexpr const char* kSampleHeaders[] = {"id", "name", "bio", "balance"};

void set_sheet(QWidget* widget, const QString& sheet) {
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

}  // namespace

// Made once with the panel; each drawing only brings it to the theme and tab on screen.
QWidget* ThemeColorsPanel::build_preview() {
    auto& v = preview_;
    v.column = new QWidget();
    v.column->setObjectName(QStringLiteral("theme-color-preview"));
    v.layout = new QVBoxLayout(v.column);
    v.layout->setContentsMargins(0, 0, 0, 0);
    v.title = new QLabel();
    QFont font = v.title->font();
    font.setWeight(QFont::DemiBold);
    v.title->setFont(font);
    v.layout->addWidget(v.title);
    v.note = new QLabel();
    v.layout->addWidget(v.note);
    v.editor = new QsciScintilla();
    v.editor->setObjectName(QStringLiteral("theme-preview-editor"));
    v.editor->setText(
        QString::fromUtf8(preview_sql().data(), static_cast<qsizetype>(preview_sql().size())));
    v.editor->setReadOnly(true);
    v.editor->setMarginWidth(1, 0);
    // Gives the "editor.active_line" colour a line to appear on in the sample.
    v.editor->setCaretLineVisible(true);
    v.editor->setFrameShape(QFrame::NoFrame);
    sql_editor::attach_highlighter(v.editor, "sql");
    // The editor in a bordered box of its own background, its corners clipped by the radius.
    v.editor_box = new QFrame();
    v.editor_box->setObjectName(QStringLiteral("theme-preview-editor-box"));
    v.editor_frame = new QVBoxLayout(v.editor_box);
    v.editor_frame->addWidget(v.editor);
    v.layout->addWidget(v.editor_box);
    v.json_note = new QLabel();
    v.json_note->setObjectName(QStringLiteral("theme-preview-json-note"));
    v.json_note->setWordWrap(true);
    v.layout->addWidget(v.json_note);
    // The sample grid: one row in every state the grid colours mark.
    v.grid = new QWidget();
    v.grid->setObjectName(QStringLiteral("theme-preview-grid"));
    auto* cells = new QGridLayout(v.grid);
    cells->setHorizontalSpacing(0);
    cells->setVerticalSpacing(0);
    for (int row = 0; row < kPreviewRows; ++row) {
        for (int col = 0; col < kPreviewColumns; ++col) {
            auto* label = new QLabel();
            label->setObjectName(QStringLiteral("theme-preview-cell-%1-%2").arg(row).arg(col));
            // The bio shrinks from a zero basis: its text asks for no room.
            if (col == 3)
                label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
            label->setAlignment(Qt::AlignVCenter |
                                (col == 0 || col == 4 ? Qt::AlignRight : Qt::AlignLeft));
            cells->addWidget(label, row, col);
            v.cells[row][col] = label;
        }
    }
    // The bio is the only column with a stretch factor, so it takes up the spare width.
    cells->setColumnStretch(3, 1);
    v.layout->addWidget(v.grid);
    return v.column;
}

// Brings the sample to the applied theme, with colours read from the global theme and the current
// grid colours. The cells are filled first and the columns sized afterwards, because the widths
// depend on the text, font and padding just set.
void ThemeColorsPanel::refresh_preview() {
    auto& v = preview_;
    const auto& theme = kit::Theme::global();
    v.column->setMinimumWidth(kit::rem_px(kPreviewMinRem));
    v.layout->setSpacing(kit::rem_px(0.5));
    v.title->setText(kit::tr("prefs.theme.preview"));
    v.note->setText(kit::tr("prefs.theme.preview_note"));
    mute(v.note);
    v.editor->setFixedHeight(kit::rem_px(9));
    const QColor editor_background =
        theme.highlight_color("editor.background").value_or(theme.color("background"));
    v.editor->setPaper(editor_background);
    v.editor->setSelectionBackgroundColor(theme.color("selection.background"));
    // A theme without an active line colour falls back to the editor's background, which leaves
    // the line unmarked.
    v.editor->setCaretLineBackgroundColor(
        theme.highlight_color("editor.active_line.background").value_or(editor_background));
    set_sheet(v.editor_box, QStringLiteral("#theme-preview-editor-box { border: 1px solid %1; "
                                           "border-radius: %2px; background: %3; }")
                                .arg(kit::theme_css("border"))
                                .arg(theme.radius())
                                .arg(kit::css_color(editor_background)));
    // Keeps the square editor clear of the box's rounded corners: a radius of 6 gives an inset of
    // 3. With a radius of 0 the inset is still 1, the width of the border.
    const int inset = std::max(1, static_cast<int>(std::ceil(theme.radius() / 2)));
    v.editor_frame->setContentsMargins(inset, inset, inset, inset);
    v.json_note->setVisible(tab_ == ColorTab::Syntax);
    v.json_note->setText(kit::tr("prefs.theme.preview_json_note"));
    mute(v.json_note);

    const auto grid = appearance::GridColors::current();
    const QFont editor_font = kit::mono_font();
    const QColor muted = theme.color("muted.foreground");
    const QColor text = theme.color("foreground");
    // Gutter, id, name, bio, balance, legend.
    static constexpr double kWidthsRem[] = {1.25, 2, 4.5, 0, 4.5, 4};
    const int side = kit::rem_px(0.25);
    // Draws one cell. Row 0 is the header; column 0 is the gutter and column 5 the legend. Without
    // a tint the cell is transparent and the grid's own background shows through.
    const auto cell = [&](int row, int col, const QString& cell_text, std::optional<QColor> tint,
                          QColor colour, bool strike) {
        QLabel* label = v.cells[row][col];
        label->setText(cell_text);
        // The legend is small interface text; the cells are in the editor's font.
        QFont f = col == 5 ? kit::rem_font(font(), 0.875) : editor_font;
        f.setStrikeOut(strike);
        label->setFont(f);
        label->setFixedHeight(kit::rem_px(1.75));
        // The header line ends in a border across the whole row.
        const QString rule =
            row == 0 ? QStringLiteral(" border-bottom: 1px solid %1;").arg(kit::theme_css("border"))
                     : QString();
        // The gutter keeps its inner space at the right only, the legend more at the left.
        const int left = col == 0 ? 0 : col == 5 ? kit::rem_px(0.5) : side;
        // Style sheet padding runs top, right, bottom, left, so the third value is the right side
        // and the fourth the left. With a rem of 16 pixels the right is 4 throughout, and the left
        // is 0 in the gutter, 8 in the legend and 4 elsewhere.
        set_sheet(label, QStringLiteral("color: %1; background: %2; padding: 0px %3px 0px %4px;%5")
                             .arg(kit::css_color(colour),
                                  tint ? kit::css_color(*tint) : QStringLiteral("transparent"))
                             .arg(side)
                             .arg(left)
                             .arg(rule));
    };
    cell(0, 0, {}, std::nullopt, muted, false);  // the gutter's
    for (int c = 0; c < 4; ++c)
        cell(0, c + 1, QString::fromLatin1(kSampleHeaders[c]), std::nullopt, muted, false);
    cell(0, 5, {}, std::nullopt, muted, false);  // the legend's
    // The data grid's own tints.
    const auto tinted = [](const QColor& colour, double opacity) {
        return std::optional(kit::with_opacity(colour, opacity));
    };
    // The sample at index r is drawn in grid row r + 1, below the header. kSampleRows therefore
    // needs at least kPreviewRows - 1 entries.
    for (int r = 0; r < kPreviewRows - 1; ++r) {
        const auto& s = kSampleRows[r];
        std::optional<QColor> tint;
        // These three states tint the data cells of the whole row, while the gutter and legend
        // stay plain. A modified row has no row tint: only its name cell is coloured, as a change
        // belongs to a single cell.
        if (r == 3) tint = tinted(grid.inserted, appearance::kInsertedTint);
        if (r == 4) tint = tinted(grid.deleted, appearance::kDeletedTint);
        if (r == 5) tint = tinted(grid.selected, appearance::kSelectedTint);
        const bool strike = r == 4;
        const QColor row_text = strike ? grid.deleted : text;
        cell(r + 1, 0, QString::number(r + 1), std::nullopt, muted, false);
        cell(r + 1, 1, QString::fromLatin1(s.id), tint, row_text, strike);
        cell(r + 1, 2, QString::fromLatin1(s.name),
             r == 2 ? tinted(grid.modified, appearance::kModifiedTint) : tint, row_text, strike);
        // NULL is drawn in its own colour at half opacity and without strike-out, so it cannot be
        // taken for a text value.
        if (s.bio)
            cell(r + 1, 3, QString::fromLatin1(s.bio), tint, row_text, strike);
        else
            cell(r + 1, 3, QStringLiteral("NULL"), tint, kit::with_opacity(grid.null, 0.5), false);
        cell(r + 1, 4, QString::fromLatin1(s.balance), tint, row_text, strike);
        cell(r + 1, 5, kit::tr(s.legend), std::nullopt, muted, false);
    }
    // A fixed column still widens to its widest text, padding included, so an editor font larger
    // than the text size cuts nothing; the legend may be wider in another language or font.
    for (int col = 0; col < kPreviewColumns; ++col) {
        if (col == 3) continue;  // the bio takes what the others leave
        // The rem width is a lower bound. For the id column, 2rem is 32 pixels at a 16 pixel rem;
        // if its widest label asks for 40, all its cells become 40. The legend skips the measuring
        // and gets only a minimum, so it can grow with its text.
        int width = kit::rem_px(kWidthsRem[col]);
        if (col != 5)
            for (const auto& row : v.cells) {
                // A label's size hint grows to its minimum: the width the last size fixed would
                // stay after a change to a smaller text size.
                row[col]->setMinimumWidth(0);
                // The font and padding from the style sheet count in the size hint only once the
                // label is polished, which may not have happened before it is first shown.
                row[col]->ensurePolished();
                width = std::max(width, row[col]->sizeHint().width());
            }
        // A second pass, because the final width is known only after all rows of the column have
        // been measured.
        for (const auto& row : v.cells) {
            if (col == 5)
                row[col]->setMinimumWidth(width);
            else
                row[col]->setFixedWidth(width);
        }
    }
    // The selector names the grid itself, so the border and radius do not repeat on each label
    // inside it.
    set_sheet(v.grid, QStringLiteral("#theme-preview-grid { border: 1px solid %1; "
                                     "border-radius: %3px; background: %2; }")
                          .arg(kit::theme_css("border"), kit::theme_css("table.background"))
                          .arg(theme.radius()));
}

// Runs once, from the constructor, after body_ exists. It stores the pointers that render(),
// resizeEvent() and the tab order code use later.
void ThemeColorsPanel::build() {
    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    auto* title = new QLabel(kit::tr("prefs.theme.colors"));
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    titles->addWidget(title);
    editing_ = new QLabel();
    editing_->setObjectName(QStringLiteral("theme-colors-editing"));
    editing_->setWordWrap(true);
    mute(editing_);
    titles->addWidget(editing_);
    header->addLayout(titles, 1);
    reset_ = new kit::Button(kit::ButtonStyle::Secondary, kit::tr("prefs.theme.colors_reset_all"));
    reset_->setObjectName(QStringLiteral("theme-colors-reset-all"));
    reset_->set_size(kit::ButtonSize::Small);
    connect(reset_, &QPushButton::clicked, this, [this] { confirm_reset_all(); });
    header->addWidget(reset_, 0, Qt::AlignTop);
    body_->addLayout(header);

    // The preview first: with room for both it stands at the right of the items, in a narrower
    // panel above them.
    columns_ = new QBoxLayout(columns_direction(width()));
    columns_->setSpacing(kit::rem_px(1));
    auto* items_column = items_column_ = new QWidget();
    items_column->setObjectName(QStringLiteral("theme-color-items"));
    items_column->setMinimumWidth(kit::rem_px(kItemsMinRem));
    auto* items = new QVBoxLayout(items_column);
    items_ = items;
    items->setContentsMargins(0, 0, 0, 0);
    tabs_ = new kit::SegmentedStrip();
    tabs_->setObjectName(QStringLiteral("theme-color-tab"));
    items->addWidget(tabs_);
    auto* box = new QFrame();
    box->setObjectName(QStringLiteral("theme-color-box"));
    theme_box(box);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The list is walked three times, once for each prefix, so that the headings fall between the
    // groups. Each item matches one pass and so gets one row; the passes also set the order of
    // rows_.
    for (const auto& item : color_items())
        if (item.key.starts_with("syntax.")) rows->addWidget(item_row(item));
    editor_heading_ = heading("prefs.theme.colors_group_editor");
    rows->addWidget(editor_heading_);
    for (const auto& item : color_items())
        if (item.key.starts_with("editor.")) rows->addWidget(item_row(item));
    grid_heading_ = heading("prefs.theme.colors_group_grid");
    rows->addWidget(grid_heading_);
    for (const auto& item : color_items())
        if (item.key.starts_with("grid.")) rows->addWidget(item_row(item));
    items->addWidget(box);
    // Takes the spare height below the box, so that the rows keep their own height and stay at the
    // top.
    items->addStretch(1);
    // The preview first, then the items, with shares of the row as their bases, 40% and 50%.
    columns_->addWidget(build_preview(), 4, Qt::AlignTop);
    columns_->addWidget(items_column, 5, Qt::AlignTop);
    body_->addLayout(columns_);
    // Has to come after both columns are filled, since it works on the focus stops they contain.
    follow_columns_in_tab_order();
}

void ThemeColorsPanel::follow_columns_in_tab_order() {
    // Tab reads the column on the left, or the one above, first.
    const bool side_by_side = columns_->direction() == QBoxLayout::RightToLeft;
    QWidget* first = side_by_side ? items_column_ : preview_.column;
    QWidget* second = side_by_side ? preview_.column : items_column_;
    // Chains the second column's stops behind the last stop of the first. Moving the columns in
    // the layout does not change Qt's focus order, so this is done again after each flip.
    kit::place_stops_after(kit::last_stop_in(first), second);
}

// Reads the preferences once and hands the same copy to all rows, so one drawing cannot mix two
// states. It can be called at any time after build() and stores nothing in the preferences.
void ThemeColorsPanel::render() {
    const Preferences p = access_.current();
    const auto target = appearance::current_theme_target(p);
    body_->setSpacing(kit::rem_px(1));
    columns_->setSpacing(kit::rem_px(1));
    items_->setSpacing(kit::rem_px(0.5));
    editing_->setText(kit::tr("prefs.theme.colors_editing",
                              {{"family", target.family_name}, {"mode", mode_label(target.dark)}}));
    reset_->setEnabled(has_mode_overrides(p));
    tabs_->build<ColorTab>(
        QStringLiteral("theme-color-tab"),
        kit::segment_pairs<ColorTab>(
            {{ColorTab::Syntax, kit::tr("prefs.theme.colors_tab_syntax")},
             {ColorTab::EditorGrid, kit::tr("prefs.theme.colors_tab_editor")}}),
        tab_, [this](const ColorTab& chosen) { select_tab(chosen); }, false);
    const bool syntax = tab_ == ColorTab::Syntax;
    editor_heading_->setVisible(!syntax);
    grid_heading_->setVisible(!syntax);
    const QString rule = QStringLiteral("[color-row=\"true\"] { border-bottom: 1px solid %1; }")
                             .arg(kit::theme_css("border"));
    for (auto& [key, row] : rows_) {
        // Shows a row when its group matches the tab. On the syntax tab "grid.null" compares false
        // with true and is hidden; on the other tab it compares false with false and is shown.
        // Hidden rows are still synced below.
        row.row->setVisible(key.starts_with("syntax.") == syntax);
        if (row.row->styleSheet() != rule) row.row->setStyleSheet(rule);
        sync_row(row, key, p);
    }
    refresh_preview();
}

void ThemeColorsPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize can arrive before build() has made the columns.
    if (!columns_) return;
    const auto direction = columns_direction(width());
    // Most resizes do not cross the threshold, and these leave the layout and the tab order alone.
    if (direction == columns_->direction()) return;
    columns_->setDirection(direction);
    follow_columns_in_tab_order();
}

QSize ThemeColorsPanel::minimumSizeHint() const {
    QSize size = QWidget::minimumSizeHint();
    // Stacked columns already report the narrow width, so Qt's own answer stands.
    if (!columns_ || columns_->direction() == QBoxLayout::TopToBottom) return size;
    int stacked = 0;
    for (int i = 0; i < body_->count(); ++i) {
        QLayoutItem* item = body_->itemAt(i);
        // For an item that is not a layout, layout() is null, so it counts with its own width like
        // the header does. The columns are taken apart instead: stacked, they need only the wider
        // of the two. With columns of 300 and 280 and a header of 200 the result is 300 plus the
        // margins, not 580 plus the gap.
        if (item->layout() != columns_) {
            stacked = std::max(stacked, item->minimumSize().width());
            continue;
        }
        for (int j = 0; j < columns_->count(); ++j)
            stacked = std::max(stacked, columns_->itemAt(j)->minimumSize().width());
    }
    const QMargins margins = body_->contentsMargins();
    // Only the width is replaced; the height remains the one for the columns side by side.
    size.setWidth(stacked + margins.left() + margins.right());
    return size;
}

QBoxLayout::Direction ThemeColorsPanel::columns_direction(int width) {
    // Both minimum widths and the gap between them.
    const int both = kit::rem_px(kItemsMinRem + kPreviewMinRem + 1);
    return width >= both ? QBoxLayout::RightToLeft : QBoxLayout::TopToBottom;
}

}  // namespace velmo::ui::preferences_window
