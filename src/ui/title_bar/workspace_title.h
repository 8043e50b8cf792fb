#pragma once

// The pieces a workspace window puts into its title row: the application-menu slot, the global
// search slot and the write-mode badge.

#include <QColor>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <string_view>

class QLabel;

#include <QMenuBar>

namespace velmo::ui::kit {
class Button;
class IconLabel;
}  // namespace velmo::ui::kit

namespace velmo::ui::title_bar {

// Below this available width a workspace with a menu bar and no search in its title row folds its
// menus into one button.
inline constexpr int kMenuCollapseWidthPx = 1168;

// The menu slot: the menu bar itself, or when collapsed the "title-menu" button whose popup lists
// one submenu per application menu, dispatched in the context of `focus_handle`.
class MenuSlot : public QWidget {
    Q_OBJECT

  public:
    MenuSlot(bool collapsed, QMenuBar* menu_bar, QWidget* focus_handle, QWidget* parent = nullptr);

    void set_collapsed(bool collapsed);
    bool collapsed() const { return collapsed_; }
    QMenuBar* menu_bar() const { return menu_bar_; }
    kit::Button* menu_button() const { return button_; }
    // The popup the button opens: one submenu per menu of the bar, in order.
    QMenu* build_popup(QWidget* parent = nullptr) const;
    QMenu* open_popup() const { return popup_; }  // the last popup opened, while it exists

  protected:
    void changeEvent(QEvent* event) override;  // the tooltip follows the interface language

  private:
    void apply();
    void open_menu();

    bool collapsed_;
    QPointer<QMenuBar> menu_bar_;
    QPointer<QWidget> focus_handle_;
    kit::Button* button_ = nullptr;
    QPointer<QMenu> popup_;
};

// Null without a menu bar, whatever `collapsed` says.
MenuSlot* render_menu(bool collapsed, QMenuBar* menu_bar, QWidget* focus_handle,
                      QWidget* parent = nullptr);

// Width bounds of the search slot.
inline constexpr double kSearchSlotMaxRem = 34;
inline constexpr int kSearchSlotMinPx = 224;
inline constexpr int kSearchSlotNarrowMinPx = 160;

class SearchSlot : public QWidget {
    Q_OBJECT

  public:
    SearchSlot(bool narrow, QWidget* view, QWidget* parent = nullptr);
    void set_narrow(bool narrow);
    bool narrow() const { return narrow_; }
    QWidget* view() const { return view_; }

  private:
    void apply();
    bool narrow_;
    QWidget* view_;
};

SearchSlot* search_slot(bool narrow, QWidget* view, QWidget* parent = nullptr);

// What the badge says for a write-protection state; read-only wins over guarded.
struct WriteMode {
    std::string_view label_key;
    std::string_view tooltip_key;
    std::string_view icon;  // empty for read-write: no icon box at all
};
WriteMode write_mode(bool read_only, bool guarded);

class WriteModeBadge : public QWidget {
    Q_OBJECT

  public:
    WriteModeBadge(std::optional<QColor> color, bool read_only, bool guarded, bool compact,
                   QWidget* parent = nullptr);

    void set_state(std::optional<QColor> color, bool read_only, bool guarded, bool compact);
    const WriteMode& mode() const { return mode_; }
    // The connection's colour, else "muted.foreground".
    QColor accent() const;
    QColor dot_color() const;
    QColor text_color() const;
    QWidget* dot() const { return dot_; }
    QWidget* icon_box() const { return icon_box_; }  // "title-mode-icon"; null for read-write
    QLabel* label() const { return label_; }         // "title-mode-label"; null when compact

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;  // the texts follow the interface language

  private:
    void rebuild();

    std::optional<QColor> color_;
    bool read_only_ = false;
    bool guarded_ = false;
    bool compact_ = false;
    bool built_ = false;
    WriteMode mode_;
    QWidget* dot_ = nullptr;
    QWidget* icon_box_ = nullptr;
    QLabel* label_ = nullptr;
};

WriteModeBadge* render_write_mode(std::optional<QColor> color, bool read_only, bool guarded,
                                  bool compact, QWidget* parent = nullptr);

}  // namespace velmo::ui::title_bar
