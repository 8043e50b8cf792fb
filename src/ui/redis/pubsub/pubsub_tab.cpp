#include "ui/redis/pubsub/pubsub_tab.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "db/driver/statement_log.h"
#include "db/redis/display_key.h"
#include "db/redis/info_text.h"
#include "lib/utf8.h"
#include "lib/white_space.h"
#include "ui/content/grid/value_view.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::redis::pubsub {

using namespace std::chrono_literals;

namespace {

// One collection step: up to 200 ms for the first message, then up to 100 ms for more.
constexpr auto kFirstWait = 200ms;
constexpr auto kGather = 100ms;

std::int64_t unix_millis(std::chrono::system_clock::time_point at) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return ms < 0 ? 0 : ms;
}

}  // namespace

ChannelSplit split_channels(const std::string& input) {
    ChannelSplit split;
    std::string piece;
    const auto flush = [&] {
        if (piece.empty()) return;
        const bool pattern = piece.find_first_of("*?[") != std::string::npos;
        (pattern ? split.patterns : split.channels).push_back(std::move(piece));
        piece.clear();
    };
    for (std::size_t pos = 0; pos < input.size();) {
        if (const auto blank = lib::white_space_length_at(input, pos)) {
            flush();
            pos += blank;
        } else if (input[pos] == ',') {
            flush();
            ++pos;
        } else {
            piece += input[pos++];
        }
    }
    flush();
    return split;
}

QString preview_of(const std::string& payload) {
    const auto text = db::redis::display_key(payload);  // valid UTF-8
    std::size_t pos = 0;
    for (std::size_t characters = 0; pos < text.size() && characters < kPreviewCharacters;
         ++characters)
        pos += std::max<std::size_t>(
            1, lib::utf8_character_length(std::string_view(text).substr(pos)));
    if (pos >= text.size()) return QString::fromStdString(text);
    return QString::fromStdString(text.substr(0, pos)) + QChar(0x2026);
}

ValueViewMode mode_for(const std::string& payload) {
    if (!lib::is_valid_utf8(payload)) return ValueViewMode::Hex;
    if (content::grid::value_view::parse_value(payload)) return ValueViewMode::Json;
    return ValueViewMode::Text;
}

QString value_text(const std::string& payload, ValueViewMode mode) {
    if (mode == ValueViewMode::Hex)
        return QString::fromStdString(content::grid::value_view::hex_dump(payload, 65536));
    if (mode == ValueViewMode::Json && lib::is_valid_utf8(payload)) {
        if (auto json = content::grid::value_view::parse_value(payload))
            return QString::fromStdString(*json);
    }
    return QString::fromStdString(lib::utf8_lossy(payload));
}

// --- The message list -------------------------------------------------------------------------

int MessageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(log_.size());
}

int MessageModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant MessageModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(log_.size())) return {};
    const auto& entry = log_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case 0:
                return entry.time;
            case 1:
                return entry.channel;
            case 2:
                return entry.pattern;
            default:
                return entry.preview;
        }
    }
    if (role == Qt::ForegroundRole && (index.column() == 0 || index.column() == 2))
        return kit::Theme::global().color("muted.foreground");
    return {};
}

QVariant MessageModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static constexpr const char* kKeys[] = {"redis.pubsub_tab.time", "redis.pubsub_tab.channel",
                                            "redis.pubsub_tab.pattern", "redis.pubsub_tab.message"};
    return kit::tr(kKeys[std::clamp(section, 0, 3)]);
}

void MessageModel::reset_rows() {
    beginResetModel();
    endResetModel();
}

// --- The tab ---------------------------------------------------------------------------------

PubSubTab::PubSubTab(QString title, const tabs::TabArgs& args, QWidget* parent)
    : QWidget(parent),
      title_(std::move(title)),
      driver_(args.driver),
      read_only_(args.read_only),
      window_(args.window),
      utc_offset_ms_(db::driver::sql_log::local_utc_offset() * 1000) {
    setObjectName("redis-pubsub");
    build();
    if (!args.saved_input.empty())
        channels_input_->setText(QString::fromStdString(args.saved_input));
    render();
    refresh_active_channels();
}

