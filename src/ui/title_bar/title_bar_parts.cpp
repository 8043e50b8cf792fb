/*
 * Assembles a title bar row from widgets the caller passes in, and paints its background and
 * bottom line from theme colours. title_bar_row() lays out up to four groups and wraps the leading
 * one in a box whose maximum width follows set_length(). The row is a drag surface, so a left
 * press that no child accepts can move the window; title_bar_fill() makes a container that accepts
 * such presses.
 */
#include "ui/title_bar/title_bar_parts.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ui/kit/button.h"
#include "ui/kit/theme.h"
#include "ui/kit/weighted_row.h"
#include "ui/title_bar/window_drag.h"

namespace velmo::ui::title_bar {

namespace {

class Fill : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    // An accepted press does not travel on to the parent, where the drag filter sits. Other
    // buttons take QWidget's default handling.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }
};

}  // namespace

TitleBarRow::TitleBarRow(QWidget* parent) : QWidget(parent) {
    setObjectName("title-bar");
    setFixedHeight(kTitleBarHeight);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    make_window_drag_surface(this);
    // The colours are read at each paint, so a theme change needs only a repaint.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { update(); });
}

void TitleBarRow::set_length(int length) {
    // A negative length counts as zero. With length 200 and a leading minimum of 240 the box may
    // reach 240, while length() still answers 200.
    length_ = std::max(length, 0);
    // Never below what the group itself needs (a host inset while the sidebar is hidden).
    if (leading_box_) leading_box_->setMaximumWidth(std::max(length_, leading_->minimumWidth()));
}

void TitleBarRow::paintEvent(QPaintEvent*) {
    const auto& theme = kit::Theme::global();
    QPainter painter(this);
    painter.fillRect(rect(), theme.color("title_bar.background"));
    painter.fillRect(QRect(0, height() - 1, width(), 1), theme.color("title_bar.border"));
}

TitleBarRow* title_bar_row(int length, QWidget* leading, QWidget* main, QWidget* extra,
                           QWidget* trailing, QWidget* parent) {
    auto* bar = new TitleBarRow(parent);
    // Main and extra halve the width, but main takes what its contents ask for (a search field
    // showing its whole placeholder) while extra's are still whole.
    auto* row = new kit::WeightedRow;
    bar->setLayout(row);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(0);
    if (leading) {
        bar->leading_ = leading;
        // The width limit goes on this wrapper, so the caller's widget keeps its own size limits.
        bar->leading_box_ = new QWidget(bar);
        auto* box = new QHBoxLayout(bar->leading_box_);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        box->addWidget(leading);
        row->add_widget(bar->leading_box_, 0);
    }
    // Has to follow the creation of the leading box, or the limit would not be applied to it.
    bar->set_length(length);
    if (main) row->add_widget(main, 1);
    if (extra) row->add_widget(extra, 1);
    if (trailing) row->add_widget(trailing, 0);
    return bar;
}

QWidget* title_bar_fill(QWidget* element, QWidget* parent) {
    auto* fill = new Fill(parent);
    fill->setObjectName("title-bar-fill");
    fill->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(fill);
    row->setContentsMargins(0, 0, 0, 0);
    // With a null element the container stays empty but still takes the free width.
    if (element) row->addWidget(element);
    return fill;
}

kit::Button* title_bar_toggle(const QString& id, const QString& icon, const QString& tooltip,
                              bool selected, std::function<void()> on_click, QWidget* parent) {
    auto* button = new kit::Button(kit::ButtonStyle::Ghost, {}, parent);
    button->setObjectName(id);
    button->set_compact(true);
    button->set_icon_path(icon);
    button->setToolTip(tooltip);
    button->setCheckable(true);
    button->setChecked(selected);
    if (on_click) {
        // The owner decides the pressed state on its next redraw.
        QObject::connect(button, &QPushButton::clicked, button,
                         [button, on_click = std::move(on_click)] {
                             // A checkable button flips itself before clicked is emitted, so this
                             // flips it back: an unselected toggle turns checked, is set unchecked
                             // again, and then on_click() runs. Without a callback nothing is
                             // connected and the button keeps its own flip.
                             button->setChecked(!button->isChecked());
                             on_click();
                         });
    }
    return button;
}

}  // namespace velmo::ui::title_bar
