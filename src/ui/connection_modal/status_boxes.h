#pragma once

// Boxes of the connection dialog: the banner offering a connection address found on the
// clipboard, the prompt to trust an SSH host key a test stopped at, and the error box.

#include <QFrame>
#include <QWidget>

#include "connection_url/parsed_address.h"
#include "storage/storage_error.h"

class QLabel;

namespace velmo::ui::connection_modal {

class ClipboardBanner : public QWidget {
    Q_OBJECT

  public:
    explicit ClipboardBanner(QWidget* parent);
    // Shows the banner naming the address.
    void offer(const connection_url::ParsedConnectionAddress& address);

  signals:
    void fill_in_requested();
    void dismissed();

  private:
    QLabel* label_ = nullptr;
};

class TrustPrompt : public QFrame {
    Q_OBJECT

  public:
    explicit TrustPrompt(QWidget* parent);
    void show_key(const storage::UnknownSshHost& host);

  signals:
    void trust_requested();

  private:
    QLabel* title_ = nullptr;
    QLabel* fingerprint_ = nullptr;
};

// A failed validation, save or test: the alert icon beside the message, in the danger colour.
class ErrorBox : public QFrame {
    Q_OBJECT

  public:
    explicit ErrorBox(QWidget* parent);
    QLabel* message() const { return message_; }

  private:
    QLabel* message_ = nullptr;
};

}  // namespace velmo::ui::connection_modal
