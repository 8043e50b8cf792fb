#pragma once

// A tinted label for a state or a kind, in one of five tones of the active theme.

#include <QStyledItemDelegate>
#include <cstdint>
#include <string_view>

#include "ui/kit/themed_label.h"

class QFontMetrics;
class QPainter;
class QRect;

namespace velmo::ui::kit {

enum class ChipTone : std::uint8_t { Primary, Muted, Success, Danger, Warning };

// The theme-file key of the tone's colour.
std::string_view chip_tone_key(ChipTone tone);
BoxLook chip_look(ChipTone tone, bool bordered);
// The chip's look tinted by a colour of the caller's (a grid palette's ink).
BoxLook chip_look(const QColor& colour, bool bordered);

class Chip : public ThemedLabel {
    Q_OBJECT

  public:
    Chip(QString label, ChipTone tone, bool bordered, QWidget* parent = nullptr);

    void set_tone(ChipTone tone);
    void set_bordered(bool bordered);
    ChipTone tone() const { return tone_; }
    bool bordered() const { return bordered_; }
    // Narrower than its text, the chip keeps the text's start and ends it in an ellipsis, the
    // whole text then in its tooltip; it still asks for the whole text's width.
    void elide_at_end();

    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fit_text();

    ChipTone tone_;
    bool bordered_;
    bool elides_ = false;
    QString full_;
};

Chip* chip(QString label, ChipTone tone, bool bordered, QWidget* parent = nullptr);

// The font of a chip's label: the theme's monospace face at the chip's text size.
QFont chip_font();
// The width of a painted chip for `text`, measured with the chip font's metrics: the label, both
// paddings and, when bordered, both borders.
int chip_width(const QFontMetrics& metrics, const QString& text, bool bordered);

// The chip drawn into a cell of a list or grid, with the look of the chip widget: from `left`,
// vertically centred, no higher than the cell, cut to the cell. Returns its right edge (`left`
// when there is no room).
int paint_chip(QPainter& painter, const QRect& cell, int left, const QString& text, ChipTone tone,
               bool bordered);
int paint_chip(QPainter& painter, const QRect& cell, int left, const QString& text,
               const QColor& colour, bool bordered);

// A delegate whose cells may draw chips of their own: the background and selection come as usual,
// without the text.
class ChipCellDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void paint_background(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const;
    // The colour a chip of `tone` is drawn in within the cell: its tone's, and on a selected row
    // the selection's text colour, in which it reads on the selection as the row's text does.
    static QColor chip_colour(const QStyleOptionViewItem& option, ChipTone tone);
};

}  // namespace velmo::ui::kit