PubSubTab::~PubSubTab() = default;

QString PubSubTab::saved_text() const {
    return channels_input_->text();
}

void PubSubTab::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto small_button = [this](kit::ButtonStyle style, const char* id, const QString& label,
                                     const QString& icon) {
        auto* b = new kit::Button(style, label, this);
        b->setObjectName(id);
        b->set_size(kit::ButtonSize::Small);
        if (!icon.isEmpty()) b->set_icon_path(icon);
        return b;
    };

    auto* bar = new QWidget(this);
    bar->setObjectName("pubsub-bar");
    bar->setStyleSheet(QStringLiteral("#pubsub-bar { border-bottom: 1px solid %1; }")
                           .arg(kit::theme_css("border")));
    auto* bar_row = new QHBoxLayout(bar);
    bar_row->setContentsMargins(8, 8, 8, 8);
    bar_row->setSpacing(8);
    channels_input_ = new QLineEdit(bar);
    channels_input_->setObjectName("pubsub-channels-input");
    kit::set_placeholder_following_language(channels_input_,
                                            "redis.pubsub_tab.channels_input_placeholder");
    bar_row->addWidget(channels_input_, 1);
    toggle_ = small_button(kit::ButtonStyle::Primary, "pubsub-toggle", {}, {});
    bar_row->addWidget(toggle_);
    dot_ = new QLabel(bar);
    dot_->setObjectName("pubsub-status-dot");
    dot_->setFixedSize(8, 8);
    bar_row->addWidget(dot_);
    count_ = new QLabel(bar);
    count_->setObjectName("pubsub-count");
    kit::use_text_color(count_, "muted.foreground");
    bar_row->addWidget(count_);
    follow_ = small_button(kit::ButtonStyle::Ghost, "pubsub-follow", {}, "icons/arrow-down.svg");
    follow_->setCheckable(true);
    kit::follow_language(
        follow_, [b = follow_] { b->setToolTip(kit::tr("redis.pubsub_tab.follow_latest")); });
    bar_row->addWidget(follow_);
    auto* clear = small_button(kit::ButtonStyle::Ghost, "pubsub-clear", {}, "icons/eraser.svg");
    kit::follow_language(clear, [clear] { clear->setToolTip(kit::tr("redis.pubsub_tab.clear")); });
    bar_row->addWidget(clear);
    column->addWidget(bar);

    notice_ = new QLabel(this);
    notice_->setObjectName("pubsub-notice");
    notice_->setTextFormat(Qt::PlainText);
    notice_->setContentsMargins(8, 4, 8, 4);
    kit::use_text_color(notice_, "danger.background");
    column->addWidget(notice_);

    auto* main = new QWidget(this);
    auto* main_row = new QHBoxLayout(main);
    main_row->setContentsMargins(0, 0, 0, 0);
    main_row->setSpacing(0);
    auto* messages = new QWidget(main);
    auto* messages_column = new QVBoxLayout(messages);
    messages_column->setContentsMargins(0, 0, 0, 0);
    messages_column->setSpacing(0);
    model_ = new MessageModel(messages_, this);
    list_ = new QTableView(messages);
    list_->setObjectName("pubsub-messages");
    list_->setModel(model_);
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
    QFont mono(kit::Theme::global().mono_font_family());
    mono.setStyleHint(QFont::Monospace);
    list_->setFont(mono);
    const int rem = fontMetrics().height();
    list_->setColumnWidth(0, 7 * rem);
    list_->setColumnWidth(1, 10 * rem);
    list_->setColumnWidth(2, 7 * rem);
    messages_column->addWidget(list_, 1);
    empty_ = new QLabel(messages);
    empty_->setObjectName("pubsub-empty");
    empty_->setAlignment(Qt::AlignCenter);
    kit::use_text_color(empty_, "muted.foreground");
    messages_column->addWidget(empty_, 1);

    detail_ = new QWidget(messages);
    detail_->setObjectName("pubsub-detail-pane");
    detail_->setFixedHeight(12 * rem);
    auto* detail_column = new QVBoxLayout(detail_);
    detail_column->setContentsMargins(8, 8, 8, 8);
    auto* detail_header = new QHBoxLayout;
    detail_title_ = new QLabel(detail_);
    detail_title_->setObjectName("pubsub-detail-title");
    detail_title_->setTextFormat(Qt::PlainText);
    detail_header->addWidget(detail_title_, 1);
    const std::pair<ValueViewMode, QString> modes[] = {
        {ValueViewMode::Text, kit::tr("redis.value_view.text")},
        {ValueViewMode::Json, QStringLiteral("JSON")},
        {ValueViewMode::Hex, kit::tr("redis.value_view.hex")}};
    for (const auto& [mode, label] : modes) {
        auto* segment = new kit::Button(kit::ButtonStyle::Ghost, label, detail_);
        segment->setObjectName(QStringLiteral("pubsub-detail-view-%1").arg(static_cast<int>(mode)));
        segment->set_size(kit::ButtonSize::Small);
        segment->setCheckable(true);
        connect(segment, &QPushButton::clicked, this, [this, mode] { set_view_mode(mode); });
        detail_header->addWidget(segment);
        mode_buttons_.push_back(segment);
    }
    detail_column->addLayout(detail_header);
    detail_text_ = new QPlainTextEdit(detail_);
    detail_text_->setObjectName("pubsub-detail");
    detail_text_->setReadOnly(true);
    detail_text_->setFont(mono);
    detail_column->addWidget(detail_text_, 1);
    messages_column->addWidget(detail_);
    main_row->addWidget(messages, 1);

    auto* channels = new QWidget(main);
    channels->setObjectName("pubsub-channels-pane");
    channels->setFixedWidth(13 * rem);
    channels->setStyleSheet(QStringLiteral("#pubsub-channels-pane { border-left: 1px solid %1; }")
                                .arg(kit::theme_css("border")));
    auto* channels_column = new QVBoxLayout(channels);
    channels_column->setContentsMargins(0, 0, 0, 0);
    auto* channels_header = new QHBoxLayout;
    channels_header->setContentsMargins(8, 4, 8, 4);
    auto* channels_title = new QLabel(channels);
    kit::follow_language(channels_title, [channels_title] {
        channels_title->setText(kit::tr("redis.pubsub_tab.active_channels"));
    });
    QFont semibold = channels_title->font();
    semibold.setWeight(QFont::DemiBold);
    channels_title->setFont(semibold);
    channels_header->addWidget(channels_title, 1);
    auto* refresh = small_button(kit::ButtonStyle::Ghost, "pubsub-channels-refresh", {},
                                 "icons/refresh-cw.svg");
    kit::follow_language(refresh,
                         [refresh] { refresh->setToolTip(kit::tr("redis.pubsub_tab.refresh")); });
    channels_header->addWidget(refresh);
    channels_column->addLayout(channels_header);
    auto* scroll = new QScrollArea(channels);
    scroll->setObjectName("pubsub-channels");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    channel_list_ = new QWidget(scroll);
    channel_rows_ = new QVBoxLayout(channel_list_);
    channel_rows_->setContentsMargins(0, 0, 0, 0);
    channel_rows_->setSpacing(0);
    channel_rows_->addStretch(1);
    scroll->setWidget(channel_list_);
    channels_column->addWidget(scroll, 1);
    main_row->addWidget(channels);
    column->addWidget(main, 1);

    auto* form = new QWidget(this);
    form->setObjectName("pubsub-form");
    form->setStyleSheet(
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
    publish_->setEnabled(!read_only_);
    kit::follow_language(publish_, [b = publish_, read_only = read_only_] {
        b->setText(kit::tr("redis.pubsub_tab.publish"));
        b->setToolTip(read_only
                          ? kit::tr("redis.pubsub_tab.readonly_cannot_publish")
                          : kit::tr("redis.pubsub_tab.publish_message_button",
                                    {{"key", kit::to_utf8(shortcuts::keystroke_label("enter"))}}));
    });
    form_row->addWidget(publish_);
    publish_notice_label_ = new QLabel(form);
    publish_notice_label_->setObjectName("pubsub-publish-notice");
    publish_notice_label_->setTextFormat(Qt::PlainText);
    kit::use_text_color(publish_notice_label_, "muted.foreground");
    form_row->addWidget(publish_notice_label_);
    column->addWidget(form);

    connect(channels_input_, &QLineEdit::returnPressed, this, [this] { toggle_subscription(); });
    connect(message_input_, &QLineEdit::returnPressed, this, [this] { publish(); });
    connect(toggle_, &QPushButton::clicked, this, [this] { toggle_subscription(); });
    connect(follow_, &QPushButton::clicked, this, [this] { toggle_follow_latest(); });
    connect(clear, &QPushButton::clicked, this, [this] { clear_messages(); });
    connect(refresh, &QPushButton::clicked, this, [this] { refresh_active_channels(); });
    connect(publish_, &QPushButton::clicked, this, [this] { publish(); });
    connect(list_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) select_message(static_cast<std::size_t>(index.row()));
    });
}

