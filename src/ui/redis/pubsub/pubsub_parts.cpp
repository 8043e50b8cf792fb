/*
 * Builds the widgets of the Redis publish/subscribe view: the bar that starts and stops a
 * subscription, the message list with its detail area, the side list of active channels and the
 * publish form. The constructors create the fixed children and connect their signals to callbacks
 * taken from Actions, so user input leaves through those callbacks. State comes back the other
 * way: the owner calls the render methods with the current values, and these widgets keep no copy
 * of the log or of the subscription state. Message rows are identified by position alone, so the
 * table model and the log passed to MessagesPane must hold the same entries in the same order.
 */
#include "ui/redis/pubsub/pubsub_parts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "db/redis/display_key.h"
#include "ui/kit/button.h"
#include "ui/kit/choice_strip.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/font_weight.h"
#include "ui/kit/mono_font.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/redis/pubsub/pubsub_tab.h"
#include "ui/redis/row_list.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::redis::pubsub {

namespace {

// A cell that names its own text colour keeps it on the chosen row too.
class OwnColourOnSelection : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    // The base call fills the option from the index's roles, but a selected cell is drawn with the
    // HighlightedText palette entry. The cell's own colour is therefore copied there as well. A
    // cell without a foreground role yields an empty variant, fails the conversion and keeps the
    // normal selection colour.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QVariant own = index.data(Qt::ForegroundRole);
        if (own.canConvert<QColor>())
            option->palette.setColor(QPalette::HighlightedText, own.value<QColor>());
    }
};

kit::Button* small_button(QWidget* parent, kit::ButtonStyle style, const char* id,
                          const QString& label, const QString& icon) {
    auto* b = new kit::Button(style, label, parent);
    b->setObjectName(id);
    b->set_size(kit::ButtonSize::Small);
    // An empty path leaves the button without an icon, as for the subscribe toggle, whose icon is
    // set on every render.
    if (!icon.isEmpty()) b->set_icon_path(icon);
    return b;
}

}  // namespace

SubscribeBar::SubscribeBar(const Actions& actions, QWidget* parent) : QWidget(parent) {
    auto* bar = this;
    setObjectName("pubsub-bar");
    // The selector names this one widget, because a bare border rule would be inherited by the
    // children too.
    setStyleSheet(QStringLiteral("#pubsub-bar { border-bottom: 1px solid %1; }")
                      .arg(kit::theme_css("border")));
    auto* bar_row = new QHBoxLayout(bar);
    bar_row->setContentsMargins(8, 8, 8, 8);
    bar_row->setSpacing(8);
    channels_input_ = new QLineEdit(bar);
    channels_input_->setObjectName("pubsub-channels-input");
    kit::set_placeholder_following_language(channels_input_,
                                            "redis.pubsub_tab.channels_input_placeholder");
    bar_row->addWidget(channels_input_, 1);
    // The toggle starts without text or icon and the dot without a colour, so render has to run
    // once before the bar shows anything useful.
    toggle_ = small_button(this, kit::ButtonStyle::Primary, "pubsub-toggle", {}, {});
    bar_row->addWidget(toggle_);
    dot_ = new QLabel(bar);
    dot_->setObjectName("pubsub-status-dot");
    dot_->setFixedSize(8, 8);
    bar_row->addWidget(dot_);
    count_ = new QLabel(bar);
    count_->setObjectName("pubsub-count");
    kit::use_text_color(count_, "muted.foreground");
    count_->setFont(kit::scaled_font(count_->font(), 0.75));
    bar_row->addWidget(count_);
    follow_ =
        small_button(this, kit::ButtonStyle::Ghost, "pubsub-follow", {}, "icons/arrow-down.svg");
    // A click flips the checked state by itself before the callback runs; the next render then
    // sets it to whatever the owner decided.
    follow_->setCheckable(true);
    kit::follow_language(
        follow_, [b = follow_] { b->setToolTip(kit::tr("redis.pubsub_tab.follow_latest")); });
    bar_row->addWidget(follow_);
    auto* clear =
        small_button(this, kit::ButtonStyle::Ghost, "pubsub-clear", {}, "icons/eraser.svg");
    kit::follow_language(clear, [clear] { clear->setToolTip(kit::tr("redis.pubsub_tab.clear")); });
    bar_row->addWidget(clear);
    // Enter in the channel field and a click on the button run the same callback, whatever the
    // current state. The bar does not say whether a start or a stop is meant, so the callback has
    // to know that itself.
    connect(channels_input_, &QLineEdit::returnPressed, this, actions.toggle);
    connect(toggle_, &QPushButton::clicked, this, actions.toggle);
    connect(follow_, &QPushButton::clicked, this, actions.follow);
    connect(clear, &QPushButton::clicked, this, actions.clear);
}

