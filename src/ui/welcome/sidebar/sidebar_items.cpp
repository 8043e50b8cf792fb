#include "ui/welcome/sidebar/sidebar_items.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QStyle>

#include "ui/brand/brand_assets.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/font_weight.h"
#include "ui/kit/icons.h"
#include "ui/kit/rounded_box.h"
#include "ui/kit/sheet_state.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text_color_sheet.h"
#include "ui/kit/theme.h"

namespace velmo::ui::welcome::sidebar {
namespace {

// How a plain-text label lays out and draws its text.
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs;

int direction_flag(const QString& text) {
    return text.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
}

}  // namespace

NavItem::NavItem(const QString& id, const QString& label, const QString& icon_path, QWidget* parent)
    : kit::BorderlessButton(parent), icon_path_(icon_path) {
    setObjectName(id);
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    // Enter chooses the focused item as Space does: the welcome window is no dialog, where a
    // push button would answer Enter by itself.
    setAutoDefault(true);
    set_label(label);
    setMinimumHeight(kit::rem_px(1.875));
    connect(&kit::Theme::global(), &kit::Theme::changed, this, &NavItem::restyle);
    if (kit::sheet_free())
        connect(&kit::SheetState::global(), &kit::SheetState::sheets_arrived, this,
                &NavItem::restyle);
    restyle();
}

void NavItem::set_selected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    restyle();
}

void NavItem::set_count(std::optional<std::size_t> count) {
    if (count_ == count) return;
    count_ = count;
    // Painted too, so assistive tools read it beside the caption.
    setAccessibleDescription(count_text());
    update();
}

QString NavItem::count_text() const {
    return count_ ? QString::number(*count_) : QString();
}

void NavItem::set_label(const QString& label) {
    if (label_ == label) return;
    label_ = label;
    // The caption is painted, so the button names itself for assistive tools.
    setAccessibleName(label);
    update();
}

int NavItem::margin() const {
    return kit::rem_px(0.5);
}

int NavItem::spacing() const {
    return kit::rem_px(0.5);
}

int NavItem::caption_left() const {
    return margin() + kit::rem_px(0.875) + spacing();
}

// The places a row of icon, stretching caption and count would give them.
QRect NavItem::icon_rect() const {
    const int size = kit::rem_px(0.875);
    const QRect at(margin(), (height() - size) / 2, size, size);
    return QStyle::visualRect(layoutDirection(), rect(), at);
}

QRect NavItem::count_rect() const {
    if (!count_) return {};
    const int width =
        QFontMetrics(count_font_)
            .boundingRect(0, 0, 2000, 2000, kTextFlags & ~Qt::AlignVCenter, count_text())
            .width();
    const int right = this->width() - margin();
    // A count wider than the room is cut off where the caption starts, never drawn over the icon.
    const int left = std::max(caption_left(), right - width);
    const QRect at(left, 0, std::max(0, right - left), height());
    return QStyle::visualRect(layoutDirection(), rect(), at);
}

QRect NavItem::label_rect() const {
    const int left = caption_left();
    int right = width() - margin();
    if (count_) right -= count_rect().width() + spacing();
    const QRect at(left, 0, std::max(0, right - left), height());
    return QStyle::visualRect(layoutDirection(), rect(), at);
}

void NavItem::paintEvent(QPaintEvent* event) {
    if (drawn_in_code()) {
        // No hover without sheets: the mouse's first move brings them.
        QPainter face(this);
        if (selected_)
            kit::paint_rounded_box(face, rect(),
                                   {kit::Theme::global().color("secondary.hover.background"),
                                    QColor(), static_cast<int>(kit::Theme::global().radius())});
    } else {
        // Background, hover and the focus frame.
        QPushButton::paintEvent(event);
    }
    QPainter painter(this);
    painter.drawPixmap(icon_rect().topLeft(), icon_);
    const auto text = [&](const QRect& at, const QFont& font, const QColor& color,
                          const QString& shown) {
        if (shown.isEmpty()) return;
        painter.save();
        painter.setClipRect(at);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(at, kTextFlags | direction_flag(shown), shown);
        painter.restore();
    };
    text(label_rect(), label_font_, label_color_, label_);
    if (count_) text(count_rect(), count_font_, count_color_, count_text());
}

void NavItem::restyle() {
    const auto& theme = kit::Theme::global();
    const QString background = selected_ ? kit::css_color(theme.color("secondary.hover.background"))
                                         : QStringLiteral("transparent");
    const QString hover = kit::css_color(theme.color("secondary.hover.background"));
    if (follow_sheets()) {
        updateGeometry();
    } else {
        setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: "
                                     "%2px; text-align: left; }"
                                     "QPushButton:hover { background: %3; }")
                          .arg(background)
                          .arg(static_cast<int>(theme.radius()))
                          .arg(hover));
    }
    QFont font = this->font();
    font.setPixelSize(kit::rem_px(0.75));
    label_font_ = kit::with_drawn_weight(font, selected_ ? QFont::Medium : QFont::Normal);
    count_font_ = label_font_;
    count_font_.setWeight(QFont::Normal);
    label_color_ = selected_ ? theme.color("foreground") : theme.color("muted.foreground");
    count_color_ = theme.color("muted.foreground");
    const int size = kit::rem_px(0.875);
    // The kit's icon set holds no brand drawing (the Starred item's filled star): it is drawn
    // from the program's embedded assets in the same colour.
    if (icon_path_.startsWith(QLatin1String("brand/"))) {
        const auto bytes = brand::BrandAssets{}.load(icon_path_.toStdString());
        const auto* svg = bytes ? &*bytes : nullptr;
        icon_ = svg && *svg ? kit::svg_pixmap(**svg, size, 0, label_color_) : QPixmap();
    } else {
        icon_ = kit::icon_pixmap(icon_path_.toStdString(), label_color_, size);
    }
    update();
}

QLabel* section_label(const QString& caption, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    auto apply_look = [label] {
        kit::set_text_color(label, kit::Theme::global().color("muted.foreground"));
        label->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.5), 0, kit::rem_px(0.25));
    };
    apply_look();
    QObject::connect(&kit::Theme::global(), &kit::Theme::changed, label, apply_look);
    kit::follow_rem_font(label, 0.625, QFont::DemiBold);
    return label;
}

NavItem* action_item(const QString& id, const QString& label, const QString& icon_path,
                     QWidget* parent) {
    return new NavItem(id, label, icon_path, parent);
}

}  // namespace velmo::ui::welcome::sidebar
