#pragma once

// The Connection URL tab of the connection dialog: the address input, a summary of what it parses
// to (or why it does not), and "Fill In Form", enabled only while the text parses. The dialog fills
// itself from the address the form hands over.

#include <QWidget>
#include <optional>

#include "connection_url/parsed_address.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmo::ui::url_import {

class UrlImportForm : public QWidget {
    Q_OBJECT

  public:
    explicit UrlImportForm(QWidget* parent = nullptr);

    // The address the input holds now; on a parse error the summary says why and the input takes
    // the focus.
    std::optional<connection_url::ParsedConnectionAddress> parsed();
    // A stored URL text handed in when the tab is chosen.
    void set_text(const QString& text);

    QLineEdit* input() const { return input_; }
    QPushButton* apply_button() const { return apply_; }
    QLabel* summary() const { return summary_; }

  signals:
    // "Fill In Form" on a text that parses.
    void address_chosen(const velmo::connection_url::ParsedConnectionAddress& address);

  private:
    void redraw(const QString& text);

    QLineEdit* input_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* apply_ = nullptr;
};

}  // namespace velmo::ui::url_import
