/*
 * Paints a welcome card and a connection rail entry for the same record into images and compares
 * one pixel of each with the tag's colour. This is repeated for six tags in light and dark mode,
 * with the global theme switched in between.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdlib>

#include "ui/brand/tag_color.h"
#include "ui/connection_rail/connection_rail.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/welcome/list/card.h"

namespace velmo::ui::welcome::list {
namespace {

using storage::ColorTag;

// Allows a difference of 2 per channel for rounding while painting: 200 matches 202 but not 203.
// Alpha is not compared.
bool close_to(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

// The welcome card's strip and the rail entry's border: a tag looks the same in both, in either
// mode, and is the tag's one colour.
TEST(ColourTag, TheWelcomeCardAndTheRailDrawATagInOneColour) {
    // The theme is shared by the whole process, so its mode is remembered here and put back at the
    // end.
    const bool was_dark = kit::Theme::global().is_dark();
    storage::StoredConnectionConfig record;
    record.id = "c1";
    record.name = "Orders";
    record.kind = storage::DbKind::Postgres;
    for (bool dark : {false, true}) {
        kit::Theme::global().set_dark(dark);
        for (ColorTag tag : {ColorTag::Red, ColorTag::Yellow, ColorTag::Green, ColorTag::Cyan,
                             ColorTag::Blue, ColorTag::Magenta}) {
            record.color = tag;
            const QColor expected = *brand::tag_color(tag);
            const auto what = std::string(storage::json_name(tag)) + (dark ? " dark" : " light");

            const QRect slot(0, 0, 480, connection_row_height());
            QImage card(slot.size(), QImage::Format_ARGB32_Premultiplied);
            card.fill(Qt::transparent);
            {
                // The painter lives in its own block so that it has finished with the image before
                // pixels are read.
                QPainter painter(&card);
                CardInput input;
                input.record = &record;
                paint_card(painter, slot, input);
            }
            const QRect box = card_rect(slot);
            // One pixel in from the card's left edge, at mid-height, lies on the strip.
            EXPECT_TRUE(close_to(card.pixelColor(box.left() + 1, box.center().y()), expected))
                << what;

            QWidget parent;
            connection_rail::RailEntry entry(record, false, &parent);
            entry.resize(static_cast<QWidget&>(entry).sizeHint());  // protected in the entry
            const QImage rail = entry.grab().toImage();
            // The tile is 2.5 rem high and centred. With a rem of 16 px it takes 40 px, so in an
            // entry 56 px high its top edge is at (56 - 40) / 2 = 8.
            const int top = (entry.height() - kit::rem_px(2.5)) / 2;  // the tile's top edge
            EXPECT_TRUE(close_to(rail.pixelColor(entry.width() / 2, top), expected)) << what;
        }
    }
    kit::Theme::global().set_dark(was_dark);
}

}  // namespace
}  // namespace velmo::ui::welcome::list