std::string PubSubTab::channel_bytes(const QString& text) const {
    if (picked_ && text == picked_->shown) return picked_->bytes;
    return kit::to_utf8(text);
}

// --- Subscribing -----------------------------------------------------------------------------

void PubSubTab::toggle_subscription() {
    if (state_ != SubscriptionState::Idle) {
        ++generation_;
        state_ = SubscriptionState::Idle;
        return render();
    }
    ChannelSplit split;
    if (picked_ && channels_input_->text() == picked_->shown) {
        // A picked active channel is subscribed to by its own bytes, whatever they hold.
        split.channels.push_back(picked_->bytes);
    } else {
        split = split_channels(kit::to_utf8(channels_input_->text()));
    }
    if (split.channels.empty() && split.patterns.empty()) {
        subscribe_notice_ = kit::tr("redis.pubsub_tab.channel_or_pattern_required");
        return render();
    }
    const auto generation = ++generation_;
    state_ = SubscriptionState::Subscribing;
    subscribe_notice_.reset();
    render();
    auto driver = driver_;
    kit::run_in_background(
        this,
        [driver, split]() -> db::redis::KvResult<std::shared_ptr<db::redis::Subscription>> {
            if (!driver) return std::unexpected(db::driver::DbError::connection("Not connected"));
            auto opened = driver->subscribe(split.channels, split.patterns);
            if (!opened) return std::unexpected(std::move(opened.error()));
            return std::shared_ptr<db::redis::Subscription>(std::move(*opened));
        },
        [this, generation](db::redis::KvResult<std::shared_ptr<db::redis::Subscription>> opened) {
            if (generation != generation_) return;  // stopped or replaced: the stream just goes
            if (!opened) {
                state_ = SubscriptionState::Idle;
                subscribe_notice_ = kit::tr("redis.pubsub_tab.subscription_failed_error",
                                            {{"err", opened.error().display()}});
                return render();
            }
            state_ = SubscriptionState::Subscribed;
            render();
            collect(std::move(*opened), generation);
        });
}

