/*
 * Paints the rows of the welcome list (connection cards, group headers, the drag preview and its
 * placeholder) and tells where a card's buttons and marks lie. The rectangles of a card derive
 * from its slot, and paint_card draws the buttons from the same card_buttons result that callers
 * can ask for, so hits and pixels agree. Marks depend on the width of the drawn name, so
 * card_marks collects them by running paint_card itself. Rendered icons and engine tiles live in
 * unlocked caches shared by the whole process, which ties these functions to the UI thread.
 */
#include "ui/welcome/list/card.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainterPath>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "library/library_rows.h"
#include "storage/engine_options.h"
#include "ui/brand/brand_assets.h"
#include "ui/brand/engine_icon.h"
#include "ui/brand/tag_color.h"
#include "ui/kit/font_weight.h"
#include "ui/kit/icons.h"
#include "ui/kit/sheet_state.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/keymap/keystroke.h"

namespace velmo::ui::welcome::list {
namespace {

using storage::StoredConnectionConfig;

QColor theme(std::string_view key) {
    // Looked up at each call and not kept here, so a repaint asks the theme afresh.
    return kit::Theme::global().color(key);
}
QColor text_color() {
    return theme("foreground");
}
QColor muted_color() {
    return theme("muted.foreground");
}
QColor accent_color() {
    return theme("primary.background");
}
QColor warning_color() {
    return theme("warning.background");
}
QColor border_color() {
    return theme("border");
}
QColor hover_color() {
    return theme("secondary.hover.background");
}
QColor window_color() {
    return theme("background");
}

// Mixes channel by channel: amount 0 gives base, 1 gives over, and 100 with 200 at 0.35 gives 135.
// Alpha is ignored and the result is opaque, which paint_card needs: the card body must cover the
// tag colour painted beneath it.
QColor blend(const QColor& base, const QColor& over, double amount) {
    auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * amount)); };
    return QColor(mix(base.red(), over.red()), mix(base.green(), over.green()),
                  mix(base.blue(), over.blue()));
}

QFont font_px(double size_rem, int weight) {
    QFont font;
    // Qt refuses a pixel size of zero or less, so a tiny rem value still gives 1.
    font.setPixelSize(std::max(1, kit::rem_px(size_rem)));
    return kit::with_drawn_weight(font, static_cast<QFont::Weight>(weight));
}

int px(double value_rem) {
    return kit::rem_px(value_rem);
}

bool is_file_kind(storage::DbKind kind) {
    return kind == storage::DbKind::Sqlite || kind == storage::DbKind::DuckDb;
}

// Drawn SVG icons by path, size, colour and pixel ratio: a screen of cards draws the same few.
template <typename Draw>
const QPixmap& cached_pixmap(std::string_view path, int size, const QColor& color, qreal ratio,
                             Draw draw) {
    // Never destroyed: pixmaps must not outlive the application object at exit.
    static auto& cache = *new std::map<std::tuple<std::string, int, QRgb, qreal>, QPixmap>();
    // The pixel ratio is part of the key because the same icon needs other pixels on a screen with
    // another ratio. The colour counts with its alpha, so a faded icon has its own entry.
    auto key = std::make_tuple(std::string(path), size, color.rgba(), ratio);
    auto it = cache.find(key);
    if (it == cache.end()) {
        // The whole cache is dropped on a miss once it holds more than 512 entries. A returned
        // reference can therefore die at a later miss: draw the pixmap at once and do not hold on
        // to it.
        if (cache.size() > 512) cache.clear();
        it = cache.emplace(std::move(key), draw()).first;
    }
    return it->second;
}

// One engine tile per kind, kept to paint from (never shown, never destroyed: a widget must not
// outlive the application object at exit).
const brand::EngineIcon& tile_for(storage::DbKind kind) {
    static auto& tiles = *new std::map<storage::DbKind, brand::EngineIcon*>();
    // Looking up a new kind inserts a null pointer, which marks the tile as not made yet.
    auto& tile = tiles[kind];
    if (!tile) {
        // The same 2.375 rem that tile_rect and paint_drag_preview use for the tile.
        tile = new brand::EngineIcon(kind, 2.375);
        kit::draws_without_sheets(tile);
    }
    return *tile;
}

