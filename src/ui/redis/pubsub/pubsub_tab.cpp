/*
 * Runs one subscription at a time, keeps a bounded message log and publishes to channels, with the
 * driver calls handed to kit::run_in_background and a second callback putting the result into the
 * tab. Starting goes from toggle_subscription() to collect(), which takes a batch, gives it to
 * apply_batch() and starts itself again until the stream ends. A start and a stop both raise
 * generation_, and callbacks compare their own number with it before they touch the subscription
 * state. The log in messages_ is shared by reference with MessageModel, so a change to it must be
 * followed by reset_rows() and then by render().
 */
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
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/redis/pubsub/pubsub_parts.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::redis::pubsub {

using namespace std::chrono_literals;

namespace {

// One collection step: up to 200 ms for the first message, then up to 100 ms and 100 messages.
constexpr auto kFirstWait = 200ms;
constexpr auto kGather = 100ms;
constexpr std::size_t kBatchLimit = 100;

// Times before the Unix epoch become 0, so the result is never negative.
std::int64_t unix_millis(std::chrono::system_clock::time_point at) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return ms < 0 ? 0 : ms;
}

}  // namespace

// "news, user:* a" gives the channels "news" and "a" and the pattern "user:*". Separators in a row
// make no empty names, and a name typed twice is kept twice.
ChannelSplit split_channels(const std::string& input) {
    ChannelSplit split;
    std::string piece;
    const auto flush = [&] {
        if (piece.empty()) return;
        const bool pattern = piece.find_first_of("*?[") != std::string::npos;
        (pattern ? split.patterns : split.channels).push_back(std::move(piece));
        // A moved-from string has no promised content, so it is cleared before the next piece is
        // gathered in it.
        piece.clear();
    };
    for (std::size_t pos = 0; pos < input.size();) {
        // The length is in bytes and zero means no white space here; a white space character may
        // take several bytes, so pos moves by the length and not by one.
        if (const auto blank = lib::white_space_length_at(input, pos)) {
            flush();
            pos += blank;
        } else if (input[pos] == ',') {
            flush();
            ++pos;
        } else {
            // Bytes are copied one by one, so a character of several bytes reaches the piece
            // whole.
            piece += input[pos++];
        }
    }
    // The last piece has no separator after it and would be lost without this call.
    flush();
    return split;
}

// Counts characters and not bytes, so the cut never falls inside a UTF-8 sequence. With 250 ASCII
// characters the loop stops at pos 200 and the ellipsis is added; with exactly 200, pos equals the
// size and the text comes back whole.
QString preview_of(const std::string& payload) {
    const auto text = db::redis::display_key(payload);  // valid UTF-8
    std::size_t pos = 0;
    // The step is at least one byte, so pos moves on even where the length function gives zero.
    for (std::size_t characters = 0; pos < text.size() && characters < kPreviewCharacters;
         ++characters)
        pos += std::max<std::size_t>(
            1, lib::utf8_character_length(std::string_view(text).substr(pos)));
    if (pos >= text.size()) return QString::fromStdString(text);
    return QString::fromStdString(text.substr(0, pos)) + QChar(0x2026);
}

// UTF-8 is checked first: a payload that is not valid UTF-8 opens as Hex, and parse_value() is
// given valid text here.
ValueViewMode mode_for(const std::string& payload) {
    if (!lib::is_valid_utf8(payload)) return ValueViewMode::Hex;
    if (content::grid::value_view::parse_value(payload)) return ValueViewMode::Json;
    return ValueViewMode::Text;
}

// The mode is a wish, not a promise: a payload that does not parse falls through from Json to
// plain text, so the detail still shows something when the user picks Json for it.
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
    // Qt asks for the children of a cell with a valid parent; a table has none, so the answer is 0
    // there.
    return parent.isValid() ? 0 : static_cast<int>(log_.size());
}

int MessageModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant MessageModel::data(const QModelIndex& index, int role) const {
    // The log may have been trimmed or cleared since an index was made, so the row is checked
    // against its present size.
    if (!index.isValid() || index.row() >= static_cast<int>(log_.size())) return {};
    const auto& entry = log_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        // The column order here must match the header keys in headerData().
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
    // The clamp keeps a section outside 0 to 3 from reading past the four keys.
    return kit::tr(kKeys[std::clamp(section, 0, 3)]);
}

// The log belongs to the tab, which changes it first and calls this afterwards. A full reset fits
// a batch that drops rows at the front and adds others at the end in one go. It also clears the
// view's own selection, so the tab keeps the chosen message in selected_.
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
    // build() must have run by now, as render() uses the parts without checking their pointers.
    render();
    refresh_active_channels();
}

PubSubTab::~PubSubTab() {
    end_subscription();
}

// A background step holds its own shared pointer to the subscription, so dropping this one alone
// would not end the stream; close() does. Does nothing when no subscription is open, which is the
// case while one is still being set up.
void PubSubTab::end_subscription() {
    if (subscription_) subscription_->close();
    subscription_.reset();
}

// Called by name through the meta-object when the tab strip saves its tabs, so the name and the
// empty argument list are part of the contract.
QString PubSubTab::saved_text() const {
    return channels_input_->text();
}

void PubSubTab::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bar_ = new SubscribeBar({
                                .toggle = [this] { toggle_subscription(); },
                                .follow = [this] { toggle_follow_latest(); },
                                .clear = [this] { clear_messages(); },
                            },
                            this);
    channels_input_ = bar_->channels_input();
    // Focus given to the tab lands where its work starts: the channels to subscribe to.
    setFocusProxy(channels_input_);
    column->addWidget(bar_);

    notice_ = new QLabel(this);
    notice_->setObjectName("pubsub-notice");
    notice_->setTextFormat(Qt::PlainText);
    notice_->setContentsMargins(8, 4, 8, 4);
    kit::use_text_color(notice_, "danger.background");
    notice_->setFont(kit::scaled_font(notice_->font(), 0.875));
    column->addWidget(notice_);

    auto* main = new QWidget(this);
    auto* main_row = new QHBoxLayout(main);
    main_row->setContentsMargins(0, 0, 0, 0);
    main_row->setSpacing(0);
    // The model must exist before the messages pane, which takes it at construction.
    model_ = new MessageModel(messages_, this);
    messages_pane_ =
        new MessagesPane({
                             .select = [this](std::size_t row) { select_message(row); },
                             .set_mode = [this](ValueViewMode mode) { set_view_mode(mode); },
                         },
                         model_, main);
    list_ = messages_pane_->list();
    main_row->addWidget(messages_pane_, 1);
    channels_pane_ =
        new ChannelsPane({
                             .refresh = [this] { refresh_active_channels(); },
                             .use = [this](const std::string& name) { use_active_channel(name); },
                         },
                         main);
    main_row->addWidget(channels_pane_);
    column->addWidget(main, 1);

    form_ = new PublishForm({.publish = [this] { publish(); }}, read_only_, this);
    publish_channel_input_ = form_->channel_input();
    message_input_ = form_->message_input();
    column->addWidget(form_);
}

std::string PubSubTab::channel_bytes(const QString& text) const {
    if (picked_ && text == picked_->shown) return picked_->bytes;
    return kit::to_utf8(text);
}

// --- Subscribing -----------------------------------------------------------------------------

