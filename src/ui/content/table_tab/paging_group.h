#pragma once

// The bottom bar's paging controls: first, previous, the page label that opens the Limit / Offset
// popover, next and, once the rows are counted, last. The group asks; the tab decides (it ignores
// a request while a page loads or when nothing would change, and asks before dropping edits).

#include <QFrame>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "ui/content/table_tab/paging.h"

class QLabel;
class QLineEdit;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::content::table_tab {

// What the controls show of the tab's page window.
struct PagingShown {
    std::uint64_t offset = 0;
    std::uint64_t limit = 1;
    bool has_more = false;
    std::optional<std::uint64_t> total;  // the count, once counted
};

// The popover's Limit and Offset fields with their message and Go.
class PagePopover : public QFrame {
    Q_OBJECT

  public:
    explicit PagePopover(QWidget* parent);

    // Opens below `anchor`, its fields filled from the page window in force (an offset of 0
    // leaves the Offset field empty).
    void open_below(QWidget* anchor, PageWindow window);
    // Go: the fields checked; accepted, the popover closes and asks for the window; refused, it
    // stays open with the message.
    void go();
    QString message() const;

  signals:
    void window_requested(PageWindow window);
    // Dismissed (Escape, a click outside) or closed by an accepted Go.
    void closed();

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    QLineEdit* limit_;
    QLineEdit* offset_;
    QLabel* message_;
};

class PagingGroup : public QWidget {
    Q_OBJECT

  public:
    explicit PagingGroup(QWidget* parent);

    void show_paging(const PagingShown& shown);
    PagePopover* popover() const { return popover_; }

  signals:
    void first_requested();
    void previous_requested();
    void next_requested();
    void last_requested(quint64 page);
    void window_requested(PageWindow window);
    void popover_closed();

  private:
    kit::Button* first_;
    kit::Button* previous_;
    kit::Button* settings_;
    kit::Button* next_;
    kit::Button* last_;
    PagePopover* popover_;
    PagingShown shown_;
    std::uint64_t last_page_ = 1;
};

}  // namespace velmo::ui::content::table_tab