void paint_tile(QPainter& painter, const QRect& rect, storage::DbKind kind) {
    const auto& tile = tile_for(kind);
    painter.save();
    painter.setPen(QPen(border_color(), 1));
    painter.setBrush(tile.background());
    // Radius and logo are scaled from the tile's own size to the rectangle's width: a 24 px logo
    // on a 38 px tile becomes 48 px in a 76 px rectangle. The lower bound of 1 prevents a division
    // by zero.
    const double radius = tile.corner_radius_px() * rect.width() / std::max(1, tile.size_px());
    // The half-pixel inset centres the 1 px pen on whole pixels, so the border is sharp and stays
    // inside the rectangle. The other outlines here do the same.
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    const int logo = tile.logo_size_px() * rect.width() / std::max(1, tile.size_px());
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QPixmap& pixmap = cached_pixmap(tile.logo_path(), logo, QColor(), ratio, [&] {
        return brand::asset_pixmap(tile.logo_path(), logo, ratio);
    });
    painter.drawPixmap(
        QPointF(rect.x() + (rect.width() - logo) / 2.0, rect.y() + (rect.height() - logo) / 2.0),
        pixmap);
    painter.restore();
}

// The rectangle counts as square, its width being the icon size. When the file cannot be loaded an
// empty pixmap is cached and nothing is drawn.
void paint_star(QPainter& painter, const QRect& rect, const QColor& color) {
    const qreal ratio = painter.device()->devicePixelRatioF();
    painter.drawPixmap(
        rect.topLeft(), cached_pixmap("brand/star-filled.svg", rect.width(), color, ratio, [&] {
            const auto bytes = brand::BrandAssets{}.load("brand/star-filled.svg");
            return bytes && *bytes ? kit::svg_pixmap(**bytes, rect.width(), ratio, color)
                                   : QPixmap();
        }));
}

void paint_dots(QPainter& painter, const QRect& rect, const QColor& color) {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // A 14 px rectangle gives dots of radius 1.4, a third of the width apart; at 10 px and below
    // the radius stays at 1.
    const double r = std::max(1.0, rect.width() / 10.0);
    for (int i = -1; i <= 1; ++i)
        painter.drawEllipse(
            QPointF(rect.center().x() + 0.5 + i * rect.width() / 3.0, rect.center().y() + 0.5), r,
            r);
    painter.restore();
}

void paint_icon(QPainter& painter, const QRect& rect, std::string_view path, const QColor& color) {
    const qreal ratio = painter.device()->devicePixelRatioF();
    painter.drawPixmap(rect.topLeft(), cached_pixmap(path, rect.width(), color, ratio, [&] {
                           return kit::icon_pixmap(path, color, rect.width(), ratio);
                       }));
}

// What follows the name on a card. paint_card reads it twice, first to reserve the width and then
// to draw, so a new mark has to be added in both places.
struct Marks {
    bool star = false;
    std::optional<QString> tag;
    bool read_only = false;
    bool ssh = false;
};

Marks marks_of(const StoredConnectionConfig& record) {
    Marks marks;
    marks.star = record.starred;
    if (record.tag) marks.tag = QString::fromStdString(*record.tag);
    // The lock stands for ReadOnly; other values of write protection show no mark.
    marks.read_only = record.write_protection == storage::WriteProtection::ReadOnly;
    marks.ssh = record.ssh.has_value();
    return marks;
}

QRect inner_rect(const QRect& card) {
    return card.adjusted(px(0.5), px(0.5), -px(0.5), -px(0.5));
}

QRect tile_rect(const QRect& card) {
    const QRect inner = inner_rect(card);
    const int size = px(2.375);
    // QRect::center rounds down, and the added 1 makes up for it with even sizes: in an inner
    // rectangle of 38 px starting at 0 the centre is 18, and 18 - 19 + 1 puts a 38 px tile at 0.
    // The buttons and icons below use the same correction.
    return QRect(inner.left(), inner.center().y() - size / 2 + 1, size, size);
}

// Used both to measure the button in card_buttons and to draw its text in paint_card, so the width
// fits the label.
QString connect_label() {
    return kit::tr("connection.welcome.connect") + " " +
           QString::fromStdString(shortcuts::keymap::display_keystroke("enter"));
}

