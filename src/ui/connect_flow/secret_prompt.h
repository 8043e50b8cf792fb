#pragma once

// The prompt for a secret a connection asks for each time: it names the connection and the one
// secret the failed attempt needs, and hands what was typed to `on_submit` (which keeps it in
// memory for this run and opens the connection again). Nothing typed here is stored, written or
// logged.

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "storage/connection_enums.h"
#include "storage/secret_kind.h"

class QLineEdit;

namespace velmo::storage {
class ConnectionManager;
}
namespace velmo::ui::kit {
class Dialog;
}

namespace velmo::ui::connect_flow {

// "Database password", "SSH password or key passphrase", "Sentinel password".
QString secret_field_label(storage::SecretKind kind);

struct SecretPromptRequest {
    QString name;      // the connection's name
    QString subtitle;  // the connection's address line
    storage::SecretKind secret = storage::SecretKind::DatabasePassword;
    storage::DbKind kind = storage::DbKind::MySql;  // for the engine icon
    QString note;  // why it is asked for, above the field; none for a secret asked each time
    // The typed text, unchanged (also when empty), and the prompt's window.
    std::function<void(std::string secret, QWidget* window)> on_submit;
    // The engine icon at a size in pixels; none shows no icon.
    std::function<QWidget*(storage::DbKind kind, int size_px)> engine_icon;
};

// Stores the typed secret in the manager for this run, then runs `reconnect`.
std::function<void(std::string, QWidget*)> keep_session_secret(
    std::shared_ptr<storage::ConnectionManager> manager, std::string connection_id,
    storage::SecretKind kind, std::function<void(QWidget* window)> reconnect);

// The prompt's content: header, masked field and hint.
class SecretPrompt : public QWidget {
    Q_OBJECT

  public:
    SecretPrompt(const SecretPromptRequest& request, QWidget* parent = nullptr);
    QLineEdit* input() const { return input_; }

  signals:
    void submitted();  // Enter in the input, with or without Ctrl

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLineEdit* input_ = nullptr;
};

// Opens the prompt as a dialog of `window` with the input focused; Connect (or Enter) submits and
// closes, Cancel closes and stores nothing.
kit::Dialog* open_secret_prompt(QWidget* window, SecretPromptRequest request);

}  // namespace velmo::ui::connect_flow
