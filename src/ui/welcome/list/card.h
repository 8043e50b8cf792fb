#pragma once

// Painting one row of the welcome list: a connection card (kind tile, name with its marks, the
// address line, and on the right the time and key hint, the selected card's buttons, or spinner
// and Cancel while connecting), a group header, and the placeholder of a dragged card. The
// card's buttons are painted, not widgets: `card_buttons` gives their places for hit tests.

#include <QColor>
#include <QPainter>
#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "storage/connection_record.h"
#include "ui/welcome/connection_list/rows.h"

namespace velmo::ui::welcome::list {

struct CardInput {
    const storage::StoredConnectionConfig* record = nullptr;
    std::optional<int> hint;  // 1..9 for the first nine connection rows
    bool selected = false;
    bool highlighted = false;  // the row whose context menu is open
    bool hovered = false;
    bool connecting = false;
    int spinner_angle = 0;  // the turn of a connecting card's spinner, in degrees
    std::optional<std::int64_t> last_opened;
    std::int64_t now = 0;
};

enum class CardButton { Cancel, Star, Edit, More, Connect };

struct CardHit {
    CardButton button;
    QRect rect;
    QString tooltip;
};

// Row heights in pixels at the current rem size.
int connection_row_height();
int group_row_height();

// The card's box inside a row slot (slot padding taken off).
QRect card_rect(const QRect& slot);
// The buttons of the card's right part (selected or connecting cards only).
std::vector<CardHit> card_buttons(const QRect& card, const CardInput& input);

// The card's tooltip regions that are not buttons: kind tile, read-only and SSH marks.
std::vector<CardHit> card_marks(const QRect& slot, const CardInput& input);

// The card's last-opened time as the library panel words it; empty when never opened.
QString last_opened_text(const CardInput& input);
// Paints the card in its row slot; `marks_out` receives the places of its marks with tooltips.
void paint_card(QPainter& painter, const QRect& slot, const CardInput& input,
                std::vector<CardHit>* marks_out = nullptr);
void paint_group_header(QPainter& painter, const QRect& slot, const connection_list::GroupRow& row,
                        bool selected, bool highlighted);
void paint_drag_placeholder(QPainter& painter, const QRect& slot);
// The card that follows the pointer in a drag, filling `box`: the accent border, the kind's tile,
// the name over the address line; no marks, colour strip or buttons.
void paint_drag_preview(QPainter& painter, const QRect& box,
                        const storage::StoredConnectionConfig& record);

// The address line of a card and of the drag preview: address, then " · " and the database.
QString address_line(const storage::StoredConnectionConfig& record);

}  // namespace velmo::ui::welcome::list