// The rectangles of the right part, laid out from the right edge.
int right_part_left(const QRect& card, const CardInput& input) {
    // Takes the smallest left edge, so the order of the hits does not matter. Without buttons the
    // result is the inner right edge.
    const auto hits = card_buttons(card, input);
    int left = inner_rect(card).right();
    for (const auto& hit : hits) left = std::min(left, hit.rect.left());
    return left;
}

}  // namespace

int connection_row_height() {
    return px(3.75);
}
int group_row_height() {
    return px(2.125);
}

// The card is lower than its row, which makes the gap between cards: with 16 px to the rem, a 60
// px row holds a 54 px card with 3 px free above and below.
QRect card_rect(const QRect& slot) {
    const int height = px(3.375);
    return QRect(slot.left() + px(0.25), slot.top() + (slot.height() - height) / 2,
                 slot.width() - 2 * px(0.25), height);
}

// The address and database as one string in one colour, for the drag preview; paint_card draws the
// two parts separately to colour them differently.
QString address_line(const StoredConnectionConfig& record) {
    QString line = QString::fromStdString(connection_list::connection_address_text(record));
    if (auto database = connection_list::connection_database_text(record))
        line += QStringLiteral(" · ") + QString::fromStdString(*database);
    return line;
}

// Gives the buttons of a selected or connecting card in card coordinates, from left to right. For
// other cards the list is empty, and paint_card uses the space for the shortcut hint or the
// last-opened time.
std::vector<CardHit> card_buttons(const QRect& card, const CardInput& input) {
    std::vector<CardHit> hits;
    if (!input.record || (!input.selected && !input.connecting)) return hits;
    const QRect inner = inner_rect(card);
    const int size = px(1.75);
    const int gap = px(0.25);
    const int top = inner.center().y() - size / 2 + 1;
    // QRect::right is the last pixel inside, so one more gives the edge from which widths are
    // subtracted.
    int right = inner.right() + 1;
    // Places buttons from right to left. With the edge at 300, a 28 px button and a 4 px gap, the
    // first starts at 272 and the next ends at 268.
    auto place = [&](CardButton button, int width, QString tooltip) {
        hits.push_back({button, QRect(right - width, top, width, size), std::move(tooltip)});
        right -= width + gap;
    };
    // Must be the font paint_card draws the labels with, or the texts no longer fit their buttons.
    const QFontMetrics metrics(font_px(0.75, 500));
    // Connecting takes precedence over selected: the card then offers Cancel and nothing else.
    if (input.connecting) {
        place(CardButton::Cancel, metrics.horizontalAdvance(kit::tr("common.cancel")) + px(1.25),
              kit::tr("common.cancel"));
        return hits;
    }
    place(CardButton::Connect, metrics.horizontalAdvance(connect_label()) + px(1.25), QString());
    place(CardButton::More, size, kit::tr("connection.list.more"));
    place(CardButton::Edit, size, kit::tr("connection.list.edit"));
    place(CardButton::Star, size,
          kit::tr(input.record->starred ? "connection.list.unstar" : "connection.list.star"));
    // They were placed from the right; turned round, the list reads Star, Edit, More, Connect as
    // on screen.
    std::reverse(hits.begin(), hits.end());
    return hits;
}

std::vector<CardHit> card_marks(const QRect& slot, const CardInput& input) {
    std::vector<CardHit> hits;
    if (!input.record) return hits;
    // The marks are placed by the painting itself: paint once off screen to learn where.
    QImage scratch(1, 1, QImage::Format_ARGB32);
    // The drawing falls outside the single pixel, but the layout does not depend on the image: it
    // comes from the slot, the input and font metrics made without a device. Pass the same slot
    // and input as for the visible paint to get matching rectangles.
    QPainter painter(&scratch);
    paint_card(painter, slot, input, &hits);
    return hits;
}

QString last_opened_text(const CardInput& input) {
    if (!input.last_opened) return {};
    // Negative times are raised to 0 before the cast, since -1 would turn into a huge unsigned
    // number.
    const auto earlier = static_cast<std::uint64_t>(std::max<std::int64_t>(0, *input.last_opened));
    const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(0, input.now));
    return QString::fromStdString(library::format_relative_time(now, earlier));
}

