#pragma once

// The server tab of a Redis window: Overview (INFO figures and every field), Clients (CLIENT LIST),
// Slowlog (SLOWLOG GET with the slow-log settings) and Config (CONFIG GET with a search). Every
// request runs in the background on the active driver (the connection's own, or the chosen node's
// on a Sentinel or cluster deployment); a result is applied only while no newer request started.
// Disconnecting a client, clearing the slow log and editing a setting go to the node they were
// opened on, even when another node is chosen before they are confirmed.

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/redis/info_text.h"
#include "db/redis/kv_driver.h"
#include "ui/redis/node_choice/node_choice.h"
#include "ui/redis/tab_views.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTableWidget;
class QVBoxLayout;

namespace velmo::ui::kit {
class Button;
class MetricCard;
class SegmentedStrip;
}  // namespace velmo::ui::kit

namespace velmo::ui::redis::server {

using db::redis::InfoSection;
using tabs::ServerPage;

// A page's data: not loaded yet, loaded, or the display text of the failure.
template <typename T>
struct LoadState {
    enum class Kind : std::uint8_t { NotLoaded, Loaded, Failed };
    Kind kind = Kind::NotLoaded;
    T data{};
    std::string error;

    bool loaded() const { return kind == Kind::Loaded; }
    bool failed() const { return kind == Kind::Failed; }
    void set(T value) {
        kind = Kind::Loaded;
        data = std::move(value);
        error.clear();
    }
    void fail(std::string text) {
        kind = Kind::Failed;
        data = T{};
        error = std::move(text);
    }
};

using ConfigPairs = std::vector<std::pair<std::string, std::string>>;

struct ServerTabColumn {
    const char* title;  // text key ("ID" is no key and reads the same everywhere)
    float width = 0;    // rem; 0 or less takes what the others leave
};

// The slow-log settings sentence of CONFIG GET "slowlog-*", none without settings.
std::optional<std::string> slowlog_description(const std::optional<ConfigPairs>& settings);
// A slow-log entry's local time (seconds) and duration (microseconds) as the rows show them.
std::string slowlog_time_text(std::int64_t seconds, std::int64_t utc_offset_ms);
std::string slowlog_duration_text(std::uint64_t micros);
// The sections collapsed at first: every received name except "Server" and "Memory".
std::set<std::string> initially_collapsed(const std::vector<InfoSection>& sections);
// Idle time ascending, ties by id.
void sort_clients(std::vector<db::redis::ClientInfo>& clients);

class ServerTab : public QWidget {
    Q_OBJECT

  public:
    ServerTab(std::shared_ptr<db::redis::KvDriver> driver, bool read_only, ServerPage page,
              QWidget* parent = nullptr);
    ~ServerTab() override;

    // Shows `page`, loading it when it is not the page shown (the tab set calls it).
    Q_INVOKABLE void open_page(int page);
    void set_page(ServerPage page);
    // Starts the page's request on the active driver; nothing without one.
    void load(ServerPage page);
    std::shared_ptr<db::redis::KvDriver> active_driver() const;
    void select_node(const std::string& address);

    void confirm_disconnect_client(std::uint64_t id, const std::string& addr);
    void kill_client(const std::shared_ptr<db::redis::KvDriver>& driver, std::uint64_t id);
    void apply_kill_result(const db::redis::KvResult<void>& result);
    void confirm_clear_slowlog();
    void reset_slowlog(const std::shared_ptr<db::redis::KvDriver>& driver);
    void edit_config(const std::string& name, const std::string& value);
    void set_config(const std::shared_ptr<db::redis::KvDriver>& driver, const std::string& name,
                    const std::string& value);
    void toggle_auto_refresh();
    void choose_slowlog_count(std::uint64_t count);
    QMenu* slowlog_count_menu(QWidget* parent);
    void toggle_section(const std::string& name);
    void select_client(std::uint64_t id);
    void select_slowlog(std::uint64_t id);
    // One tick of the auto-refresh loop.
    void auto_refresh_tick();

