/*
 * Declares widgets that keep no copy of the tab's data. User actions leave through the
 * std::function callbacks given at construction, and state comes back as arguments of render(), so
 * the tab must call render() after it changes something they show. The inputs and the list are
 * also handed out as plain pointers, which the tab reads and writes directly.
 */
#pragma once

// The parts of the pub/sub tab: the subscribe bar (channels, start and stop, counts, follow and
// clear), the messages pane (the list, its empty text and the chosen message's detail), the side
// list of active channels and the publish form, each drawn from the tab's state.

#include <QWidget>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/redis/pubsub/pubsub_tab.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableView;
class QVBoxLayout;

namespace velmo::ui::kit {
class Button;
class ChoiceStrip;
}  // namespace velmo::ui::kit

namespace velmo::ui::redis::pubsub {

class MessageModel;

class SubscribeBar : public QWidget {
  public:
    struct Actions {
        std::function<void()> toggle;
        std::function<void()> follow;
        std::function<void()> clear;
    };
    SubscribeBar(const Actions& actions, QWidget* parent);
    // follow_latest is the tab's flag after the toggle, so the bar draws it and does not flip it
    // itself.
    void render(SubscriptionState state, std::uint64_t received, bool follow_latest);
    QLineEdit* channels_input() const { return channels_input_; }

  private:
    QLineEdit* channels_input_ = nullptr;
    kit::Button* toggle_ = nullptr;
    QLabel* dot_ = nullptr;
    QLabel* count_ = nullptr;
    kit::Button* follow_ = nullptr;
};

class MessagesPane : public QWidget {
  public:
    struct Actions {
        // The row is used as an index into the tab's message log, so list rows and log entries
        // must stay in the same order.
        std::function<void(std::size_t row)> select;
        std::function<void(ValueViewMode)> set_mode;
    };
    MessagesPane(const Actions& actions, MessageModel* model, QWidget* parent);
    // The tab passes idle as true just when its state is Idle; Subscribing does not count as idle.
    void render(const std::deque<PubSubLogEntry>& messages, bool idle);
    // The index counts into the same deque and can be absent.
    void render_detail(const std::deque<PubSubLogEntry>& messages,
                       std::optional<std::size_t> selected, ValueViewMode view_mode);
    QTableView* list() const { return list_; }

  private:
    QTableView* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* detail_ = nullptr;
    QLabel* detail_title_ = nullptr;
    kit::ChoiceStrip* modes_ = nullptr;
    QPlainTextEdit* detail_text_ = nullptr;
};

class ChannelsPane : public QWidget {
  public:
    struct Actions {
        std::function<void()> refresh;
        // The tab takes name as the channel's own bytes and makes the display text from it, so a
        // label's text must not be passed here.
        std::function<void(const std::string& name)> use;
    };
    ChannelsPane(Actions actions, QWidget* parent);
    void render(const std::vector<std::string>& channels);

  private:
    std::function<void(const std::string&)> use_;
    QVBoxLayout* rows_ = nullptr;
    QWidget* list_ = nullptr;
};

class PublishForm : public QWidget {
  public:
    struct Actions {
        std::function<void()> publish;
    };
    PublishForm(const Actions& actions, bool read_only, QWidget* parent);
    // The tab passes no notice until a publish has been tried.
    void render(const std::optional<QString>& notice);
    QLineEdit* channel_input() const { return publish_channel_input_; }
    QLineEdit* message_input() const { return message_input_; }

  private:
    QLineEdit* publish_channel_input_ = nullptr;
    QLineEdit* message_input_ = nullptr;
    kit::Button* publish_ = nullptr;
    QLabel* notice_ = nullptr;
};

}  // namespace velmo::ui::redis::pubsub
