#include "ui/kit/button.h"

#include <QDialog>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include "ui/kit/focus_ring.h"
#include "ui/kit/icons.h"
#include "ui/kit/rounded_box.h"
#include "ui/kit/sheet_state.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {
namespace {

// A button colour key of the theme, else a base colour the theme always has.
QColor themed(std::string_view key, std::string_view fallback_key) {
    const auto& theme = Theme::global();
    if (auto text = theme.color_text(key))
        if (auto parsed = parse_color(*text)) return *parsed;
    return theme.color(fallback_key);
}

struct Palette {
    QColor background;
    QColor foreground;
    QColor hover;
    QColor active;
    QColor border;
};

QColor shade(const QColor& color, int amount) {
    return Theme::global().is_dark() ? color.lighter(100 + amount) : color.darker(100 + amount);
}

// A coloured style's four colours: "button.<name>.background", ".foreground", ".hover.background"
// and ".active.background", each falling back to the base colour or a shade of it.
Palette filled(std::string_view name, std::string_view base, std::string_view base_foreground) {
    const std::string prefix = "button." + std::string(name) + ".";
    const QColor bg = themed(prefix + "background", base);
    const auto state = [&](const std::string& key, int amount) {
        return Theme::global().color_text(key) ? themed(key, base) : shade(bg, amount);
    };
    return {bg, themed(prefix + "foreground", base_foreground),
            state(prefix + "hover.background", 10), state(prefix + "active.background", 20),
            Qt::transparent};
}

Palette palette_of(ButtonStyle style) {
    const auto& theme = Theme::global();
    const QColor hover = theme.color("secondary.hover.background");
    switch (style) {
        case ButtonStyle::Primary:
            return filled("primary", "primary.background", "primary.foreground");
        case ButtonStyle::Danger:
            return filled("danger", "danger.background", "primary.foreground");
        case ButtonStyle::Ghost:
        case ButtonStyle::Outline:
            return {Qt::transparent, theme.color("foreground"), hover, shade(hover, 8),
                    style == ButtonStyle::Outline ? theme.color("border") : Qt::transparent};
        case ButtonStyle::Secondary:
            break;
    }
    return {themed("button.secondary.background", "secondary.background"),
            theme.color("foreground"), hover, shade(hover, 8), theme.color("border")};
}

// The box around the label: padding, and the least height of what lies inside the border.
struct Metrics {
    int font_px;
    int vertical;
    int horizontal;
    int min_contents_height;

    // The least height the sheet sets: contents, padding and border.
    int min_height() const { return min_contents_height + 2 * (vertical + 1); }
};

Metrics metrics_of(ButtonSize size, bool compact) {
    const bool small = size == ButtonSize::Small;
    const int vertical = small ? 2 : 5;
    const int min_height = small ? 22 : 28;
    return {rem_px(small ? 0.8125 : 0.875), vertical, compact ? (small ? 4 : 8) : (small ? 8 : 14),
            min_height - 2 * vertical - 2};
}

// A disabled button fades whole, so a filled one (Run, a dialog's confirm) does not look ready to
// press.
QColor disabled_foreground(const Palette& p) {
    QColor faded = p.foreground;
    faded.setAlphaF(0.45f);
    return faded;
}

QColor disabled_background(const Palette& p) {
    QColor faded = p.background;
    faded.setAlphaF(p.background.alphaF() * 0.5f);
    return faded;
}

}  // namespace

