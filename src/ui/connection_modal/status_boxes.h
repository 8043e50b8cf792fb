#pragma once

// Two boxes of the connection dialog: the banner offering a connection address found on the
// clipboard, and the prompt to trust an SSH host key a test stopped at.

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

}  // namespace velmo::ui::connection_modal