void PubSubTab::toggle_subscription() {
    // A second press while still Subscribing is a stop too. subscription_ is empty then, and the
    // raised generation makes the opening callback drop its result.
    if (state_ != SubscriptionState::Idle) {
        ++generation_;
        end_subscription();
        state_ = SubscriptionState::Idle;
        return render();
    }
    ChannelSplit split;
    // The text must match the picked display text exactly; one edited character sends it through
    // split_channels() again. Without this branch a picked channel with a comma, a blank or a "*"
    // in its name would be split or taken for a pattern.
    if (picked_ && channels_input_->text() == picked_->shown) {
        // A picked active channel is subscribed to by its own bytes, whatever they hold.
        split.channels.push_back(picked_->bytes);
    } else {
        split = split_channels(kit::to_utf8(channels_input_->text()));
    }
    // An input of blanks and commas alone ends here too, with the state still Idle.
    if (split.channels.empty() && split.patterns.empty()) {
        subscribe_notice_ = kit::tr("redis.pubsub_tab.channel_or_pattern_required");
        return render();
    }
    // A start may set this to 1 and a stop to 2; the opening result that still carries 1 is then
    // ignored.
    const auto generation = ++generation_;
    state_ = SubscriptionState::Subscribing;
    subscribe_notice_.reset();
    render();
    // The background callable gets its own copy of the driver pointer and of the split names, so
    // it reads nothing from the tab while it runs.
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
            // One reference stays here so that a stop can close the stream; the other travels with
            // the collecting steps.
            subscription_ = *opened;
            render();
            collect(std::move(*opened), generation);
        });
}

// The next step starts from the callback of the one before, so two steps of one subscription never
// overlap and batches reach the log in order. The pointer goes into the background callable and
// comes back with the batch, which keeps the subscription alive between steps even after the tab
// has dropped its own.
void PubSubTab::collect(std::shared_ptr<db::redis::Subscription> subscription,
                        std::uint64_t generation) {
    kit::run_in_background(
        this,
        [subscription = std::move(subscription)] {
            auto batch = subscription->next_batch(kFirstWait, kGather, kBatchLimit);
            return std::make_pair(subscription, std::move(batch));
        },
        [this, generation](
            std::pair<std::shared_ptr<db::redis::Subscription>, db::redis::PubSubBatch> step) {
            if (apply_batch(std::move(step.second), generation))
                collect(std::move(step.first), generation);
        });
}

bool PubSubTab::apply_batch(db::redis::PubSubBatch batch, std::uint64_t generation) {
    // A stopped subscription still hands over what it had received, up to its end: a stop keeps
    // every message that arrived before it.
    const bool stopped = generation != generation_;
    // Messages the subscription let go while the tab fell behind were received all the same.
    received_count_ += batch.messages.size() + batch.dropped;
    for (auto& message : batch.messages) {
        PubSubLogEntry entry;
        const auto stamp =
            db::redis::format_epoch_millis(unix_millis(message.taken_at) + utc_offset_ms_);
        // Cuts the first 11 characters, the date and the separator after it, which leaves the time
        // of day. The min keeps substr() from throwing on a shorter stamp.
        entry.time = QString::fromStdString(stamp.substr(std::min<std::size_t>(11, stamp.size())));
        entry.channel = QString::fromStdString(db::redis::display_key(message.channel));
        if (message.pattern)
            entry.pattern = QString::fromStdString(db::redis::display_key(*message.pattern));
        // The preview must be made before the next line moves the payload away.
        entry.preview = preview_of(message.payload);
        entry.payload = std::move(message.payload);
        messages_.push_back(std::move(entry));
    }
    // With 4990 entries and 30 new ones, 20 leave at the front. A selection at 25 then becomes 5
    // and still means the same message, while one at 12 is gone and is cleared.
    std::size_t removed = 0;
    while (messages_.size() > kLogLimit) {
        messages_.pop_front();
        ++removed;
    }
    if (selected_ && removed > 0)
        selected_ = *selected_ >= removed ? std::optional(*selected_ - removed) : std::nullopt;
    // The loop moved the payloads out but left the vector's size alone, so empty() still tells
    // whether messages came.
    const bool changed = !batch.messages.empty() || removed > 0;
    if (changed) model_->reset_rows();
    // After a stop the end of the old stream is expected, and subscription_ and state_ may already
    // belong to a newer one, so they are left alone.
    if (batch.ended && !stopped) {
        subscription_.reset();
        state_ = SubscriptionState::Idle;
        subscribe_notice_ = kit::tr("redis.pubsub_tab.subscription_disconnected_reason",
                                    {{"reason", batch.ended->display()}});
    }
    if (changed || (batch.ended && !stopped)) render();
    // Scrolling comes after the model's reset, since before it the list does not know the new
    // rows.
    if (follow_latest_ && !messages_.empty()) list_->scrollToBottom();
    // True asks for another step. A stopped subscription goes on too, until its batch says it has
    // ended.
    return !batch.ended;
}

