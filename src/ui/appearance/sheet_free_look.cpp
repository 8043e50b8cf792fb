#include "ui/appearance/sheet_free_look.h"

#include <QComboBox>
#include <QCommonStyle>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleOption>
#include <QToolButton>
#include <algorithm>
#include <climits>

#include "ui/appearance/memory_resource.h"
#include "ui/kit/rounded_box.h"
#include "ui/kit/sheet_state.h"
#include "ui/kit/theme.h"

namespace velmo::ui::appearance {
namespace {

// The sheet's "padding: 3px 6px" inside its 1 px border, and its 20 px drop-down.
constexpr int kPadX = 6;
constexpr int kPadY = 3;
constexpr int kDropDown = 20;
constexpr int kArrow = 10;
// The sheet's scroll bar: 10 px across, a handle with a 2 px margin around it, rounded by 4 px and
// at least 24 px long, and no arrow buttons.
constexpr int kBarExtent = 10;
constexpr int kHandleMargin = 2;
constexpr int kHandleRadius = 4;
constexpr int kHandleMin = 24 + 2 * kHandleMargin;

// A colour as the sheet reads it back from its text: a translucent one's opacity is written with
// three decimals, which the sheet cuts to a whole step of 255.
QColor color(std::string_view key) {
    QColor read = kit::Theme::global().color(key);
    if (read.alpha() != 255)
        read.setAlpha(static_cast<int>(QString::number(read.alphaF(), 'f', 3).toDouble() * 255.));
    return read;
}

int radius() {
    return static_cast<int>(kit::Theme::global().radius());
}

QRect contents(const QRect& box) {
    return box.adjusted(1 + kPadX, 1 + kPadY, -1 - kPadX, -1 - kPadY);
}

// A combo box's text, inside the padding and left of the drop-down.
QRect edit_field(const QRect& box) {
    return contents(box).adjusted(0, 0, -kDropDown, 0);
}

// The drop-down at the right inside the border, as high as the box within it.
QRect drop_down(const QRect& box) {
    const QRect inside = box.adjusted(1, 1, -1, -1);
    return {inside.right() - kDropDown + 1, inside.top(), kDropDown, inside.height()};
}

kit::RoundedBox field_box(const QStyleOption* option) {
    const bool enabled = option->state & QStyle::State_Enabled;
    const bool focused = option->state & QStyle::State_HasFocus;
    return {color(enabled ? "background" : "muted.background"),
            color(focused ? "ring" : "input.border"), radius()};
}

const QComboBox* plain_combo(const QWidget* widget) {
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo && !combo->isEditable() ? combo : nullptr;
}

bool active(const QWidget* widget) {
    return widget != nullptr && kit::sheet_free();
}

// The name of the Qt class a widget's class derives from (itself, if it is one).
QLatin1StringView qt_class(const QWidget* widget) {
    const QMetaObject* meta = widget->metaObject();
    while (meta && QLatin1StringView(meta->className()).startsWith(QLatin1StringView("velmo::")))
        meta = meta->superClass();
    return meta ? QLatin1StringView(meta->className()) : QLatin1StringView();
}

const QScrollBar* scroll_bar(const QWidget* widget) {
    return active(widget) ? qobject_cast<const QScrollBar*>(widget) : nullptr;
}

// The handle's place along the bar as the sheet sets it: its length in proportion to the page,
// never shorter than its minimum nor longer than the bar.
QRect handle_rect(const QStyleOptionSlider& bar) {
    const bool across = bar.orientation == Qt::Horizontal;
    const QRect& box = bar.rect;
    const int length = across ? box.width() : box.height();
    int handle = length;
    if (bar.maximum != bar.minimum) {
        const qint64 range = qint64(bar.maximum) - bar.minimum;
        handle = static_cast<int>(qint64(bar.pageStep) * length / (range + bar.pageStep));
        if (handle < kHandleMin || range > INT_MAX / 2) handle = kHandleMin;
        handle = std::min(handle, length);
    }
    const int start = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                      length - handle, bar.upsideDown);
    return across ? QRect(box.left() + start, box.top(), handle, box.height())
                  : QRect(box.left(), box.top() + start, box.width(), handle);
}

QRect scroll_bar_part(const QStyleOptionSlider& bar, QStyle::SubControl part) {
    const bool across = bar.orientation == Qt::Horizontal;
    const QRect& box = bar.rect;
    const QRect handle = handle_rect(bar);
    switch (part) {
        case QStyle::SC_ScrollBarSlider:
            return handle;
        case QStyle::SC_ScrollBarGroove:
            return box;
        // The pages reach one pixel into the handle at each end, as the sheet sets them.
        case QStyle::SC_ScrollBarSubPage:
            return across
                       ? QRect(box.left(), box.top(), handle.left() - box.left() + 1, box.height())
                       : QRect(box.left(), box.top(), box.width(), handle.top() - box.top() + 1);
        case QStyle::SC_ScrollBarAddPage:
            return across ? QRect(handle.right(), box.top(), box.right() - handle.right() + 1,
                                  box.height())
                          : QRect(box.left(), handle.bottom(), box.width(),
                                  box.bottom() - handle.bottom() + 1);
        case QStyle::SC_ScrollBarSubLine:
            return across ? QRect(box.left(), box.bottom() + 1, 0, 0)
                          : QRect(box.right() + 1, box.top(), 0, 0);
        case QStyle::SC_ScrollBarAddLine:
            return QRect(box.right() + 1, box.bottom() + 1, 0, 0);
        default:
            return {};
    }
}

void paint_scroll_bar(const QStyleOptionSlider& bar, QPainter* painter) {
    painter->fillRect(bar.rect, color("scrollbar.background"));
    // Unlike a button's, the handle's hover shows under the sheet for a mouse resting on it where
    // the window opens.
    const bool hovered = (bar.state & QStyle::State_MouseOver) &&
                         (bar.activeSubControls & QStyle::SC_ScrollBarSlider);
    const QRect handle =
        handle_rect(bar).adjusted(kHandleMargin, kHandleMargin, -kHandleMargin, -kHandleMargin);
    kit::paint_rounded_box(
        *painter, handle,
        {color(hovered ? "scrollbar.thumb.hover.background" : "scrollbar.thumb.background"),
         QColor(), kHandleRadius});
}

}  // namespace

