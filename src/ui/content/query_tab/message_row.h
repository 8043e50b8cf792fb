#pragma once

// One row of the Messages pane: the outcome's icon, then the statement on one line with its run
// time, the outcome's message (in the outcome's colour when it failed) and the server's notices.

#include <QWidget>
#include <cstddef>
#include <cstdint>

#include "ui/content/query_tab/statement_result.h"

class QLabel;

namespace velmo::ui::content::query_tab {

class MessageRow : public QWidget {
    Q_OBJECT

  public:
    // `marked`: the row stands for the active one of two or more results.
    MessageRow(const StatementResult& entry, std::size_t position, std::uint64_t row_limit,
               bool marked, QWidget* parent = nullptr);

    QLabel* statement_label() const { return statement_; }
    QLabel* message_label() const { return message_; }
    QLabel* elapsed_label() const { return elapsed_; }
    const std::vector<QLabel*>& notice_labels() const { return notices_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void elide();

    QString sql_;
    QLabel* statement_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* message_ = nullptr;
    std::vector<QLabel*> notices_;
};

}  // namespace velmo::ui::content::query_tab
