#pragma once

// The SQL console of a workspace: a read-only view of the statements run on its connection, kept
// current by polling the connection's statement log, with Copy All and Clear.

#include <QTimer>
#include <memory>

#include "db/driver/statement_log.h"
#include "ui/workspace/panes.h"

class QLabel;
class QStackedWidget;

namespace velmo::ui::sql_view {
class SqlView;
}

namespace velmo::ui::content {

class SqlConsole : public workspace::ConsolePane {
    Q_OBJECT

  public:
    SqlConsole(std::shared_ptr<db::driver::SqlLog> log, QWidget* parent = nullptr);

    void refresh() override;
    void copy_all();
    void clear();

    std::size_t entry_count() const { return entries_.size(); }
    sql_view::SqlView* view() const { return view_; }
    QLabel* title() const { return title_; }

    static constexpr int kPollMs = 400;

  private:
    void apply();

    std::shared_ptr<db::driver::SqlLog> log_;
    std::vector<db::driver::SqlLogEntry> entries_;
    std::uint64_t seen_version_ = 0;
    QTimer poll_;
    QLabel* title_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* empty_ = nullptr;
    sql_view::SqlView* view_ = nullptr;
};

workspace::ConsolePane* make_sql_console(const workspace::ChildContext& context);

}  // namespace velmo::ui::content