QString drop_down_arrow_file(const QColor& color, bool up) {
    // Style sheets take images only from paths: the chevron, once per colour, is an SVG file
    // among the application's resources, made in memory. A file without a suffix (a memory
    // file's descriptor) would have Qt sniff its type through the MIME database and a regular
    // expression engine, loaded into the start for that alone.
    const QString drawing = QStringLiteral(
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
        "<path d='%2' fill='none' stroke='%1' stroke-width='1.4' stroke-linecap='round' "
        "stroke-linejoin='round'/></svg>");
    const QByteArray svg =
        drawing.arg(color.name(), up ? "M2 6.5 5 3.5 8 6.5" : "M2 3.5 5 6.5 8 3.5").toUtf8();
    return memory_resource(
        QStringLiteral("chevron-%1%2.svg").arg(up ? "up-" : "", color.name().mid(1)), svg);
}

bool styled_without_sheet(const QWidget* widget) {
    if (kit::drawn_without_sheets(widget)) return true;
    // A sheet of its own would show without the application's rules beneath it.
    if (!widget->styleSheet().isEmpty()) return false;
    const QLatin1StringView name = qt_class(widget);
    if (name == QLatin1StringView("QWidget") || name == QLatin1StringView("QStackedWidget") ||
        name == QLatin1StringView("QLineEdit") ||
        name == QLatin1StringView("QLineEditIconButton") || name == QLatin1StringView("QMenuBar"))
        return true;
    // A label the sheet inks by its tone needs the sheet.
    if (name == QLatin1StringView("QLabel")) return !widget->property("tone").isValid();
    if (name == QLatin1StringView("QComboBox")) return plain_combo(widget) != nullptr;
    if (name == QLatin1StringView("QScrollBar")) return true;
    // A menu bar's extension button is built hidden; it needs the sheet once it shows.
    if (name == QLatin1StringView("QToolButton"))
        return widget->objectName() == QLatin1StringView("qt_menubar_ext_button") &&
               !widget->isVisible();
    return false;
}

namespace sheet_free {

void polish(QWidget* widget) {
    if (!active(widget) || !qobject_cast<QLineEdit*>(widget)) return;
    // The sheet's text colour at half its opacity, as the sheet inks a placeholder.
    const auto half = [](QColor color) {
        color.setAlpha((color.alpha() + 1) / 2);
        return color;
    };
    QPalette inked = widget->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        inked.setColor(group, QPalette::PlaceholderText, half(color("foreground")));
    inked.setColor(QPalette::Disabled, QPalette::PlaceholderText, half(color("muted.foreground")));
    widget->setPalette(inked);
}

bool draw_primitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                    const QWidget* widget) {
    if (!active(widget)) return false;
    if (element == QStyle::PE_PanelLineEdit && qobject_cast<const QLineEdit*>(widget)) {
        kit::paint_rounded_box(*painter, option->rect, field_box(option));
        return true;
    }
    if (element == QStyle::PE_PanelMenuBar && qobject_cast<const QMenuBar*>(widget)) return true;
    return false;
}

