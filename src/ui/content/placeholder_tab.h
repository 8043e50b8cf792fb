#pragma once

// The stand-in view of a tab kind whose own view is not built yet: it names the tab, keeps the
// record it was opened or restored from, and closes without asking.

#include "ui/content/content_tab.h"

namespace velmo::ui::content {

class PlaceholderTab : public TabView {
    Q_OBJECT

  public:
    PlaceholderTab(ContentTabKind kind, QString title,
                   std::optional<session_state::TabSession> record,
                   std::optional<ObjectName> object, QWidget* parent = nullptr);

    std::optional<session_state::TabSession> session_record() const override { return record_; }
    bool confirm_close(std::function<void()>) override { return true; }
    std::optional<ObjectName> object() const override { return object_; }
    ContentTabKind kind() const { return kind_; }

  private:
    ContentTabKind kind_;
    std::optional<session_state::TabSession> record_;
    std::optional<ObjectName> object_;
};

}  // namespace velmo::ui::content
