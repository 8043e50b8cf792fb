/*
 * Lays out an icon and a count pill in a fixed-size row. set_state() stores the state, updates the
 * pill and ends in restyle(), which a theme change also calls, so both paths work out the icon's
 * colour from the stored state.
 */
#include "ui/kit/ai_tag.h"

#include <QHBoxLayout>

#include "ui/kit/follow_font.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/kit/themed_label.h"

namespace velmo::ui::kit {
namespace {

BoxLook ai_pill_look() {
    const Theme& theme = Theme::global();
    BoxLook look;
    look.padding_x_rem = 0.25;
    look.font_rem = 0.75;
    look.height_px = rem_px(1);
    // Halved as a double to keep half pixels: a height of 17 px gives a radius of 8.5.
    look.radius_px = look.height_px / 2.0;  // fully rounded
    look.background = theme.color("primary.background");
    look.text = theme.color("primary.foreground");
    return look;
}

}  // namespace

AiTag::AiTag(const QString& id, const QString& tooltip, bool busy, bool show_count,
             std::uint64_t count, QWidget* parent)
    : QWidget(parent),
      icon_(new IconLabel(QStringLiteral("icons/bot.svg"), "muted.foreground", rem_px(1))),
      pill_(new ThemedLabel(QString(), ai_pill_look)) {
    setObjectName(id);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(rem_px(0.125));
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addWidget(pill_, 0, Qt::AlignVCenter);
    connect(&Theme::global(), &Theme::changed, this, &AiTag::restyle);
    // Comes after the row is filled, because it may show the pill: shown before the row gave it a
    // parent, the pill would open as a window.
    set_state(tooltip, busy, show_count, count);
}

void AiTag::set_state(const QString& tooltip, bool busy, bool show_count, std::uint64_t count) {
    setToolTip(tooltip);
    busy_ = busy;
    show_count_ = show_count;
    count_ = count;
    pill_->setText(QString::number(count_));
    pill_->setVisible(show_count_ && count_ != 0);
    restyle();
}

QColor AiTag::text_color() const {
    return Theme::global().color(busy_ ? "primary.background" : "muted.foreground");
}

// Lengths are set again with the colour, since the rem may have changed. adjustSize() comes last
// so that the tag fits its new contents, as when the pill has just appeared.
void AiTag::restyle() {
    icon_->set_size_px(rem_px(1));
    layout()->setSpacing(rem_px(0.125));
    icon_->set_color(text_color());
    follow_rem_font(this, 0.75);
    adjustSize();
}

AiTag* ai_tag(const QString& id, const QString& tooltip, bool busy, bool show_count,
              std::uint64_t count, QWidget* parent) {
    return new AiTag(id, tooltip, busy, show_count, count, parent);
}

}  // namespace velmo::ui::kit