// Paints one card in a fixed order: body, engine tile, right part, then the text in the width left
// between tile and right part. With marks_out set, it also appends the rectangles that have a
// tooltip: the tile, the lock and the tunnel icon.
void paint_card(QPainter& painter, const QRect& slot, const CardInput& input,
                std::vector<CardHit>* marks_out) {
    if (!input.record) return;
    const auto& record = *input.record;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect card = card_rect(slot);
    const double radius = px(0.75);

    QColor border;
    QColor background;
    // Selection wins over hover and highlight, so a selected card looks the same under the
    // pointer.
    if (input.selected) {
        border = accent_color();
        background = blend(window_color(), accent_color(), 0.08);
    } else if (input.hovered || input.highlighted) {
        border = muted_color();
        border.setAlphaF(0.35);
        background = blend(window_color(), hover_color(), 0.70);
    } else {
        border = border_color();
        background = blend(window_color(), hover_color(), 0.35);
    }
    const auto strip = brand::tag_color(record.color);
    QRectF box = QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5);
    if (strip) {
        // The tag colour tints the body by 5 percent, on top of the state's background.
        background = blend(background, *strip, 0.05);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*strip);
        // The strip is made by overpainting: the whole card is filled with the tag colour, then
        // the body is drawn from 3.5 px further right. Its 1 px border starts at 3 px, so 3 px of
        // colour stay visible at the left.
        painter.drawRoundedRect(QRectF(card), radius, radius);
        box.setLeft(card.left() + 3.5);
        QPainterPath path;
        const double left_radius = px(0.5625);
        // The two radii are the horizontal and the vertical one and apply to all four corners.
        path.addRoundedRect(box, left_radius, radius);
        painter.setPen(QPen(border, 1));
        painter.setBrush(background);
        painter.drawPath(path);
    } else {
        painter.setPen(QPen(border, 1));
        painter.setBrush(background);
        painter.drawRoundedRect(box, radius, radius);
    }

    // With a strip the content starts 3 px plus 0.375 rem from the card's left instead of 0.5 rem:
    // 9 px against 8 at 16 px to the rem. The right edge is unchanged and still agrees with
    // card_buttons, which works on the unshifted rectangle.
    const QRect inner = inner_rect(card).adjusted(strip ? px(0.375) - px(0.5) + 3 : 0, 0, 0, 0);
    QRect tile = tile_rect(card);
    // tile_rect knows nothing of the strip, so the tile is moved to the shifted left edge.
    tile.moveLeft(inner.left());
    paint_tile(painter, tile, record.kind);
    auto mark = [&](const QRect& rect, QString tooltip) {
        // Marks are no buttons: CardButton::Connect just fills the field, and the rectangle and
        // tooltip carry the meaning.
        if (marks_out) marks_out->push_back({CardButton::Connect, rect, std::move(tooltip)});
    };
    mark(tile, QString::fromStdString(std::string(storage::engine_display_name(record.kind))));

    // Right part first: the text column takes what is left.
    int text_right = inner.right();
    const auto buttons = card_buttons(card, input);
    if (!buttons.empty()) {
        // The text ends 0.75 rem before the leftmost button.
        text_right = right_part_left(card, input) - px(0.75);
        const QFont button_font = font_px(0.75, 500);
        for (const auto& hit : buttons) {
            painter.setPen(QPen(border_color(), 1));
            const bool primary = hit.button == CardButton::Connect;
            painter.setBrush(primary ? accent_color() : window_color());
            painter.drawRoundedRect(QRectF(hit.rect).adjusted(0.5, 0.5, -0.5, -0.5), px(0.375),
                                    px(0.375));
            const int icon = px(0.875);
            const QRect icon_rect(hit.rect.center().x() - icon / 2 + 1,
                                  hit.rect.center().y() - icon / 2 + 1, icon, icon);
            switch (hit.button) {
                case CardButton::Star:
                    if (record.starred) {
                        paint_star(painter, icon_rect, warning_color());
                    } else {
                        paint_icon(painter, icon_rect, "icons/star.svg", muted_color());
                    }
                    break;
                case CardButton::Edit:
                    paint_icon(painter, icon_rect, "icons/pencil.svg", text_color());
                    break;
                case CardButton::More:
                    paint_dots(painter, icon_rect, text_color());
                    break;
                case CardButton::Connect:
                case CardButton::Cancel:
                    painter.setFont(button_font);
                    painter.setPen(primary ? theme("primary.foreground") : text_color());
                    painter.drawText(hit.rect, Qt::AlignCenter,
                                     primary ? connect_label() : kit::tr("common.cancel"));
                    break;
            }
        }
        if (input.connecting) {
            const int spin = px(1);
            // Adding 0.75 rem back gives the left edge of the buttons. With that edge at 300 and
            // 16 px to the rem, text_right is 288, the spinner runs from 276 to 292, and the text
            // then ends at 268.
            const QRect spinner(text_right + px(0.75) - spin - px(0.5),
                                inner.center().y() - spin / 2, spin, spin);
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // Moves the origin to the spinner's centre, turns, and moves back, so the icon spins
            // in place. The painter does the turning, so one cached upright pixmap serves all
            // angles.
            painter.translate(QRectF(spinner).center());
            painter.rotate(input.spinner_angle);
            painter.translate(-QRectF(spinner).center());
            paint_icon(painter, spinner, "icons/loader.svg", muted_color());
            painter.restore();
            text_right = spinner.left() - px(0.5);
        }
    } else {
        const QFont small = font_px(0.6875, 400);
        const QFontMetrics metrics(small);
        int right = inner.right();
        // The shortcut hint shows while the pointer is on the card and then takes the place of the
        // last-opened time. This branch has no buttons, so a selected or connecting card shows
        // neither.
        const bool show_hint = input.hint && input.hovered;
        if (show_hint) {
            const QFont hint_font = font_px(0.625, 400);
            // A hint of 3 becomes the keystroke "secondary-3", worded by display_keystroke.
            const QString keys = QString::fromStdString(
                shortcuts::keymap::display_keystroke("secondary-" + std::to_string(*input.hint)));
            const QFontMetrics hint_metrics(hint_font);
            const int width = hint_metrics.horizontalAdvance(keys) + 2 * px(0.375);
            const int height = hint_metrics.height() + 2 * px(0.125);
            const QRect box_rect(right - width, inner.center().y() - height / 2, width, height);
            QColor hint_bg = hover_color();
            hint_bg.setAlphaF(0.4);
            painter.setPen(QPen(border_color(), 1));
            painter.setBrush(hint_bg);
            painter.drawRoundedRect(QRectF(box_rect).adjusted(0.5, 0.5, -0.5, -0.5), px(0.25),
                                    px(0.25));
            painter.setFont(hint_font);
            painter.setPen(muted_color());
            painter.drawText(box_rect, Qt::AlignCenter, keys);
            right = box_rect.left() - px(0.5);
        }
        if (input.last_opened && !show_hint) {
            const QString when = last_opened_text(input);
            const int width = metrics.horizontalAdvance(when);
            painter.setFont(small);
            painter.setPen(muted_color());
            painter.drawText(QRect(right - width, inner.top(), width, inner.height()),
                             Qt::AlignVCenter, when);
            right -= width + px(0.5);
        }
        // Whether or not a hint or time was drawn, right now marks the free edge for the text.
        text_right = right - px(0.25);
    }

    // Text column.
    const int left = tile.right() + 1 + px(0.75);
    // On a very narrow card the right part can reach past the tile; the width then stops at 0.
    const int width = std::max(0, text_right - left);
    const QFont name_font = font_px(0.75, 600);
    const QFont line_font = font_px(0.6875, input.selected ? 500 : 400);
    const QFontMetrics name_metrics(name_font);
    const QFontMetrics line_metrics(line_font);
    const int gap = px(0.125);
    // Name and address are centred as one block, not line by line.
    const int total = name_metrics.height() + gap + line_metrics.height();
    const int top = inner.center().y() - total / 2;

    const Marks marks = marks_of(record);
    const int mark_size = px(0.75);
    // The marks' width is summed before the name is drawn, so a long name is shortened and not the
    // marks. Star and lock take 12 + 8 px each at 16 px to the rem, leaving 260 of 300 px for the
    // name.
    int marks_width = 0;
    if (marks.star) marks_width += mark_size + px(0.5);
    const QFont tag_font = font_px(0.625, 500);
    const QFontMetrics tag_metrics(tag_font);
    int tag_width = 0;
    if (marks.tag) {
        // Text, padding on both sides and 2 px for the border: a 24 px text gives 24 + 8 + 2 = 34
        // at 16 px to the rem.
        tag_width = tag_metrics.horizontalAdvance(*marks.tag) + 2 * px(0.25) + 2;
        marks_width += tag_width + px(0.5);
    }
    if (marks.read_only) marks_width += mark_size + px(0.5);
    if (marks.ssh) marks_width += mark_size + px(0.5);

    QColor name_color = text_color();
    if (!input.selected) name_color.setAlphaF(0.85);
    const QString name = name_metrics.elidedText(QString::fromStdString(record.name),
                                                 Qt::ElideRight, std::max(0, width - marks_width));
    painter.setFont(name_font);
    painter.setPen(name_color);
    // As wide as the shortened name, so the marks follow directly behind the visible text and not
    // at the column's end.
    const QRect name_rect(left, top, name_metrics.horizontalAdvance(name), name_metrics.height());
    // The lines' boxes are as tall as their fonts: a bold name's underscore can sit just below.
    constexpr int kLineFlags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip;
    painter.drawText(name_rect, kLineFlags, name);
    // From here x advances by the same amounts that were summed into marks_width; when the two
    // differ, marks run into the right part or leave a hole.
    int x = name_rect.right() + 1 + px(0.5);
    const int mark_top = name_rect.center().y() - mark_size / 2 + 1;
    if (marks.star) {
        paint_star(painter, QRect(x, mark_top, mark_size, mark_size), warning_color());
        x += mark_size + px(0.5);
    }
    if (marks.tag) {
        const QRect chip(x, name_rect.center().y() - (tag_metrics.height() + 2) / 2, tag_width,
                         tag_metrics.height() + 2);
        painter.setPen(QPen(border_color(), 1));
        painter.setBrush(hover_color());
        painter.drawRoundedRect(QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5), px(0.25), px(0.25));
        painter.setFont(tag_font);
        painter.setPen(muted_color());
        painter.drawText(chip, Qt::AlignCenter | Qt::TextDontClip, *marks.tag);
        x += tag_width + px(0.5);
    }
    if (marks.read_only) {
        const QRect lock(x, mark_top, mark_size, mark_size);
        paint_icon(painter, lock, "icons/lock.svg", warning_color());
        // The star and the tag chip are not reported, so they have no tooltip.
        mark(lock, kit::tr("connection.list.read_only"));
        x += mark_size + px(0.5);
    }
    if (marks.ssh) {
        const QRect network(x, mark_top, mark_size, mark_size);
        paint_icon(painter, network, "icons/network.svg", muted_color());
        mark(network, kit::tr("connection.list.via_ssh_tunnel"));
    }

    // Address line.
    const int line_top = top + name_metrics.height() + gap;
    painter.setFont(line_font);
    QColor address_color = text_color();
    if (!input.selected) address_color.setAlphaF(0.8);
    const QString address =
        QString::fromStdString(connection_list::connection_address_text(record));
    const auto database = connection_list::connection_database_text(record);
    // The address may take the whole width; the database gets what is left behind it.
    const QString shown_address = line_metrics.elidedText(address, Qt::ElideRight, width);
    painter.setPen(address_color);
    painter.drawText(QRect(left, line_top, width, line_metrics.height()), kLineFlags,
                     shown_address);
    if (database && !is_file_kind(record.kind)) {
        // Measured on the shortened text, so the separator stands right behind what is visible.
        int dx = left + line_metrics.horizontalAdvance(shown_address) + px(0.375);
        QColor separator = input.selected ? accent_color() : muted_color();
        separator.setAlphaF(input.selected ? 0.7 : 0.5);
        painter.setPen(separator);
        painter.drawText(QRect(dx, line_top, width, line_metrics.height()), kLineFlags,
                         QStringLiteral("·"));
        dx += line_metrics.horizontalAdvance(QStringLiteral("·")) + px(0.375);
        painter.setPen(input.selected ? accent_color() : muted_color());
        // Zero when the address already fills the line. With left 60, width 300 and dx 250, 110 px
        // remain for the database.
        const int rest = std::max(0, left + width - dx);
        painter.drawText(
            QRect(dx, line_top, rest, line_metrics.height()), kLineFlags,
            line_metrics.elidedText(QString::fromStdString(*database), Qt::ElideRight, rest));
    }
    painter.restore();
}

