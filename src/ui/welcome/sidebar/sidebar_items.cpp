#include "ui/welcome/sidebar/sidebar_items.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/brand/brand_assets.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/font_weight.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text_color_sheet.h"
#include "ui/kit/theme.h"

namespace velmo::ui::welcome::sidebar {

NavItem::NavItem(const QString& id, const QString& label, const QString& icon_path, QWidget* parent)
    : QPushButton(parent),
      icon_(new kit::IconLabel(icon_path, "muted.foreground", kit::rem_px(0.875), this)),
      label_(new QLabel(label, this)),
      count_(new QLabel(this)) {
    setObjectName(id);
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    auto* row = new QHBoxLayout(this);
    row->addWidget(icon_);
    row->addWidget(label_, 1);
    row->addWidget(count_);
    count_->hide();
    setMinimumHeight(kit::rem_px(1.875));
    for (auto* child : {static_cast<QWidget*>(icon_), static_cast<QWidget*>(label_),
                        static_cast<QWidget*>(count_)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&kit::Theme::global(), &kit::Theme::changed, this, &NavItem::restyle);
    restyle();
}

void NavItem::set_selected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    restyle();
}

void NavItem::set_count(std::optional<std::size_t> count) {
    count_->setVisible(count.has_value());
    if (count) count_->setText(QString::number(*count));
}

QString NavItem::count_text() const {
    return count_->isVisible() ? count_->text() : QString();
}
void NavItem::set_label(const QString& label) {
    label_->setText(label);
}
QString NavItem::label_text() const {
    return label_->text();
}

void NavItem::restyle() {
    const auto& theme = kit::Theme::global();
    layout()->setContentsMargins(kit::rem_px(0.5), 0, kit::rem_px(0.5), 0);
    layout()->setSpacing(kit::rem_px(0.5));
    icon_->set_size_px(kit::rem_px(0.875));
    const QColor text = selected_ ? theme.color("foreground") : theme.color("muted.foreground");
    const QString background = selected_ ? kit::css_color(theme.color("secondary.hover.background"))
                                         : QStringLiteral("transparent");
    const QString hover = kit::css_color(theme.color("secondary.hover.background"));
    setStyleSheet(
        QStringLiteral(
            "QPushButton { background: %1; border: none; border-radius: %2px; text-align: left; }"
            "QPushButton:hover { background: %3; }")
            .arg(background)
            .arg(static_cast<int>(theme.radius()))
            .arg(hover));
    QFont font = label_->font();
    font.setPixelSize(kit::rem_px(0.75));
    font = kit::with_drawn_weight(font, selected_ ? QFont::Medium : QFont::Normal);
    kit::set_sheet_and_font(label_, kit::text_color_sheet(text), font);
    QFont small = font;
    small.setWeight(QFont::Normal);
    kit::set_sheet_and_font(count_, kit::text_color_sheet(theme.color("muted.foreground")), small);
    icon_->set_color_key(selected_ ? "foreground" : "muted.foreground");
    // The kit's icon set holds no brand drawing (the Starred item's filled star): it is drawn
    // from the program's embedded assets in the same colour.
    if (icon_->path().startsWith(QLatin1String("brand/"))) {
        const auto bytes = brand::BrandAssets{}.load(icon_->path().toStdString());
        if (const auto* svg = bytes ? &*bytes : nullptr; svg && *svg)
            icon_->setPixmap(kit::svg_pixmap(**svg, kit::rem_px(0.875), 0, icon_->color()));
    }
}

QLabel* section_label(const QString& caption, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    auto apply_look = [label] {
        label->setStyleSheet(kit::text_color_sheet(kit::Theme::global().color("muted.foreground")));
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
