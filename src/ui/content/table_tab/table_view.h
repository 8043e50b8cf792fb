#pragma once

// A table tab of the content view: the table tab's rows view with the record and object the
// content view keeps for it. Closing it with staged edits asks first.

#include "ui/content/tab_kind/tab_view.h"
#include "ui/content/table_tab/table_tab.h"

namespace velmo::ui::content {

class TableView : public TabView {
    Q_OBJECT

  public:
    TableView(std::shared_ptr<db::driver::Driver> driver, session_state::tab::Table record,
              ObjectName object, QWidget* parent = nullptr,
              std::shared_ptr<SchemaCache> schema_cache = nullptr);

    // The record it opened with, showing the view the tab shows now.
    std::optional<session_state::TabSession> session_record() const override;
    bool confirm_close(std::function<void()> close) override;
    bool has_pending_work() const override;
    std::optional<ObjectName> object() const override { return object_; }
    void take_focus() override;
    void refresh() override;
    void toggle_filter() override;
    QWidget* detail_source() const override { return tab_; }
    bool shows_documents() const override;
    bool loading() const override { return tab_->loading(); }
    // The table was renamed: the tab reads the new name from now on.
    void rename(const std::string& new_name) override;
    // Staged edits are not dropped unasked: the reload asks first.
    void reload_changed_data() override;
    void show_structure() override;
    table_tab::TableTab* table_tab() const { return tab_; }

  private:
    void build_tab();

    std::shared_ptr<db::driver::Driver> driver_;
    std::shared_ptr<SchemaCache> schema_cache_;
    std::int64_t page_size_ = 0;
    session_state::tab::Table record_;
    ObjectName object_;
    table_tab::TableTab* tab_ = nullptr;
};

}  // namespace velmo::ui::content
