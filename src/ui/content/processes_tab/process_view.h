#pragma once

// The processes tab in the content view: the tab with the record saved for it (its database).

#include "ui/content/processes_tab/process_tab.h"
#include "ui/content/tab_kind/tab_view.h"

namespace velmo::ui::content {

class ProcessView : public TabView {
    Q_OBJECT

  public:
    ProcessView(process_tab::ProcessTabContext context, QWidget* parent = nullptr);

    std::optional<session_state::TabSession> session_record() const override {
        return session_state::tab::Processes{tab_->database()};
    }
    bool confirm_close(std::function<void()>) override { return true; }
    void take_focus() override { tab_->focus_grid(); }
    void refresh() override { tab_->refresh(); }
    process_tab::ProcessTab* process_tab() const { return tab_; }

  private:
    process_tab::ProcessTab* tab_ = nullptr;
};

}  // namespace velmo::ui::content
