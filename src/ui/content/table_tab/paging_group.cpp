/*
 * Builds the paging buttons and the popover for typing a limit and an offset. show_paging is the
 * way in: it sets the label and the enabled buttons from the tab's state and keeps a copy, from
 * which the popover fills its fields. Everything else goes out as signals, and a click changes
 * nothing shown here until show_paging is called again. The popover's signals are passed on by the
 * group, so the owner can listen to the group alone.
 */
#include "ui/content/table_tab/paging_group.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/kit/button.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/popup_place.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::table_tab {

// As a Qt::Popup the frame closes itself on Escape or a click outside, so hideEvent is the one
// place that sees every way of closing.
PagePopover::PagePopover(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName("page-popover");
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    const auto field_row = [&](const QString& label, QLineEdit* input) {
        auto* row = new QHBoxLayout;
        auto* text = new QLabel(label, this);
        // A shared minimum width lines up the two input fields, as long as neither label needs
        // more.
        text->setMinimumWidth(56);
        row->addWidget(text);
        row->addWidget(input, 1);
        column->addLayout(row);
    };
    limit_ = new QLineEdit(this);
    limit_->setObjectName("limit_input");
    limit_->setPlaceholderText(kit::tr("table.bottom.limit"));
    offset_ = new QLineEdit(this);
    offset_->setObjectName("offset_input");
    offset_->setPlaceholderText(QStringLiteral("0"));
    field_row(kit::tr("table.bottom.limit"), limit_);
    field_row(kit::tr("table.bottom.offset"), offset_);
    message_ = new QLabel(this);
    message_->setObjectName("page_popover_message");
    message_->setWordWrap(true);
    kit::use_text_color(message_, "danger.background");
    kit::follow_rem_font(message_, 0.85);
    message_->hide();
    column->addWidget(message_);
    auto* go_row = new QHBoxLayout;
    go_row->addStretch(1);
    auto* go_button = new kit::Button(kit::ButtonStyle::Primary, kit::tr("table.bottom.go"), this);
    go_button->setObjectName("btn-page-go");
    go_row->addWidget(go_button);
    column->addLayout(go_row);
    // The button and Enter in either field take the same path, so typed values are checked in one
    // place.
    connect(go_button, &QPushButton::clicked, this, &PagePopover::go);
    connect(limit_, &QLineEdit::returnPressed, this, &PagePopover::go);
    connect(offset_, &QLineEdit::returnPressed, this, &PagePopover::go);
}

void PagePopover::open_below(QWidget* anchor, PageWindow window) {
    message_->clear();
    message_->hide();
    limit_->setText(QString::number(window.limit));
    // The placeholder shows 0 in the empty field, and validate_limit_offset reads an empty offset
    // as 0, so pressing Go unchanged gives back the same window.
    offset_->setText(window.offset == 0 ? QString() : QString::number(window.offset));
    adjustSize();
    // Placed once shown, by the size it is shown at, frame included.
    show();
    kit::place_popup(this, anchor);
    limit_->setFocus(Qt::PopupFocusReason);
    limit_->selectAll();
}

void PagePopover::go() {
    auto window =
        validate_limit_offset(limit_->text().toStdString(), offset_->text().toStdString());
    if (!window) {
        message_->setText(QString::fromStdString(window.error()));
        message_->show();
        // The message has just taken up room in the layout, so the popover grows to fit it.
        adjustSize();
        return;
    }
    // Hiding runs hideEvent at once, so closed is emitted before window_requested. A listener must
    // not take closed to mean that nothing was chosen.
    hide();
    emit window_requested(*window);
}

QString PagePopover::message() const {
    // isVisible is also false while the popover itself is hidden, so a closed popover reports no
    // message.
    return message_->isVisible() ? message_->text() : QString();
}

void PagePopover::hideEvent(QHideEvent* event) {
    // The message belongs to one visit of the popover.
    message_->clear();
    message_->hide();
    QFrame::hideEvent(event);
    emit closed();
}

PagingGroup::PagingGroup(QWidget* parent) : QWidget(parent) {
    setObjectName("paging_group");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    // Builds a compact icon button; the id is its object name and the tip is a translation key,
    // not the text itself.
    const auto arrow = [&](const char* id, const char* icon, const char* tip) {
        auto* button = new kit::Button(kit::ButtonStyle::Ghost, QString(), this);
        button->setObjectName(id);
        button->set_icon_path(QString::fromLatin1(icon));
        button->setToolTip(kit::tr(tip));
        button->set_compact(true);
        return button;
    };
    first_ = arrow("btn-first-page", "icons/chevrons-left.svg", "table.bottom.first_page");
    previous_ = arrow("btn-prev-page", "icons/chevron-left.svg", "table.bottom.prev_page");
    settings_ = new kit::Button(kit::ButtonStyle::Ghost, QString(), this);
    settings_->setObjectName("btn-page-settings");
    settings_->setToolTip(kit::tr("table.bottom.limit_offset_tip"));
    settings_->set_compact(true);
    next_ = arrow("btn-next-page", "icons/chevron-right.svg", "table.bottom.next_page");
    last_ = arrow("btn-last-page", "icons/chevrons-right.svg", "table.bottom.last_page");
    for (auto* button : {first_, previous_, settings_, next_, last_}) row->addWidget(button);
    popover_ = new PagePopover(this);

    connect(first_, &QPushButton::clicked, this, &PagingGroup::first_requested);
    connect(previous_, &QPushButton::clicked, this, &PagingGroup::previous_requested);
    connect(next_, &QPushButton::clicked, this, &PagingGroup::next_requested);
    // Sends a page number, not an offset; page_offset can turn it into the first row of that page.
    connect(last_, &QPushButton::clicked, this, [this] { emit last_requested(last_page_); });
    connect(settings_, &QPushButton::clicked, this, [this] {
        // The same button opens and closes the popover, which starts from the window last given to
        // show_paging.
        if (popover_->isVisible()) {
            popover_->hide();
        } else {
            popover_->open_below(settings_, {shown_.offset, shown_.limit});
        }
    });
    connect(popover_, &PagePopover::window_requested, this, &PagingGroup::window_requested);
    connect(popover_, &PagePopover::closed, this, &PagingGroup::popover_closed);
}

void PagingGroup::show_paging(const PagingShown& shown) {
    shown_ = shown;
    const auto label = page_label(shown.offset, shown.limit, shown.total);
    settings_->setText(QString::fromStdString(label.text));
    first_->setEnabled(shown.offset > 0);
    previous_->setEnabled(shown.offset > 0);
    next_->setEnabled(shown.has_more);
    // Without a total there is no last page to go to, so the button disappears instead of being
    // greyed out.
    last_->setVisible(label.last_page.has_value());
    last_->setEnabled(label.last_enabled);
    // Pages count from 1. The fallback only fills the field while the button is hidden.
    last_page_ = label.last_page.value_or(1);
}

}  // namespace velmo::ui::content::table_tab
