#pragma once

// The ER tab as a tab of the content view; it saves its schema.

#include "ui/content/tab_kind/tab_view.h"

namespace velmo::ui::er::tab {

class ErTab;

class ErTabView : public content::TabView {
    Q_OBJECT

  public:
    ErTabView(ErTab* tab, QWidget* parent);

    std::optional<session_state::TabSession> session_record() const override;
    bool confirm_close(std::function<void()>) override { return true; }
    void take_focus() override;
    void refresh() override;
    void focus_part(const std::string& table) override;
    ErTab* er_tab() const { return tab_; }

  private:
    ErTab* tab_;
};

}  // namespace velmo::ui::er::tab