void PubSubTab::collect(std::shared_ptr<db::redis::Subscription> subscription,
                        std::uint64_t generation) {
    kit::run_in_background(
        this,
        [subscription] {
            auto batch = subscription->next_batch(kFirstWait, kGather);
            return std::make_pair(subscription, std::move(batch));
        },
        [this, generation](
            std::pair<std::shared_ptr<db::redis::Subscription>, db::redis::PubSubBatch> step) {
            if (apply_batch(std::move(step.second), generation))
                collect(std::move(step.first), generation);
        });
}

bool PubSubTab::apply_batch(db::redis::PubSubBatch batch, std::uint64_t generation) {
    if (generation != generation_) return false;
    received_count_ += batch.messages.size() + batch.dropped;
    dropped_count_ += batch.dropped;
    // Of a flood only the newest entries stay: the rest are counted without being formatted.
    const auto skip = batch.messages.size() > kLogLimit ? batch.messages.size() - kLogLimit : 0;
    dropped_count_ += skip;
    std::size_t removed = 0;
    if (skip > 0) {
        // As if the whole batch had been appended and the oldest cut.
        removed = messages_.size() + skip;
        dropped_count_ += messages_.size();
        messages_.clear();
    }
    for (std::size_t i = skip; i < batch.messages.size(); ++i) {
        auto& message = batch.messages[i];
        PubSubLogEntry entry;
        const auto stamp =
            db::redis::format_epoch_millis(unix_millis(message.received_at) + utc_offset_ms_);
        entry.time = QString::fromStdString(stamp.substr(std::min<std::size_t>(11, stamp.size())));
        entry.channel = QString::fromStdString(db::redis::display_key(message.channel));
        if (message.pattern)
            entry.pattern = QString::fromStdString(db::redis::display_key(*message.pattern));
        entry.preview = preview_of(message.payload);
        entry.payload = std::move(message.payload);
        messages_.push_back(std::move(entry));
    }
    while (messages_.size() > kLogLimit) {
        messages_.pop_front();
        ++removed;
        ++dropped_count_;
    }
    if (selected_ && removed > 0)
        selected_ = *selected_ >= removed ? std::optional(*selected_ - removed) : std::nullopt;
    const bool changed = !batch.messages.empty() || removed > 0;
    if (changed) model_->reset_rows();
    if (batch.ended) {
        state_ = SubscriptionState::Idle;
        subscribe_notice_ = kit::tr("redis.pubsub_tab.subscription_disconnected_reason",
                                    {{"reason", batch.ended->display()}});
    }
    if (changed || batch.ended) render();
    if (follow_latest_ && !messages_.empty()) list_->scrollToBottom();
    return !batch.ended;
}

