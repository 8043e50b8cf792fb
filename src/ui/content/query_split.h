#pragma once

// A query tab of the content view: one to three query panes side by side, each with its own
// editor, session and results.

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

    // Adds a pane on the connection and database; none past the third.
    query_tab::QueryTab* add_pane(const std::string& connection_id,
                                  std::shared_ptr<db::driver::Driver> driver,
                                  std::optional<std::string> database, const QString& sql);
    const std::vector<QPointer<query_tab::QueryTab>>& panes() const { return panes_; }
    // The workspace's table structures, handed to every pane added from now on.
    void set_structure_cache(std::shared_ptr<SchemaCache> cache) { structures_ = std::move(cache); }
    // The pane that last had the focus, else the first.
    query_tab::QueryTab* active_pane() const;

    void set_title(QString title) { title_ = std::move(title); }
    std::optional<session_state::TabSession> session_record() const override;
    bool confirm_close(std::function<void()> close) override;
    bool has_pending_work() const override;
    void take_focus() override;

  signals:
    void schema_changed(const QString& database);

  private:
    bool confirm_panes_from(std::size_t index, std::function<void()> close);

    query_tab::ProfileSource profiles_;
    query_tab::ColumnCacheMaker columns_;
    std::shared_ptr<SchemaCache> structures_;
    QString title_;
    QSplitter* split_ = nullptr;
    std::vector<QPointer<query_tab::QueryTab>> panes_;
};

}  // namespace velmo::ui::content
