#pragma once

// The publish/subscribe tab of a Redis or Valkey window: subscribe to channels and patterns and
// watch the messages arrive (the newest 5000 are kept; every one is counted), publish messages,
// and list the server's active channels. The subscription has a connection of its own in the
// driver; the tab takes what arrived in batches, one background step at a time. A stop or the
// tab's close ends the subscription at once, without waiting for the step in hand; after a stop
// the messages it had received still reach the log, and a generation counter keeps its end from
// touching the state of the tab or of a newer subscription.

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/redis/kv_driver.h"
#include "ui/redis/tab_views.h"

class QLabel;
class QLineEdit;
class QTableView;

namespace velmo::ui::redis::pubsub {

inline constexpr std::size_t kLogLimit = 5000;
inline constexpr std::size_t kPreviewCharacters = 200;

enum class SubscriptionState : std::uint8_t { Idle, Subscribing, Subscribed };
enum class ValueViewMode : std::uint8_t { Text, Json, Hex };

struct PubSubLogEntry {
    QString time;  // HH:MM:SS.mmm local time of receipt
    QString channel;
    QString pattern;  // empty without one
    std::string payload;
    QString preview;
};

// The channels input split at white space and commas: a piece with "*", "?" or "[" is a pattern.
struct ChannelSplit {
    std::vector<std::string> channels;
    std::vector<std::string> patterns;
};
ChannelSplit split_channels(const std::string& input);

// The payload's display text cut to 200 characters and an ellipsis.
QString preview_of(const std::string& payload);
// Text for invalid UTF-8, JSON for an object or array, else Text.
ValueViewMode mode_for(const std::string& payload);
// The payload shown in a mode.
QString value_text(const std::string& payload, ValueViewMode mode);

class MessageModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    explicit MessageModel(const std::deque<PubSubLogEntry>& log, QObject* parent = nullptr)
        : QAbstractTableModel(parent), log_(log) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void reset_rows();

  private:
    const std::deque<PubSubLogEntry>& log_;
};

class ChannelsPane;
class MessagesPane;
class PublishForm;
class SubscribeBar;

class PubSubTab : public QWidget {
    Q_OBJECT

  public:
    PubSubTab(QString title, const tabs::TabArgs& args, QWidget* parent = nullptr);
    ~PubSubTab() override;

    QString title() const { return title_; }
    // The channels input as typed, which the layout saves.
    Q_INVOKABLE QString saved_text() const;

    void toggle_subscription();
    void publish();
    void refresh_active_channels();
    void use_active_channel(const std::string& name);
    void select_message(std::size_t index);
    void set_view_mode(ValueViewMode mode);
    void toggle_follow_latest();
    void clear_messages();

    // What tests read.
    SubscriptionState state() const { return state_; }
    const std::deque<PubSubLogEntry>& messages() const { return messages_; }
    std::uint64_t received_count() const { return received_count_; }
    std::optional<QString> subscribe_notice() const { return subscribe_notice_; }
    std::optional<QString> publish_notice() const { return publish_notice_; }
    const std::vector<std::string>& active_channels() const { return active_channels_; }
    std::optional<std::size_t> selected_message() const { return selected_; }
    ValueViewMode view_mode() const { return view_mode_; }
    bool follow_latest() const { return follow_latest_; }
    QLineEdit* channels_input() const { return channels_input_; }
    QLineEdit* publish_channel_input() const { return publish_channel_input_; }
    QLineEdit* message_input() const { return message_input_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void build();
    // Ends the live subscription at once, a background step waiting on it too.
    void end_subscription();
    void collect(std::shared_ptr<db::redis::Subscription> subscription, std::uint64_t generation);
    bool apply_batch(db::redis::PubSubBatch batch, std::uint64_t generation);
    // The bytes of a channel input: those of the picked active channel while the input still
    // shows its display text, else the text typed.
    std::string channel_bytes(const QString& text) const;
    void render();
    void render_channels();
    void render_detail();

    QString title_;
    std::shared_ptr<db::redis::KvDriver> driver_;
    bool read_only_ = false;
    QPointer<QWidget> window_;
    SubscriptionState state_ = SubscriptionState::Idle;
    std::uint64_t generation_ = 0;
    std::shared_ptr<db::redis::Subscription> subscription_;
    std::optional<QString> subscribe_notice_;
    std::optional<QString> publish_notice_;
    std::deque<PubSubLogEntry> messages_;
    std::optional<std::size_t> selected_;
    ValueViewMode view_mode_ = ValueViewMode::Text;
    std::uint64_t received_count_ = 0;
    bool follow_latest_ = true;
    std::vector<std::string> active_channels_;
    struct Picked {
        QString shown;
        std::string bytes;
    };
    std::optional<Picked> picked_;
    std::int64_t utc_offset_ms_ = 0;

    // The parts, and the inputs and list of theirs that the tab's actions work on.
    SubscribeBar* bar_ = nullptr;
    QLabel* notice_ = nullptr;
    MessagesPane* messages_pane_ = nullptr;
    ChannelsPane* channels_pane_ = nullptr;
    PublishForm* form_ = nullptr;
    QLineEdit* channels_input_ = nullptr;
    QLineEdit* publish_channel_input_ = nullptr;
    QLineEdit* message_input_ = nullptr;
    QTableView* list_ = nullptr;
    MessageModel* model_ = nullptr;
};

void install_pubsub_view();

}  // namespace velmo::ui::redis::pubsub