// Every state other than Idle counts as running, so it offers Stop and shows the dot. Subscribed
// colours the dot as success; a state that is neither Idle nor Subscribed gets the warning colour.
void SubscribeBar::render(SubscriptionState state, std::uint64_t received, bool follow_latest) {
    const bool idle = state == SubscriptionState::Idle;
    toggle_->setText(idle ? kit::tr("redis.pubsub_tab.subscribe_button") : kit::tr("common.stop"));
    toggle_->set_icon_path(idle ? "icons/play.svg" : "icons/circle-stop.svg");
    dot_->setVisible(!idle);
    // The radius of 4 is half of the label's fixed 8 pixels, which turns the square into a round
    // dot.
    dot_->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 4px;")
            .arg(kit::theme_css(state == SubscriptionState::Subscribed ? "success.background"
                                                                       : "warning.background")));
    count_->setText(kit::tr("redis.pubsub_tab.received_messages_count", {{"p0", received}}));
    // setChecked does not emit clicked, so rendering never calls the follow callback back.
    follow_->setChecked(follow_latest);
}

MessagesPane::MessagesPane(const Actions& actions, MessageModel* model, QWidget* parent)
    : QWidget(parent) {
    // The line height of the widget's font serves as the unit for the sizes below, so they grow
    // with the font. At a height of 16, the second column is 160 pixels wide and the detail area
    // 192 high.
    const int rem = fontMetrics().height();
    auto* messages = this;
    auto* messages_column = new QVBoxLayout(messages);
    messages_column->setContentsMargins(0, 0, 0, 0);
    messages_column->setSpacing(0);
    list_ = new QTableView(messages);
    list_->setObjectName("pubsub-messages");
    // The view does not take ownership of the model; whoever passes it in has to manage its
    // lifetime.
    list_->setModel(model);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(false);
    list_->setWordWrap(false);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->horizontalHeader()->setHighlightSections(false);
    list_->setTextElideMode(Qt::ElideRight);
    // The chosen row is filled with the accent colour, without the focus frame of a current cell.
    const auto restyle = [list = list_] {
        list->setStyleSheet(
            QStringLiteral("QTableView { outline: 0; selection-background-color: %1; "
                           "selection-color: %2; }")
                .arg(kit::theme_css("accent.background"), kit::theme_css("foreground")));
    };
    restyle();
    // A style sheet holds plain colour values, so it must be built again on each theme change.
    // Using the list as context ends the connection when the list is destroyed.
    connect(&kit::Theme::global(), &kit::Theme::changed, list_, restyle);
    // setItemDelegate does not take ownership either, so the list is passed as parent to have the
    // delegate deleted with it.
    list_->setItemDelegate(new OwnColourOnSelection(list_));
    const QFont mono = kit::mono_font();
    list_->setFont(kit::scaled_font(mono, 0.875));
    list_->horizontalHeader()->setFont(kit::scaled_font(font(), 0.75));
    // The time is never cut; rows are one line with a little room above and below.
    const QFontMetrics row_metrics(list_->font());
    // The metrics must be taken after the list got its monospaced font, or the sample time would
    // be measured in the wrong one. With a unit of 16 and a sample 100 pixels wide, the choice is
    // between 112 and 116, and 116 wins.
    list_->setColumnWidth(0,
                          std::max(7 * rem, row_metrics.horizontalAdvance("00:00:00.000") + rem));
    // Row heights are fixed, so this default applies to each row however long its payload is. A
    // text height of 14 with a unit of 16 gives 22 pixels.
    list_->verticalHeader()->setDefaultSectionSize(row_metrics.height() + rem / 2);
    list_->setColumnWidth(1, 10 * rem);
    list_->setColumnWidth(2, 7 * rem);
    messages_column->addWidget(list_, 1);
    empty_ = new QLabel(messages);
    empty_->setObjectName("pubsub-empty");
    empty_->setAlignment(Qt::AlignCenter);
    kit::use_text_color(empty_, "muted.foreground");
    empty_->setFont(kit::scaled_font(empty_->font(), 0.875));
    messages_column->addWidget(empty_, 1);

    detail_ = new QWidget(messages);
    detail_->setObjectName("pubsub-detail-pane");
    detail_->setFixedHeight(12 * rem);
    auto* detail_column = new QVBoxLayout(detail_);
    detail_column->setContentsMargins(8, 8, 8, 8);
    auto* detail_header = new QHBoxLayout;
    detail_title_ = new QLabel(detail_);
    detail_title_->setObjectName("pubsub-detail-title");
    // The title contains a channel name. With QLabel's automatic format detection, a name such as
    // <b>x</b> would be shown as markup instead of as written.
    detail_title_->setTextFormat(Qt::PlainText);
    detail_title_->setFont(
        kit::with_drawn_weight(kit::scaled_font(detail_title_->font(), 0.875), QFont::Medium));
    detail_header->addWidget(detail_title_, 1);
    // JSON is no text key: it reads the same in every language.
    modes_ = new kit::ChoiceStrip(
        QStringLiteral("pubsub-detail-view"),
        {"redis.value_view.text", "JSON", "redis.value_view.hex"},
        [set = actions.set_mode](std::size_t i) { set(static_cast<ValueViewMode>(i)); }, detail_);
    detail_header->addWidget(modes_);
    detail_column->addLayout(detail_header);
    detail_text_ = new QPlainTextEdit(detail_);
    detail_text_->setObjectName("pubsub-detail");
    detail_text_->setReadOnly(true);
    detail_text_->setFont(kit::scaled_font(mono, 0.875));
    detail_column->addWidget(detail_text_, 1);
    messages_column->addWidget(detail_);
    // The row number is handed on as the position in the log. The view emits clicked for mouse
    // clicks only, so the selectRow call in render_detail does not come back through here.
    connect(list_, &QTableView::clicked, this, [select = actions.select](const QModelIndex& index) {
        if (index.isValid()) select(static_cast<std::size_t>(index.row()));
    });
}

