#pragma once

// The block at the top of a workspace's side column: the engine's tile, the connection's name and
// write protection, its state and current database. With a switcher attached it is the button
// that opens and closes the switcher's popover, and it reports its width to the panel.

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "storage/connection_enums.h"
#include "ui/connection_switcher/switcher_model.h"

class QHBoxLayout;
class QPushButton;

namespace velmo::ui::brand {
class EngineIcon;
}
namespace velmo::ui::kit {
class ElidedLabel;
class IconLabel;
}  // namespace velmo::ui::kit

namespace velmo::ui::connection_switcher {

class SwitcherPanel;

enum class CardStatus : std::uint8_t { Connecting = 0, Connected = 1, Failed = 2 };

// Asks the owner to open (true) or close (false) the switcher.
using ToggleCallback = std::function<void(bool open, QWidget* window)>;

struct ConnectionCard {
    std::string id = "connection-card";
    std::string name;
    std::string subtitle;
    std::optional<std::string> database;
    std::optional<std::string> latency;
    QPointer<SwitcherPanel> switcher;
    ToggleCallback on_toggle;  // set exactly when a switcher is attached
    CardWidth card_width;
    std::optional<QColor> color;
    bool read_only = false;
    bool guarded = false;
    bool open = false;
    CardStatus status = CardStatus::Connecting;
    storage::DbKind kind = storage::DbKind::Postgres;

    ConnectionCard with_subtitle(std::string text) &&;
    ConnectionCard with_database(std::optional<std::string> text) &&;
    ConnectionCard with_latency(std::optional<std::string> text) &&;
    // Attaches the switcher: the open state, the panel when open, the owner's width cell and its
    // open-change callback (the owner's toggle_switcher).
    ConnectionCard with_switcher(bool open, SwitcherPanel* panel, CardWidth card_width,
                                 ToggleCallback on_toggle) &&;

    bool has_switcher() const { return static_cast<bool>(on_toggle); }
};

// "Read-only", else "Confirm before writes", else nothing.
std::optional<std::string> card_mode_label(bool read_only, bool guarded);
// Subtitle and mode label, the missing or empty ones left out, joined with " · ".
std::string card_tooltip(const ConnectionCard& card);
std::string card_status_text(const ConnectionCard& card);
// "warning.background", "success.background" or "danger.background".
std::string_view card_status_color_key(CardStatus status);
// The connection's colour, else the focus ring while open, else the border colour.
QColor card_border_color(const ConnectionCard& card);

class ConnectionCardView : public QWidget {
    Q_OBJECT

  public:
    explicit ConnectionCardView(ConnectionCard card, QWidget* parent = nullptr);

    void apply(ConnectionCard card);
    const ConnectionCard& card() const { return card_; }

    QPushButton* button() const { return button_; }
    brand::EngineIcon* tile() const { return tile_; }
    QWidget* status_dot() const { return dot_; }  // hidden while connected
    kit::ElidedLabel* name_label() const { return name_; }
    kit::IconLabel* mode_icon() const { return mode_icon_; }  // hidden without a mode
    kit::ElidedLabel* status_label() const { return status_; }
    kit::IconLabel* chevron() const { return chevron_; }  // hidden without a switcher
    QFrame* popover() const { return popover_; }          // "<id>-popover", null without a switcher

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void render();
    void restyle();
    // The parts sized in rem and the height measured from the texts.
    void fit_parts();
    void sync_popover();
    void clicked();
    void store_width();

    ConnectionCard card_;
    bool hover_ = false;
    QPushButton* button_ = nullptr;
    QWidget* tile_box_ = nullptr;
    brand::EngineIcon* tile_ = nullptr;
    QWidget* dot_ = nullptr;
    QHBoxLayout* name_row_ = nullptr;
    kit::ElidedLabel* name_ = nullptr;
    kit::IconLabel* mode_icon_ = nullptr;
    kit::ElidedLabel* status_ = nullptr;
    kit::IconLabel* chevron_ = nullptr;
    QFrame* popover_ = nullptr;
    QPointer<SwitcherPanel> shown_panel_;
};

}  // namespace velmo::ui::connection_switcher
