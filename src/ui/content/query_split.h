#pragma once

// A query tab of the content view: one to three query panes side by side, each with its own
// editor, session and results. With two or more, each pane has a header with its number and a
// close button; the active pane is the one the keyboard was last in.

#include <QPointer>
#include <memory>
#include <vector>

#include "db/driver/driver.h"
#include "ui/content/content_tab.h"
#include "ui/content/query_tab/query_tab.h"

class QSplitter;

namespace velmo::ui::content {

inline constexpr std::size_t kMaxQueryPanes = 3;

class QuerySplit : public TabView {
    Q_OBJECT

  public:
    QuerySplit(query_tab::ProfileSource profiles, QString title, QWidget* parent = nullptr,
               query_tab::ColumnCacheMaker columns = {});

    // Appends a pane on the connection and database; none past the third.
    query_tab::QueryTab* add_pane(const std::string& connection_id,
                                  std::shared_ptr<db::driver::Driver> driver,
                                  std::optional<std::string> database, const QString& sql);
    // The split action's pane: right of the active one, made active, with the keyboard.
    query_tab::QueryTab* insert_pane(const std::string& connection_id,
                                     std::shared_ptr<db::driver::Driver> driver,
                                     std::optional<std::string> database);
    const std::vector<QPointer<query_tab::QueryTab>>& panes() const { return panes_; }
    // The workspace's table structures, handed to every pane added from now on.
    void set_structure_cache(std::shared_ptr<SchemaCache> cache) { structures_ = std::move(cache); }
    query_tab::QueryTab* active_pane() const;
    std::size_t active_index() const { return active_; }

    // Removes the pane at `index`; the last pane stays (the tab closes instead).
    void close_pane(std::size_t index);
    // Lets the pane ask about its open work first, then closes it.
    void request_close_pane(std::size_t index);

    void set_title(QString title) { title_ = std::move(title); }
    std::optional<session_state::TabSession> session_record() const override;
    bool confirm_close(std::function<void()> close) override;
    bool has_pending_work() const override;
    bool needs_close_confirm() const override;
    bool runs_write() const override;
    void take_focus() override;
    // Every pane reads its completion catalogue again.
    void refresh() override;
    // With several panes only the active one closes; true when it took the close over.
    bool close_active_part() override;
    QWidget* detail_source() const override { return active_pane(); }

  signals:
    void schema_changed(const QString& database);

  private:
    query_tab::QueryTab* make_pane(std::size_t position, const std::string& connection_id,
                                   std::shared_ptr<db::driver::Driver> driver,
                                   std::optional<std::string> database, const QString& sql);
    bool confirm_panes_from(std::size_t index, const std::function<void()>& close);
    void on_focus_changed(QWidget* now);
    void render();

    query_tab::ProfileSource profiles_;
    query_tab::ColumnCacheMaker columns_;
    std::shared_ptr<SchemaCache> structures_;
    QString title_;
    QString split_id_;
    QSplitter* split_ = nullptr;
    std::vector<QPointer<query_tab::QueryTab>> panes_;
    // One frame per pane: its header and the pane.
    std::vector<QWidget*> frames_;
    std::size_t active_ = 0;
};

}  // namespace velmo::ui::content
