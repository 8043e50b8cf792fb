#pragma once

// One tab of a content row (query, table, key, console tabs): its title, icon, dirty dot and close
// button, how it answers the mouse, and its context menu. The owner describes every tab anew each
// time its state changes; what selecting or closing means is the owner's.

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace velmo::ui::kit {
class Button;
class IconLabel;
}  // namespace velmo::ui::kit

namespace velmo::ui::tab_strip {

struct TabStripItem {
    QString title;
    std::optional<QString> detail;   // small muted text after the title
    std::optional<QString> tooltip;  // tooltip of the title area (the full title)
    std::uint64_t id = 0;
    QString icon;  // kit icon path ("icons/table.svg"); empty: no icon
    bool active = false;
    bool italic = false;
    bool dirty = false;

    bool operator==(const TabStripItem&) const = default;
};

using TabCallback = std::function<void(std::uint64_t id)>;

// Shared by all tabs of one strip. `on_close_others` and `on_close_right` go together: with both
// set, a right click on the title opens the context menu.
struct TabStripHandlers {
    TabCallback on_select;
    TabCallback on_close;
    TabCallback on_double_click;
    TabCallback on_close_others;
    TabCallback on_close_right;
    bool close_on_middle_click = false;

    bool has_context_menu() const { return on_close_others && on_close_right; }
};

class TabStripTab : public QWidget {
    Q_OBJECT

  public:
    TabStripTab(TabStripItem item, TabStripHandlers handlers, QWidget* parent = nullptr);

    // Applies a new description; keeps the widget.
    void set_item(TabStripItem item);
    void set_handlers(TabStripHandlers handlers);
    const TabStripItem& item() const { return item_; }

    bool hovered() const { return hovered_; }
    // The close control shows: always on the active tab, on others while the pointer is over them.
    bool close_visible() const;

    QWidget* title_area() const { return title_area_; }
    QLabel* title_label() const { return title_; }
    QLabel* detail_label() const { return detail_; }
    QWidget* dirty_dot() const { return dot_; }
    kit::Button* close_button() const { return close_; }
    QWidget* close_wrapper() const { return close_wrapper_; }
    // The context menu last opened on the title, while it exists.
    QMenu* context_menu() const { return menu_; }

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void apply();
    void keep_title_room();
    void restyle();
    void open_context_menu(const QPoint& global_pos);

    TabStripItem item_;
    TabStripHandlers handlers_;
    bool hovered_ = false;
    int pending_clicks_ = 0;  // click count of the press being released

    QWidget* row_ = nullptr;
    QWidget* title_area_ = nullptr;
    kit::IconLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    QWidget* dot_ = nullptr;
    QWidget* close_wrapper_ = nullptr;
    kit::Button* close_ = nullptr;
    QPointer<QMenu> menu_;
};

// One tab for the owner's tab row.
TabStripTab* render_tab_strip(TabStripItem item, TabStripHandlers handlers,
                              QWidget* parent = nullptr);

// The tab's context menu: Close, Close Other Tabs, Close Tabs to the Right, labels looked up now.
// Null when the handlers have no close-others/close-right pair.
QMenu* tab_context_menu(std::uint64_t id, const TabStripHandlers& handlers, QWidget* parent);

// A row of tabs that keeps one tab widget per id across updates, in the order given. Tabs that
// do not fit keep their least width and the row scrolls (the wheel, and to the active tab), so
// no number of tabs widens the window.
class TabBar : public QWidget {
    Q_OBJECT

  public:
    explicit TabBar(QWidget* parent = nullptr);

    void set_tabs(const std::vector<TabStripItem>& items, const TabStripHandlers& handlers);
    std::vector<TabStripTab*> tabs() const;
    TabStripTab* tab(std::uint64_t id) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void show_active();
    void reveal_later(std::uint64_t id);

    QScrollArea* scroll_;
    QWidget* strip_;
    QHBoxLayout* row_;
    std::vector<TabStripTab*> tabs_;
    std::optional<std::uint64_t> shown_active_;
};

}  // namespace velmo::ui::tab_strip