// Draws the dragged connection as a simpler card: tile, name and address line, without buttons,
// marks or tag strip. The box is the card itself, not a slot, so card_rect is not applied, and the
// name is larger than in the list.
void paint_drag_preview(QPainter& painter, const QRect& box,
                        const storage::StoredConnectionConfig& record) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = px(0.75);
    painter.setPen(Qt::NoPen);
    painter.setBrush(window_color());
    painter.drawRoundedRect(QRectF(box), radius, radius);
    const QRect inner = box.adjusted(px(0.5), px(0.5), -px(0.5), -px(0.5));
    const int tile = px(2.375);
    paint_tile(painter, QRect(inner.left(), inner.center().y() - tile / 2, tile, tile),
               record.kind);
    const int left = inner.left() + tile + px(0.75);
    const int width = std::max(0, inner.right() - left);
    const QFont name_font = font_px(1, 600);
    const QFont line_font = font_px(0.75, 400);
    const QFontMetrics name_metrics(name_font);
    const QFontMetrics line_metrics(line_font);
    // Height of both lines with their gap, to centre them as a block beside the tile.
    const int height = name_metrics.height() + px(0.125) + line_metrics.height();
    const int top = inner.center().y() - height / 2;
    painter.setFont(name_font);
    painter.setPen(text_color());
    painter.drawText(
        QRect(left, top, width, name_metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        name_metrics.elidedText(QString::fromStdString(record.name), Qt::ElideRight, width));
    painter.setFont(line_font);
    painter.setPen(muted_color());
    painter.drawText(
        QRect(left, top + name_metrics.height() + px(0.125), width, line_metrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        line_metrics.elidedText(address_line(record), Qt::ElideRight, width));
    // The border goes over everything, so the tile never covers it.
    painter.setPen(QPen(accent_color(), 1));
    // Without this the outline would be filled with the window colour set above and hide the
    // content.
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.restore();
}

// Draws a group's chevron, folder, name and member count from left to right, with x moving past
// each part. The collapsed flag picks both icons, so they change together.
void paint_group_header(QPainter& painter, const QRect& slot, const connection_list::GroupRow& row,
                        bool selected, bool highlighted) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const int height = px(1.75);
    // The box is lower than the row: 28 of 34 px at 16 px to the rem, with 3 px free above and
    // below.
    const QRect box(slot.left() + px(0.25), slot.top() + (slot.height() - height) / 2,
                    slot.width() - 2 * px(0.25), height);
    if (selected || highlighted) {
        // Selection wins over highlight here too. The colour is translucent, with nothing painted
        // beneath it by this function.
        QColor background = selected ? accent_color() : hover_color();
        background.setAlphaF(selected ? 0.08 : 0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawRoundedRect(box, px(0.375), px(0.375));
    }
    const int icon = px(0.875);
    int x = box.left() + px(0.5);
    const int icon_top = box.center().y() - icon / 2 + 1;
    paint_icon(painter, QRect(x, icon_top, icon, icon),
               row.collapsed ? "icons/chevron-right.svg" : "icons/chevron-down.svg", muted_color());
    x += icon + px(0.375);
    QColor folder = warning_color();
    folder.setAlphaF(0.7);
    paint_icon(painter, QRect(x, icon_top, icon, icon),
               row.collapsed ? "icons/folder.svg" : "icons/folder-open.svg", folder);
    x += icon + px(0.375);
    const QFont name_font = font_px(0.6875, 600);
    painter.setFont(name_font);
    painter.setPen(muted_color());
    const QString name = QString::fromStdString(row.name);
    const int name_width = QFontMetrics(name_font).horizontalAdvance(name);
    painter.drawText(QRect(x, box.top(), name_width + 1, box.height()), Qt::AlignVCenter, name);
    x += name_width + px(0.375);
    painter.setFont(font_px(0.6875, 400));
    // The count as build_rows set it, so under a filter it is the number of matching members. It
    // keeps the muted pen of the name but has a lighter weight.
    painter.drawText(QRect(x, box.top(), box.right() - x, box.height()), Qt::AlignVCenter,
                     QString::number(row.count));
    painter.restore();
}

// Marks the place of the dragged row with a faint accent outline and no content. It uses
// card_rect, so it has the size of the card that belongs there.
void paint_drag_placeholder(QPainter& painter, const QRect& slot) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = accent_color();
    border.setAlphaF(0.45);
    QColor background = accent_color();
    background.setAlphaF(0.06);
    painter.setPen(QPen(border, 1));
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(card_rect(slot)).adjusted(0.5, 0.5, -0.5, -0.5), px(0.75),
                            px(0.75));
    painter.restore();
}

}  // namespace velmo::ui::welcome::list
