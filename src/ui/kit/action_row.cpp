/*
 * Builds a flat push button whose face is a layout of child widgets; the button's own text and
 * icon stay empty. The icon and label share the stretching left part, which pushes a key hint to
 * the right edge. Two refresh paths keep the row current: the text-size callback resets lengths,
 * while restyle() resets colours on a theme change and when the mouse enters or leaves. Both size
 * hints are read from the layout, so the constructor has to install it.
 */
#include "ui/kit/action_row.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <algorithm>

#include "ui/kit/card.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/icons.h"
#include "ui/kit/key_hint.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {

ActionRow::ActionRow(const QString& id, QString icon, QString label, std::optional<QString> hint,
                     QWidget* parent)
    : QPushButton(parent),
      icon_(new IconLabel(std::move(icon), "muted.foreground",
                          rem_px(icon_size_rem(IconSize::Small)))),
      label_(new ElidedLabel(std::move(label))) {
    // Set before restyle() runs, because the sheet's selector is built from this name.
    setObjectName(id);
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    auto* left = new QHBoxLayout();
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(icon_);
    left->addWidget(label_, 1);
    row->addLayout(left, 1);
    if (hint) {
        hint_ = kbd_hint(std::move(*hint));
        row->addWidget(hint_, 0);
    }
    // Sized in rem: a row kept across a change of the text size takes the new one.
    follow_text_size(this, [this, row, left] {
        row->setSpacing(rem_px(0.75));
        row->setContentsMargins(rem_px(0.5), rem_px(0.375), rem_px(0.5), rem_px(0.375));
        left->setSpacing(rem_px(0.5));
        icon_->set_size_px(rem_px(icon_size_rem(IconSize::Small)));
        // A short row cuts the label, never to nothing beside the key hint: its first letters
        // stay.
        label_->setMinimumWidth(
            std::min(label_->fontMetrics().horizontalAdvance(label_->full_text()), rem_px(5)));
    });
    connect(&Theme::global(), &Theme::changed, this, &ActionRow::restyle);
    restyle();
}

// A row runs by Enter as by Space, as the rows beside it do; a push button outside a dialog would
// take Space alone.
void ActionRow::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter) {
        QPushButton::keyPressEvent(event);
        return;
    }
    // A held key runs the row once; its repeats are still accepted, so they don't travel on to the
    // parent.
    if (!event->isAutoRepeat()) click();
    event->accept();
}

void ActionRow::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    restyle();
    QPushButton::enterEvent(event);
}

void ActionRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    restyle();
    QPushButton::leaveEvent(event);
}

// The selector names this button, so the face doesn't spread to the child widgets. HexArgb keeps
// the alpha of a translucent hover colour, as in #80ff0000. The label is a widget of its own, so
// its text colour goes through its palette.
void ActionRow::restyle() {
    const Theme& theme = Theme::global();
    const QString background = hovered_ ? theme.color("muted.background").name(QColor::HexArgb)
                                        : QStringLiteral("transparent");
    setStyleSheet(QStringLiteral("QPushButton#%1{background:%2;border:none;border-radius:%3px;"
                                 "text-align:left;}")
                      .arg(objectName(), background)
                      .arg(theme.radius()));
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, theme.color("foreground"));
    label_->setPalette(palette);
}

QSize ActionRow::sizeHint() const {
    return layout()->totalSizeHint();
}

// Can be narrower than the hint, as a long label may be cut to the minimum width set in the
// constructor.
QSize ActionRow::minimumSizeHint() const {
    return layout()->totalMinimumSize();
}

ActionRow* action_row(const QString& id, QString icon, QString label, std::optional<QString> hint,
                      QWidget* parent) {
    return new ActionRow(id, std::move(icon), std::move(label), std::move(hint), parent);
}

}  // namespace velmo::ui::kit
