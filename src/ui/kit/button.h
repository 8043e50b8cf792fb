#pragma once

// The kit's buttons: one push button whose look is a style (ghost, outline, primary, danger or the
// plain secondary look), a size and an optional compact form, coloured from the active theme and
// restyled when the theme changes.

#include <QPushButton>
#include <QString>
#include <cstdint>

#include "ui/kit/theme.h"

namespace velmo::ui::kit {

enum class ButtonStyle : std::uint8_t {
    Secondary,  // the plain look: a soft fill
    Ghost,      // no fill of its own until hovered
    Outline,    // the border alone until hovered
    Primary,    // "button.primary.*" colours
    Danger,     // "button.danger.*" colours
};

enum class ButtonSize : std::uint8_t { Normal, Small };

class Button : public QPushButton {
    Q_OBJECT

  public:
    explicit Button(const QString& text = {}, QWidget* parent = nullptr);
    Button(ButtonStyle style, const QString& text, QWidget* parent = nullptr);

    void set_button_style(ButtonStyle style);
    ButtonStyle button_style() const { return style_; }
    void set_size(ButtonSize size);
    ButtonSize size_kind() const { return size_; }
    // Compact: tighter padding, for buttons in rows and toolbars.
    void set_compact(bool compact);
    bool compact() const { return compact_; }
    // An icon by its asset path ("icons/copy.svg"), tinted like the label; no icon when no such
    // asset exists.
    void set_icon_path(const QString& path);
    bool has_icon() const { return !icon().isNull(); }
    // For a button whose own chevron or label says it opens its menu: Qt's arrow is left out.
    void hide_menu_arrow();
    // Busy: the loader stands in for the icon (back to `idle_icon` after) and clicks are not
    // delivered; the button stays enabled, so it reads as working rather than unavailable.
    void set_loading(bool loading, const QString& idle_icon);
    bool loading() const { return loading_; }
    // A one-pixel inset shadow along the top edge (offset 0, 1 px, no blur), over the style's own
    // border; an invalid colour removes it.
    void set_inset_shadow(const QColor& color);
    QColor inset_shadow() const { return inset_shadow_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool hitButton(const QPoint& pos) const override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // Enter that runs this button, as Space does: outside a dialog, where no default button takes
    // it.
    bool runs_on_enter(const QKeyEvent& event) const;
    // `again`: sets the sheet even when it reads as the one set (the theme's colours changed).
    void restyle(bool again = false);
    void restyle_sheet(bool again);

    ButtonStyle style_ = ButtonStyle::Secondary;
    ButtonSize size_ = ButtonSize::Normal;
    bool compact_ = false;
    bool menu_arrow_hidden_ = false;
    bool loading_ = false;
    QString icon_path_;
    QColor inset_shadow_;
    // Drawn as its sheet would draw it, while there are no sheets yet.
    bool drawn_in_code_ = false;
};

// The size a sheet gives a push button: its contents as Qt measures them, at least
// `min_contents_height` high, with the padding and border `around` them.
QSize sheet_push_button_size(const QPushButton& button, QSize around, int min_contents_height);

// The style sheet of a button in this style, size and form, from the active theme's colours.
QString button_style_sheet(ButtonStyle style, ButtonSize size, bool compact);

// A kit icon by path ("icons/close.svg") in the theme's text colour; null when it is absent.
QIcon asset_icon(const QString& path);

}  // namespace velmo::ui::kit