QString button_style_sheet(ButtonStyle style, ButtonSize size, bool compact) {
    const auto& theme = Theme::global();
    const Palette p = palette_of(style);
    const Metrics m = metrics_of(size, compact);
    return QStringLiteral(
               "QPushButton { background: %1; color: %2; border: 1px solid %5; border-radius: %6px;"
               " padding: %7px %8px; font-size: %9px; min-height: %10px; }"
               "QPushButton:hover { background: %3; }"
               "QPushButton:pressed { background: %4; }"
               // A toggle that is on looks pressed.
               "QPushButton:checked { background: %4; }"
               "QPushButton:disabled { color: %11; background: %12; }"
               "QPushButton:focus { outline: none; }"
               // A menu's arrow stands in the middle of the right edge, not in the bottom corner.
               "QPushButton::menu-indicator { subcontrol-origin: padding;"
               " subcontrol-position: center right; }")
        .arg(css_color(p.background), css_color(p.foreground), css_color(p.hover),
             css_color(p.active), css_color(p.border))
        .arg(theme.radius())
        .arg(m.vertical)
        .arg(m.horizontal)
        .arg(m.font_px)
        .arg(m.min_contents_height)
        .arg(css_color(disabled_foreground(p)), css_color(disabled_background(p)));
}

QIcon asset_icon(const QString& path) {
    return icon(path.toStdString(), Theme::global().color("foreground"));
}

Button::Button(const QString& text, QWidget* parent)
    : Button(ButtonStyle::Secondary, text, parent) {}

// Styled once, in its own style: each restyle builds and sets a whole style sheet.
Button::Button(ButtonStyle style, const QString& text, QWidget* parent)
    : QPushButton(plain_label(text), parent), style_(style) {
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    // The sheet turns Qt's own focus frame off; the ring stands in for it.
    focus_rings_everywhere();
    restyle();
    connect(&Theme::global(), &Theme::changed, this, [this] { restyle(true); });
    if (sheet_free())
        connect(&SheetState::global(), &SheetState::sheets_arrived, this, [this] {
            // Back to the application's font beneath the sheet's own size.
            setFont(QFont());
            restyle(true);
        });
}

void Button::set_button_style(ButtonStyle style) {
    style_ = style;
    restyle();
}

void Button::set_size(ButtonSize size) {
    size_ = size;
    restyle();
}

void Button::set_compact(bool compact) {
    compact_ = compact;
    restyle();
}

void Button::set_icon_path(const QString& path) {
    if (path == icon_path_) return;
    icon_path_ = path;
    if (path.isEmpty()) setIcon(QIcon());
    restyle();
}

void Button::hide_menu_arrow() {
    menu_arrow_hidden_ = true;
    restyle();
}

void Button::set_loading(bool loading, const QString& idle_icon) {
    loading_ = loading;
    set_icon_path(loading ? QStringLiteral("icons/loader.svg") : idle_icon);
}

void Button::set_inset_shadow(const QColor& color) {
    inset_shadow_ = color;
    restyle();
}

bool Button::hitButton(const QPoint& pos) const {
    return !loading_ && QPushButton::hitButton(pos);
}

bool Button::runs_on_enter(const QKeyEvent& event) const {
    // In a dialog Enter is left to the dialog, which runs its default button.
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    return enter && mods == Qt::NoModifier && !loading_ && !qobject_cast<QDialog*>(window());
}

