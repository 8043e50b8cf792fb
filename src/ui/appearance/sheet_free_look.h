#pragma once

// What the application's sheet draws for a line edit, a combo box, a menu bar and a scroll bar,
// drawn in code while no sheet is set (the first window's), pixel for pixel; each answers false or
// nothing for any other widget or once the sheet is set.

#include <QStyle>
#include <optional>

namespace velmo::ui::appearance {

// The sheet's drop-down chevron in `color`, as a resource path the sheet's images can name.
QString drop_down_arrow_file(const QColor& color, bool up = false);

// Whether `widget` looks the same without the application's sheet: widgets that draw so, and the
// plain ones the sheet gives nothing of its own.
bool styled_without_sheet(const QWidget* widget);

namespace sheet_free {

void polish(QWidget* widget);

bool draw_primitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                    const QWidget* widget);
bool draw_control(const QStyle& base, QStyle::ControlElement element, const QStyleOption* option,
                  QPainter* painter, const QWidget* widget);
bool draw_complex_control(QStyle::ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget);
std::optional<QRect> sub_element_rect(QStyle::SubElement element, const QStyleOption* option,
                                      const QWidget* widget);
std::optional<QRect> sub_control_rect(QStyle::ComplexControl control,
                                      const QStyleOptionComplex* option, QStyle::SubControl part,
                                      const QWidget* widget);
std::optional<QSize> size_from_contents(QStyle::ContentsType type, const QSize& contents,
                                        const QWidget* widget);
std::optional<int> pixel_metric(QStyle::PixelMetric metric, const QWidget* widget);

}  // namespace sheet_free
}  // namespace velmo::ui::appearance