bool draw_control(const QStyle& base, QStyle::ControlElement element, const QStyleOption* option,
                  QPainter* painter, const QWidget* widget) {
    if (!active(widget)) return false;
    if (element == QStyle::CE_ComboBoxLabel) {
        const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (!box || !plain_combo(widget)) return false;
        const QRect edit = edit_field(box->rect);
        painter->save();
        painter->setClipRect(edit);
        if (!box->currentText.isEmpty())
            base.drawItemText(painter, edit, static_cast<int>(box->textAlignment.toInt()),
                              box->palette, box->state & QStyle::State_Enabled, box->currentText,
                              QPalette::Text);
        painter->restore();
        return true;
    }
    if (!qobject_cast<const QMenuBar*>(widget)) return false;
    if (element == QStyle::CE_MenuBarEmptyArea) {
        painter->fillRect(option->rect, color("title_bar.background"));
        return true;
    }
    if (element != QStyle::CE_MenuBarItem) return false;
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (!item) return false;
    const QColor background = color("title_bar.background");
    painter->fillRect(item->rect, background);
    QStyleOptionMenuItem inked(*item);
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        inked.palette.setColor(role, color("foreground"));
    const bool selected = item->state & QStyle::State_Selected;
    // Unselected, the sheet's face lies beneath: the item's own is see-through.
    for (const auto role : {QPalette::Window, QPalette::Button})
        inked.palette.setColor(role, selected ? background : QColor(Qt::transparent));
    if (!selected) {
        base.drawControl(element, &inked, painter, widget);
        return true;
    }
    // The sheet's selected item: its rounded face, then the text as Qt's common style sets it.
    kit::paint_rounded_box(*painter, item->rect,
                           {color("secondary.hover.background"), QColor(), radius()});
    static QCommonStyle common;
    common.drawControl(element, &inked, painter, widget);
    return true;
}

bool draw_complex_control(QStyle::ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) {
    if (control == QStyle::CC_ScrollBar) {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar || !scroll_bar(widget)) return false;
        paint_scroll_bar(*bar, painter);
        return true;
    }
    if (control != QStyle::CC_ComboBox || !active(widget) || !plain_combo(widget)) return false;
    kit::paint_rounded_box(*painter, option->rect, field_box(option));
    const QRect drop = drop_down(option->rect);
    const QRect arrow(drop.x() + (drop.width() - kArrow) / 2,
                      drop.y() + (drop.height() - kArrow) / 2, kArrow, kArrow);
    QIcon(drop_down_arrow_file(color("muted.foreground"))).paint(painter, arrow);
    return true;
}

std::optional<QRect> sub_element_rect(QStyle::SubElement element, const QStyleOption* option,
                                      const QWidget* widget) {
    if (element != QStyle::SE_LineEditContents || !active(widget) ||
        !qobject_cast<const QLineEdit*>(widget))
        return std::nullopt;
    return contents(option->rect);
}

std::optional<QRect> sub_control_rect(QStyle::ComplexControl control,
                                      const QStyleOptionComplex* option, QStyle::SubControl part,
                                      const QWidget* widget) {
    if (control == QStyle::CC_ScrollBar) {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar || !scroll_bar(widget)) return std::nullopt;
        return scroll_bar_part(*bar, part);
    }
    if (control != QStyle::CC_ComboBox || !active(widget) || !plain_combo(widget))
        return std::nullopt;
    switch (part) {
        case QStyle::SC_ComboBoxEditField:
            return edit_field(option->rect);
        case QStyle::SC_ComboBoxArrow:
            return drop_down(option->rect);
        case QStyle::SC_ComboBoxFrame:
            return option->rect;
        default:
            return std::nullopt;
    }
}

std::optional<QSize> size_from_contents(QStyle::ContentsType type, const QSize& contents,
                                        const QWidget* widget) {
    if (!active(widget)) return std::nullopt;
    const QSize box(2 * (1 + kPadX), 2 * (1 + kPadY));
    if (type == QStyle::CT_LineEdit && qobject_cast<const QLineEdit*>(widget))
        return contents + box;
    // The sheet also counts the drop-down against the border: 2 px more.
    if (type == QStyle::CT_ComboBox && plain_combo(widget))
        return contents + box + QSize(kDropDown + 2, 0);
    return std::nullopt;
}

std::optional<int> pixel_metric(QStyle::PixelMetric metric, const QWidget* widget) {
    if (!scroll_bar(widget)) return std::nullopt;
    if (metric == QStyle::PM_ScrollBarExtent) return kBarExtent;
    if (metric == QStyle::PM_ScrollBarSliderMin) return kHandleMin;
    return std::nullopt;
}

}  // namespace sheet_free
}  // namespace velmo::ui::appearance