bool Button::event(QEvent* event) {
    // Claimed before the keys of a part about the button (the kind picker's Enter opens the
    // highlighted kind), as a field claims the keys it types.
    if (event->type() == QEvent::ShortcutOverride &&
        runs_on_enter(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    // The sheet sets its least height over the button's own each time it polishes the button.
    if (event->type() == QEvent::Polish && drawn_in_code_)
        setMinimumHeight(metrics_of(size_, compact_).min_height());
    return QPushButton::event(event);
}

void Button::keyPressEvent(QKeyEvent* event) {
    if (loading_) {
        event->ignore();
        return;
    }
    if (runs_on_enter(*event)) {
        if (!event->isAutoRepeat()) click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

QSize sheet_push_button_size(const QPushButton& button, QSize around, int min_contents_height) {
    // As Qt sizes a push button's contents; the sheet then adds its padding and border.
    button.ensurePolished();
    int width = 0;
    int height = 0;
    if (!button.icon().isNull()) {
        width += button.iconSize().width() + 4;
        height = button.iconSize().height();
    }
    const bool empty = button.text().isEmpty();
    const QSize label = button.fontMetrics().size(Qt::TextShowMnemonic,
                                                  empty ? QStringLiteral("XXXX") : button.text());
    if (!empty || width == 0) width += label.width();
    if (!empty || height == 0) height = std::max(height, label.height());
    return QSize(width, std::max(height, min_contents_height)) + around;
}

QSize Button::sizeHint() const {
    if (!drawn_in_code_) return QPushButton::sizeHint();
    const Metrics m = metrics_of(size_, compact_);
    return sheet_push_button_size(*this, {2 * (m.horizontal + 1), 2 * (m.vertical + 1)},
                                  m.min_contents_height);
}

QSize Button::minimumSizeHint() const {
    return drawn_in_code_ ? sizeHint() : QPushButton::minimumSizeHint();
}

// What the sheet draws: the face in the state's colour, and the label inside the padding. No
// hover: the sheet shows none for a mouse resting where the window opened, and the mouse's
// first move brings the sheets.
void Button::paintEvent(QPaintEvent* event) {
    if (!drawn_in_code_) {
        QPushButton::paintEvent(event);
        return;
    }
    const Palette p = palette_of(style_);
    const Metrics m = metrics_of(size_, compact_);
    QStyleOptionButton option;
    initStyleOption(&option);
    QColor face = p.background;
    QColor ink = p.foreground;
    if (!isEnabled()) {
        face = disabled_background(p);
        ink = disabled_foreground(p);
    } else if (isDown() || isChecked()) {
        face = p.active;
    }
    QPainter painter(this);
    paint_rounded_box(painter, rect(),
                      {face, p.border, static_cast<int>(Theme::global().radius())});
    option.rect =
        rect().adjusted(m.horizontal + 1, m.vertical + 1, -m.horizontal - 1, -m.vertical - 1);
    option.palette.setColor(QPalette::ButtonText, ink);
    style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, this);
}

void Button::restyle(bool again) {
    // A menu's arrow and the inset shadow are the sheet's alone.
    if (sheet_free() && (menu() != nullptr || inset_shadow_.isValid()))
        SheetState::global().need_sheets();
    // Asked for just now, the sheets may have come.
    drawn_in_code_ = sheet_free();
    if (drawn_in_code_) {
        draws_without_sheets(this);
        const Metrics m = metrics_of(size_, compact_);
        QFont font = this->font();
        font.setPixelSize(m.font_px);
        setFont(font);
        if (testAttribute(Qt::WA_WState_Polished)) setMinimumHeight(m.min_height());
        updateGeometry();
        update();
    } else {
        restyle_sheet(again);
    }
    // A filled face may be the ring's own colour: a line of the label's colour inside parts them.
    const bool filled = style_ == ButtonStyle::Primary || style_ == ButtonStyle::Danger;
    set_focus_ring_inner_line(this, filled ? palette_of(style_).foreground : QColor());
    if (icon_path_.isEmpty()) return;
    // Tinted like the label, so the icon follows the style and the theme.
    const int side = size_ == ButtonSize::Small ? 14 : 16;
    const QIcon tinted = kit::icon(icon_path_.toStdString(), palette_of(style_).foreground, side);
    if (tinted.isNull()) return;
    setIcon(tinted);
    setIconSize(QSize(side, side));
}

void Button::restyle_sheet(bool again) {
    QString sheet = button_style_sheet(style_, size_, compact_);
    if (menu_arrow_hidden_)
        sheet += QStringLiteral("QPushButton::menu-indicator { image: none; width: 0; }");
    if (inset_shadow_.isValid())
        sheet +=
            QStringLiteral("QPushButton { border-top-color: %1; }").arg(css_color(inset_shadow_));
    // Setting a sheet polishes the button anew, even the same sheet: views that restate their
    // buttons' styles at each change would pay for it every time.
    if (again || sheet != styleSheet()) setStyleSheet(sheet);
}

}  // namespace velmo::ui::kit