// --- Publishing and active channels ----------------------------------------------------------

void PubSubTab::publish() {
    // Returns without a notice; a read-only tab sends nothing, whichever way publish() is reached.
    if (read_only_) return;
    const auto shown = QString::fromStdString(
        std::string(lib::trim_white_space(kit::to_utf8(publish_channel_input_->text()))));
    if (shown.isEmpty()) {
        publish_notice_ = kit::tr("redis.pubsub_tab.channel_required");
        return render();
    }
    // A picked channel is matched on the untrimmed input and published to by its bytes; a typed
    // one is sent without the white space around it.
    const auto channel = picked_ && publish_channel_input_->text() == picked_->shown
                             ? picked_->bytes
                             : kit::to_utf8(shown);
    // The message goes out as typed: it is not trimmed, and an empty one is allowed.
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
            // A failed listing empties the side list instead of leaving old names in it, and gives
            // no notice.
            active_channels_ = listed ? std::move(*listed) : std::vector<std::string>{};
            render_channels();
        });
}

// Keeps the display text and the bytes as a pair, because the text need not turn back into the
// same bytes. Both inputs are filled, and each goes on standing for these bytes until its text is
// edited.
void PubSubTab::use_active_channel(const std::string& name) {
    const auto shown = QString::fromStdString(db::redis::display_key(name));
    picked_ = Picked{shown, name};
    channels_input_->setText(shown);
    publish_channel_input_->setText(shown);
}

// --- The log ---------------------------------------------------------------------------------

void PubSubTab::select_message(std::size_t index) {
    // The index is stored before it is checked. One past the end leaves the view mode as it was; a
    // valid one picks the mode anew from the payload, replacing a mode the user had set for the
    // message before.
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
        // render() does not draw the active channels, so they need their own call.
        render();
        render_channels();
    }
}

void PubSubTab::toggle_follow_latest() {
    follow_latest_ = !follow_latest_;
    render();
}

void PubSubTab::clear_messages() {
    // The selection is an index into the emptied log and must go with it. received_count_ stays,
    // so the bar goes on counting from where it was.
    messages_.clear();
    selected_.reset();
    model_->reset_rows();
    render();
}

// --- Drawing ---------------------------------------------------------------------------------

void PubSubTab::render() {
    bar_->render(state_, received_count_, follow_latest_);
    notice_->setVisible(subscribe_notice_.has_value());
    notice_->setText(subscribe_notice_.value_or(QString()));
    messages_pane_->render(messages_, state_ == SubscriptionState::Idle);
    form_->render(publish_notice_);
    render_detail();
}

// Kept apart from render() so that choosing a message or a mode redraws the detail alone.
void PubSubTab::render_detail() {
    messages_pane_->render_detail(messages_, selected_, view_mode_);
}

void PubSubTab::render_channels() {
    channels_pane_->render(active_channels_);
}

// Fills the factory slot that the tab strip reads when a pub/sub tab is opened; while the slot is
// empty the strip shows a fallback page. The widget is made without a parent and gets one when the
// strip adds it to its stack.
void install_pubsub_view() {
    tabs::tab_views().pub_sub = [](const tabs::TabArgs& args) -> QWidget* {
        return new PubSubTab(args.title, args);
    };
}

}  // namespace velmo::ui::redis::pubsub