// --- Publishing and active channels ----------------------------------------------------------

void PubSubTab::publish() {
    if (read_only_) return;
    const auto shown = QString::fromStdString(
        std::string(lib::trim_white_space(kit::to_utf8(publish_channel_input_->text()))));
    if (shown.isEmpty()) {
        publish_notice_ = kit::tr("redis.pubsub_tab.channel_required");
        return render();
    }
    const auto channel = picked_ && publish_channel_input_->text() == picked_->shown
                             ? picked_->bytes
                             : kit::to_utf8(shown);
    const auto message = kit::to_utf8(message_input_->text());
    auto driver = driver_;
    kit::run_in_background(
        this,
        [driver, channel, message]() -> db::redis::KvResult<std::int64_t> {
            if (!driver) return std::unexpected(db::driver::DbError::connection("Not connected"));
            return driver->publish(channel, message);
        },
        [this](db::redis::KvResult<std::int64_t> delivered) {
            publish_notice_ = delivered ? kit::tr("redis.pubsub_tab.delivered_to_subscribers",
                                                  {{"n", *delivered}})
                                        : kit::tr("redis.pubsub_tab.publish_failed_error",
                                                  {{"err", delivered.error().display()}});
            render();
        });
}

void PubSubTab::refresh_active_channels() {
    auto driver = driver_;
    kit::run_in_background(
        this,
        [driver]() -> db::redis::KvResult<std::vector<std::string>> {
            if (!driver) return std::unexpected(db::driver::DbError::connection("Not connected"));
            return driver->pubsub_channels(std::nullopt);
        },
        [this](db::redis::KvResult<std::vector<std::string>> listed) {
            active_channels_ = listed ? std::move(*listed) : std::vector<std::string>{};
            render_channels();
        });
}

void PubSubTab::use_active_channel(const std::string& name) {
    const auto shown = QString::fromStdString(db::redis::display_key(name));
    picked_ = Picked{shown, name};
    channels_input_->setText(shown);
    publish_channel_input_->setText(shown);
}

// --- The log ---------------------------------------------------------------------------------

void PubSubTab::select_message(std::size_t index) {
    selected_ = index;
    if (index < messages_.size()) view_mode_ = mode_for(messages_[index].payload);
    render_detail();
}

void PubSubTab::set_view_mode(ValueViewMode mode) {
    view_mode_ = mode;
    render_detail();
}

void PubSubTab::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        render();
        render_channels();
    }
}

void PubSubTab::toggle_follow_latest() {
    follow_latest_ = !follow_latest_;
    render();
}

