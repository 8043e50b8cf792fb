#pragma once

// The one-line bar under a connection's object tree (and in the Redis workspace): the session's
// security, the AI access tag, the login and the owner's trailing elements.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/connection_status/connection_security.h"

class QHBoxLayout;
class QLabel;

namespace velmo::storage {
struct StoredConnectionConfig;
}

namespace velmo::ui::kit {
class AiTag;
class ElidedLabel;
class IconLabel;
}  // namespace velmo::ui::kit

namespace velmo::ui::connection_status {

struct ConnectionStatusBar {
    std::optional<std::string> login;  // user@host
    std::optional<ConnectionSecurity> security;
    std::uint64_t ai_pending = 0;
    std::optional<bool> ai_busy;     // absent: no AI tag
    std::vector<QWidget*> trailing;  // the bar takes them
    bool via_ssh_tunnel = false;
    // The connection whose AI activity the tag shows, while it is open to AI tools.
    std::optional<std::string> ai_connection_id;
};

// What the AI service reports for one connection.
struct AiActivity {
    bool busy = false;
    std::uint64_t pending = 0;
};

// The bar as both owners fill it from the stored record (absent while there is none), whether the
// session is open, its security and the AI activity of the connection id; `trailing` is left empty.
ConnectionStatusBar status_bar_for(
    const storage::StoredConnectionConfig* record, bool session_open,
    std::optional<ConnectionSecurity> security,
    const std::function<AiActivity(const std::string& connection_id)>& ai_activity);

// Who opens the AI approval window when an AI tag is clicked; the process entry sets it.
void set_approval_window_opener(std::function<void(QWidget* window)> opener);

// Where bars built without an activity function read a connection's AI activity; the process
// entry sets it. After `notify_ai_activity_changed` every bar with an AI tag reads it again.
void set_ai_activity_source(std::function<AiActivity(const std::string& connection_id)> source);
void notify_ai_activity_changed();

class AiActivityNotifier : public QObject {
    Q_OBJECT
  public:
    static AiActivityNotifier& global();
  signals:
    void changed();
};

inline constexpr int kStatusBarHeightPx = 28;

class ConnectionStatusBarView : public QWidget {
    Q_OBJECT

  public:
    explicit ConnectionStatusBarView(ConnectionStatusBar bar, QWidget* parent = nullptr);

    // Applies a new state; trailing widgets no longer listed are deleted.
    void apply(ConnectionStatusBar bar);

    QWidget* security_item() const { return security_; }  // "connection-security"
    QLabel* security_text() const { return security_text_; }
    kit::IconLabel* security_icon() const { return security_icon_; }
    kit::AiTag* ai_tag() const { return ai_tag_; }  // "sidebar-ai-access-tag"
    QWidget* login_item() const { return login_item_; }
    kit::ElidedLabel* login_label() const { return login_; }  // "connection-login"
    QWidget* spacer() const { return spacer_; }
    const std::vector<QWidget*>& trailing() const { return trailing_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Rewrites the security line and the AI tag's tooltip in the new interface language.
    void changeEvent(QEvent* event) override;

  private:
    void show_security(const ConnectionStatusBar& bar);
    void show_ai_tag(const ConnectionStatusBar& bar);
    void refresh_ai_tag();

  private:
    void restyle();

    ConnectionStatusBar state_;
    QHBoxLayout* row_ = nullptr;
    QWidget* security_ = nullptr;
    kit::IconLabel* security_icon_ = nullptr;
    QLabel* security_text_ = nullptr;
    kit::AiTag* ai_tag_ = nullptr;
    QWidget* spacer_ = nullptr;
    QWidget* login_item_ = nullptr;
    QWidget* login_dot_ = nullptr;
    kit::ElidedLabel* login_ = nullptr;
    std::vector<QWidget*> trailing_;
};

ConnectionStatusBarView* render_status_bar(ConnectionStatusBar bar, QWidget* parent = nullptr);

}  // namespace velmo::ui::connection_status