    ServerPage page() const { return page_; }
    bool read_only() const { return read_only_; }
    std::uint64_t generation() const { return generation_; }
    bool loading() const { return loading_; }
    bool auto_refresh() const { return auto_refresh_timer_ != nullptr; }
    const LoadState<std::vector<InfoSection>>& overview() const { return overview_; }
    const LoadState<std::vector<db::redis::ClientInfo>>& clients() const { return clients_; }
    const LoadState<std::vector<db::redis::SlowlogEntry>>& slowlog() const { return slowlog_; }
    const LoadState<ConfigPairs>& config() const { return config_; }
    const std::optional<std::string>& slowlog_settings_text() const { return slowlog_description_; }
    std::uint64_t slowlog_count() const { return slowlog_count_; }
    std::optional<std::uint64_t> selected_client() const { return selected_client_; }
    std::optional<std::uint64_t> selected_slowlog() const { return selected_slowlog_; }
    const std::set<std::string>& collapsed_sections() const { return collapsed_sections_; }
    const node_choice::NodeChoice& node_choice() const { return node_choice_; }
    QLineEdit* filter_input() const { return filter_input_; }
    QLineEdit* config_search_input() const { return config_search_input_; }
    // Counts the tab as last drawn `ago_ms` milliseconds back (the hidden-tab rule of the loop).
    void mark_drawn_ago(qint64 ago_ms) {
        last_render_.restart();
        last_render_offset_ms_ = ago_ms;
    }

    // Redraws the widgets from the state.
    void render();

  signals:
    void page_changed(int page);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Bounds the overview's cards by the line `scroll` gives them.
    void fit_cards_to(const QScrollArea* scroll, int width);
    node_choice::NodeHost node_host();
    QWidget* build_toolbar();
    QWidget* build_overview_page();
    QWidget* build_clients_page();
    QWidget* build_slowlog_page();
    QWidget* build_config_page();
    void render_toolbar();
    void render_overview();
    void render_sections();
    void render_clients();
    void render_slowlog();
    void render_config();
    qint64 since_render_ms() const;
    // Whether the field rows stand their names above their values: a tab too narrow for both
    // side by side (a large text size) scrolls down, never sideways.
    bool stacked_fields() const;

    std::shared_ptr<db::redis::KvDriver> driver_;
    bool read_only_ = false;
    ServerPage page_ = ServerPage::Info;
    LoadState<std::vector<InfoSection>> overview_;
    LoadState<std::vector<db::redis::ClientInfo>> clients_;
    LoadState<std::vector<db::redis::SlowlogEntry>> slowlog_;
    LoadState<ConfigPairs> config_;
    std::optional<std::string> slowlog_description_;
    std::uint64_t slowlog_count_ = 128;
    std::uint64_t generation_ = 0;
    bool loading_ = false;
    std::optional<std::uint64_t> selected_client_;
    std::optional<std::uint64_t> selected_slowlog_;
    std::set<std::string> collapsed_sections_;
    bool sections_initialized_ = false;
    node_choice::NodeChoice node_choice_;
    QTimer* auto_refresh_timer_ = nullptr;
    QElapsedTimer last_render_;
    qint64 last_render_offset_ms_ = 0;
    std::int64_t utc_offset_ms_ = 0;
    std::uint64_t rendered_overview_ = 0;  // what the section panels were last built from
    std::uint64_t overview_version_ = 0;
    bool fields_stacked_ = false;  // how the section panels were last built

    kit::SegmentedStrip* page_switch_ = nullptr;
    node_choice::NodePicker* node_picker_ = nullptr;
    node_choice::NodeErrorView* node_error_ = nullptr;
    kit::Button* auto_button_ = nullptr;
    kit::Button* refresh_button_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    // Overview.
    QStackedWidget* overview_states_ = nullptr;
    QLabel* overview_error_ = nullptr;
    std::vector<kit::MetricCard*> cards_;
    QLineEdit* filter_input_ = nullptr;
    QWidget* sections_box_ = nullptr;
    QVBoxLayout* sections_column_ = nullptr;
    // Clients.
    QStackedWidget* clients_states_ = nullptr;
    QLabel* clients_error_ = nullptr;
    QLabel* clients_count_ = nullptr;
    kit::Button* kill_button_ = nullptr;
    QTableWidget* clients_table_ = nullptr;
    QLabel* clients_empty_ = nullptr;
    // Slowlog.
    QLabel* slowlog_settings_ = nullptr;
    QPushButton* slowlog_count_button_ = nullptr;
    kit::Button* slowlog_reset_ = nullptr;
    QStackedWidget* slowlog_states_ = nullptr;
    QLabel* slowlog_error_ = nullptr;
    QTableWidget* slowlog_table_ = nullptr;
    QLabel* slowlog_empty_ = nullptr;
    QLabel* slowlog_detail_ = nullptr;
    // Config.
    QLineEdit* config_search_input_ = nullptr;
    QStackedWidget* config_states_ = nullptr;
    QLabel* config_error_ = nullptr;
    QTableWidget* config_table_ = nullptr;
    QLabel* config_empty_ = nullptr;
};

}  // namespace velmo::ui::redis::server
