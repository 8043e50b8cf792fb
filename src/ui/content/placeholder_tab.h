#pragma once

// The stand-in of a tab whose view waits for its connection's driver (a tab restored or opened
// before the connection did): it names the tab, keeps the record it was opened or restored from,
// says why it waits or cannot open, and closes without asking.

#include "ui/content/content_tab.h"

class QLabel;

namespace velmo::ui::content {

class PlaceholderTab : public TabView {
    Q_OBJECT

  public:
    PlaceholderTab(ContentTabKind kind, const QString& title,
                   std::optional<session_state::TabSession> record,
                   std::optional<ObjectName> object, QWidget* parent = nullptr);

    std::optional<session_state::TabSession> session_record() const override { return record_; }
    bool confirm_close(std::function<void()>) override { return true; }
    std::optional<ObjectName> object() const override { return object_; }
    ContentTabKind kind() const { return kind_; }
    // Why the tab's view cannot open (yet).
    void set_reason(const QString& reason);
    QLabel* note() const { return note_; }

  private:
    ContentTabKind kind_;
    std::optional<session_state::TabSession> record_;
    std::optional<ObjectName> object_;
    QLabel* note_ = nullptr;
};

}  // namespace velmo::ui::content