void PubSubTab::clear_messages() {
    messages_.clear();
    selected_.reset();
    model_->reset_rows();
    render();
}

// --- Drawing ---------------------------------------------------------------------------------

void PubSubTab::render() {
    const bool idle = state_ == SubscriptionState::Idle;
    toggle_->setText(idle ? kit::tr("redis.pubsub_tab.subscribe_button") : kit::tr("common.stop"));
    toggle_->set_icon_path(idle ? "icons/play.svg" : "icons/circle-stop.svg");
    dot_->setVisible(!idle);
    dot_->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 4px;")
            .arg(kit::theme_css(state_ == SubscriptionState::Subscribed ? "success.background"
                                                                        : "warning.background")));
    auto count = kit::tr("redis.pubsub_tab.received_messages_count", {{"p0", received_count_}});
    if (dropped_count_ > 0)
        count += QStringLiteral(" · ") +
                 kit::tr("redis.pubsub_tab.dropped_messages_count", {{"p0", dropped_count_}});
    count_->setText(count);
    follow_->setChecked(follow_latest_);
    notice_->setVisible(subscribe_notice_.has_value());
    notice_->setText(subscribe_notice_.value_or(QString()));
    list_->setVisible(!messages_.empty());
    empty_->setVisible(messages_.empty());
    empty_->setText(idle ? kit::tr("redis.pubsub_tab.subscribed_messages_placeholder")
                         : kit::tr("redis.pubsub_tab.waiting_for_messages"));
    publish_notice_label_->setVisible(publish_notice_.has_value());
    publish_notice_label_->setText(publish_notice_.value_or(QString()));
    render_detail();
}

void PubSubTab::render_detail() {
    const bool shown = selected_ && *selected_ < messages_.size();
    detail_->setVisible(shown);
    if (!shown) {
        list_->clearSelection();
        return;
    }
    const auto& entry = messages_[*selected_];
    if (list_->currentIndex().row() != static_cast<int>(*selected_))
        list_->selectRow(static_cast<int>(*selected_));
    detail_title_->setText(entry.time + QStringLiteral(" \u00B7 ") + entry.channel);
    for (std::size_t i = 0; i < mode_buttons_.size(); ++i)
        mode_buttons_[i]->setChecked(static_cast<std::size_t>(view_mode_) == i);
    detail_text_->setPlainText(value_text(entry.payload, view_mode_));
}

void PubSubTab::render_channels() {
    while (channel_rows_->count() > 1) {
        auto* item = channel_rows_->takeAt(0);
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    if (active_channels_.empty()) {
        auto* none = new QLabel(kit::tr("redis.pubsub_tab.no_channel_subscribers"), channel_list_);
        none->setObjectName("pubsub-no-channels");
        none->setContentsMargins(8, 0, 8, 0);
        // The side list is narrow: the text wraps rather than widening it past its frame.
        none->setWordWrap(true);
        kit::use_text_color(none, "muted.foreground");
        channel_rows_->insertWidget(0, none);
        return;
    }
    for (std::size_t i = 0; i < active_channels_.size(); ++i) {
        auto* row = new kit::Button(
            kit::ButtonStyle::Ghost,
            QString::fromStdString(db::redis::display_key(active_channels_[i])), channel_list_);
        row->setObjectName(QStringLiteral("pubsub-channel-%1").arg(i));
        row->set_size(kit::ButtonSize::Small);
        row->setCursor(Qt::PointingHandCursor);
        row->setToolTip(kit::tr("redis.pubsub_tab.fill_channels_tip"));
        row->setStyleSheet(row->styleSheet() + QStringLiteral("text-align: left;"));
        connect(row, &QPushButton::clicked, this,
                [this, name = active_channels_[i]] { use_active_channel(name); });
        channel_rows_->insertWidget(static_cast<int>(i), row);
    }
}

void install_pubsub_view() {
    tabs::tab_views().pub_sub = [](const tabs::TabArgs& args) -> QWidget* {
        return new PubSubTab(args.title, args);
    };
}

}  // namespace velmo::ui::redis::pubsub