void MessagesPane::render(const std::deque<PubSubLogEntry>& messages, bool idle) {
    // An empty log keeps its column header, with the empty text below it.
    if (messages.empty()) {
        // The header's height plus the frame at top and bottom: a header of 24 with a frame of 1
        // gives 26, which leaves no room for rows.
        list_->setFixedHeight(list_->horizontalHeader()->sizeHint().height() +
                              2 * list_->frameWidth());
    } else {
        // setFixedHeight sets both the minimum and the maximum, so both have to be released before
        // the list can stretch again.
        list_->setMinimumHeight(0);
        list_->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    empty_->setVisible(messages.empty());
    empty_->setText(idle ? kit::tr("redis.pubsub_tab.subscribed_messages_placeholder")
                         : kit::tr("redis.pubsub_tab.waiting_for_messages"));
}

void MessagesPane::render_detail(const std::deque<PubSubLogEntry>& messages,
                                 std::optional<std::size_t> selected, ValueViewMode view_mode) {
    // The optional is tested before it is read. A position past the end counts as no selection:
    // with three messages, 2 is shown and 3 hides the detail area, for instance after the log was
    // cleared.
    const bool shown = selected && *selected < messages.size();
    detail_->setVisible(shown);
    if (!shown) {
        list_->clearSelection();
        return;
    }
    const auto& entry = messages[*selected];
    // After a click the row is already current and is left alone. Without a current index, row()
    // is -1, which equals no position, so the row gets selected.
    if (list_->currentIndex().row() != static_cast<int>(*selected))
        list_->selectRow(static_cast<int>(*selected));
    detail_title_->setText(entry.time + QStringLiteral(" \u00B7 ") + entry.channel);
    // The strip's entries are cast to and from ValueViewMode by position: text is 0, JSON 1 and
    // hex 2. Reordering either the strip or the enumerators alone would show the wrong mode.
    modes_->show_choice(static_cast<std::size_t>(view_mode));
    detail_text_->setPlainText(value_text(entry.payload, view_mode));
}

// Actions is taken by value so that its use callback can be moved into the member, where rows
// built by later renders find it. The constructor body must not read actions.use any more;
// actions.refresh is untouched by the move.
ChannelsPane::ChannelsPane(Actions actions, QWidget* parent)
    : QWidget(parent), use_(std::move(actions.use)) {
    auto* channels = this;
    setObjectName("pubsub-channels-pane");
    const int rem = fontMetrics().height();
    channels->setFixedWidth(13 * rem);
    channels->setStyleSheet(QStringLiteral("#pubsub-channels-pane { border-left: 1px solid %1; }")
                                .arg(kit::theme_css("border")));
    auto* channels_column = new QVBoxLayout(channels);
    // The children leave the border's pixel free, or the list would paint over it.
    channels_column->setContentsMargins(1, 0, 0, 0);
    auto* channels_header = new QHBoxLayout;
    channels_header->setContentsMargins(8, 4, 8, 4);
    auto* channels_title = new QLabel(channels);
    kit::follow_language(channels_title, [channels_title] {
        channels_title->setText(kit::tr("redis.pubsub_tab.active_channels"));
    });
    channels_title->setFont(
        kit::with_drawn_weight(kit::scaled_font(channels_title->font(), 0.875), QFont::DemiBold));
    channels_header->addWidget(channels_title, 1);
    auto* refresh = small_button(this, kit::ButtonStyle::Ghost, "pubsub-channels-refresh", {},
                                 "icons/refresh-cw.svg");
    kit::follow_language(refresh,
                         [refresh] { refresh->setToolTip(kit::tr("redis.pubsub_tab.refresh")); });
    channels_header->addWidget(refresh);
    channels_column->addLayout(channels_header);
    const auto made = row_list(channels, "pubsub-channels");
    list_ = made.list;
    rows_ = made.rows;
    channels_column->addWidget(made.scroll, 1);
    connect(refresh, &QPushButton::clicked, this, actions.refresh);
}

void ChannelsPane::render(const std::vector<std::string>& channels) {
    // Removes the previous rows but keeps the layout's last item, which must not be a channel row;
    // new rows are inserted ahead of it. With three rows and that item, the count goes from 4 down
    // to 1. takeAt hands over only the layout item, so the widget is disposed of separately, and
    // deleteLater lets a row finish its click handler if that handler led to this render.
    while (rows_->count() > 1) {
        auto* item = rows_->takeAt(0);
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    if (channels.empty()) {
        auto* none = new QLabel(kit::tr("redis.pubsub_tab.no_channel_subscribers"), list_);
        none->setObjectName("pubsub-no-channels");
        none->setContentsMargins(8, 0, 8, 0);
        // The side list is narrow: the text wraps rather than widening it past its frame.
        none->setWordWrap(true);
        none->setFont(kit::scaled_font(none->font(), 0.75));
        kit::use_text_color(none, "muted.foreground");
        rows_->insertWidget(0, none);
        return;
    }
    for (std::size_t i = 0; i < channels.size(); ++i) {
        // The label shows the name as display_key formats it, while the click below passes on the
        // original string.
        auto* row =
            new kit::Button(kit::ButtonStyle::Ghost,
                            QString::fromStdString(db::redis::display_key(channels[i])), list_);
        row->setObjectName(QStringLiteral("pubsub-channel-%1").arg(i));
        row->set_size(kit::ButtonSize::Small);
        row->setCursor(Qt::PointingHandCursor);
        row->setToolTip(kit::tr("redis.pubsub_tab.fill_channels_tip"));
        // setStyleSheet replaces the whole sheet, so the button's existing one is put in front of
        // the addition.
        row->setStyleSheet(row->styleSheet() + QStringLiteral("text-align: left;"));
        // The name is copied into the handler because the channels reference is only good for this
        // call, while the row lives on until a later render.
        connect(row, &QPushButton::clicked, this, [use = use_, name = channels[i]] { use(name); });
        rows_->insertWidget(static_cast<int>(i), row);
    }
}

// The read-only flag is read once, here; a connection that changes it needs a new form.
PublishForm::PublishForm(const Actions& actions, bool read_only, QWidget* parent)
    : QWidget(parent) {
    auto* form = this;
    const int rem = fontMetrics().height();
    setObjectName("pubsub-form");
    setStyleSheet(
        QStringLiteral("#pubsub-form { border-top: 1px solid %1; }").arg(kit::theme_css("border")));
    auto* form_row = new QHBoxLayout(form);
    form_row->setContentsMargins(8, 8, 8, 8);
    form_row->setSpacing(8);
    publish_channel_input_ = new QLineEdit(form);
    publish_channel_input_->setObjectName("pubsub-publish-channel");
    kit::set_placeholder_following_language(publish_channel_input_,
                                            "redis.pubsub_tab.pubsub_channel_label");
    publish_channel_input_->setFixedWidth(12 * rem);
    form_row->addWidget(publish_channel_input_);
    message_input_ = new QLineEdit(form);
    message_input_->setObjectName("pubsub-message-input");
    kit::set_placeholder_following_language(message_input_,
                                            "redis.pubsub_tab.pubsub_message_label");
    form_row->addWidget(message_input_, 1);
    publish_ = new kit::Button(kit::ButtonStyle::Secondary, QString(), form);
    publish_->setObjectName("pubsub-publish");
    publish_->set_size(kit::ButtonSize::Small);
    publish_->set_icon_path("icons/send.svg");
    publish_->setEnabled(!read_only);
    // The button is created without text, and this callback supplies it along with the tooltip.
    // The flag is captured by value because the callback is used again on language changes, long
    // after the constructor has returned.
    kit::follow_language(publish_, [b = publish_, read_only] {
        b->setText(kit::tr("redis.pubsub_tab.publish"));
        b->setToolTip(read_only
                          ? kit::tr("redis.pubsub_tab.readonly_cannot_publish")
                          : kit::tr("redis.pubsub_tab.publish_message_button",
                                    {{"key", kit::to_utf8(shortcuts::keystroke_label("enter"))}}));
    });
    form_row->addWidget(publish_);
    notice_ = new QLabel(form);
    notice_->setObjectName("pubsub-publish-notice");
    notice_->setTextFormat(Qt::PlainText);
    kit::use_text_color(notice_, "muted.foreground");
    notice_->setFont(kit::scaled_font(notice_->font(), 0.75));
    form_row->addWidget(notice_);
    // Enter publishes from the message field only; in the channel field it does nothing here.
    connect(message_input_, &QLineEdit::returnPressed, this, actions.publish);
    connect(publish_, &QPushButton::clicked, this, actions.publish);
}

// No notice hides the label and also clears its old text. A notice that holds an empty string
// still counts as present and leaves the label visible but blank.
void PublishForm::render(const std::optional<QString>& notice) {
    notice_->setVisible(notice.has_value());
    notice_->setText(notice.value_or(QString()));
}

}  // namespace velmo::ui::redis::pubsub
