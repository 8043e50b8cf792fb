/*
 * Builds a clickable card with a miniature of an entity relationship diagram under a header line
 * with its counts. The card lays out the header and a canvas, and the canvas scales its own copy
 * of the model to whatever size it has at each paint. Titles that are too wide are shortened by
 * measuring candidate texts. The children let mouse events through, so one handler on the card
 * serves a click anywhere on it, and key activation ends in the same callback.
 */
#include "ui/content/overview/er_thumb.h"

#include <QByteArray>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "lib/grapheme.h"
#include "ui/content/chart/chart_palette.h"
#include "ui/kit/card.h"
#include "ui/kit/icons.h"
#include "ui/kit/key_activation.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::overview {

// The singular text is for exactly 1, so zero takes the plural one: 1 table and 0 keys pair the
// "one" text for tables with the "other" text for keys.
QString counts_text(std::size_t tables, std::size_t foreign_keys) {
    const QString table_text =
        kit::tr(tables == 1 ? "table.overview.er_tables_one" : "table.overview.er_tables_other",
                {{"n", std::to_string(tables)}});
    const QString key_text = kit::tr(foreign_keys == 1 ? "table.overview.er_foreign_keys_one"
                                                       : "table.overview.er_foreign_keys_other",
                                     {{"n", std::to_string(foreign_keys)}});
    return kit::tr("table.overview.er_counts", {{"tables", kit::to_utf8(table_text)},
                                                {"foreign_keys", kit::to_utf8(key_text)}});
}

// Returns the label whole when it fits, else the longest prefix that fits with an ellipsis, found
// by binary search. This relies on `fits` being monotonic: once a prefix is too wide, longer ones
// must be too. None means that not even the ellipsis alone fits.
std::optional<QString> fitted_label(const QString& label,
                                    const std::function<bool(const QString&)>& fits) {
    if (fits(label)) return label;
    // Cut only between the characters a reader sees: never inside a letter with its marks, an
    // emoji sequence or a flag.
    const QByteArray bytes = label.toUtf8();
    // A view into `bytes`, which has to stay alive and unchanged while offsets are taken from it.
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // Entry k is the byte offset after k characters, with 0 in front for the empty prefix. "añb"
    // in composed form gives {0, 1, 3, 4}, as ñ takes two bytes.
    std::vector<std::size_t> ends{0};
    while (ends.back() < text.size()) ends.push_back(lib::grapheme_end(text, ends.back()));
    const auto candidate = [&](std::size_t count) {
        return QString::fromUtf8(bytes.constData(), static_cast<qsizetype>(ends[count])) +
               QStringLiteral("\u2026");
    };
    std::size_t low = 0, high = ends.size() - 1;
    while (low < high) {
        // Rounded up so that the range shrinks on each pass: with low 2 and high 3, rounding down
        // would test 2 again and never end when it fits.
        const std::size_t mid = (low + high + 1) / 2;
        if (fits(candidate(mid)))
            low = mid;
        else
            high = mid - 1;
    }
    QString chosen = candidate(low);
    // The search can end at 0 without having tested it, so the result is checked once more.
    if (!fits(chosen)) return std::nullopt;
    return chosen;
}

namespace {

// Draws the nodes as tinted boxes joined by straight lines, fitted to the widget. The model is
// held by value, so the caller's summary need not outlive the card.
class ThumbCanvas : public QWidget {
  public:
    ThumbCanvas(const er::diagram::Model& model, QWidget* parent) : QWidget(parent), model_(model) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // Nodes and positions are matched by index; taking the shorter count keeps every index
        // below valid in both.
        const std::size_t cards = std::min(model_.nodes.size(), model_.positions.size());
        if (cards == 0) return;
        float min_x = model_.positions[0].x, min_y = model_.positions[0].y, max_x = min_x,
              max_y = min_y;
        for (std::size_t i = 0; i < cards; ++i) {
            const auto& p = model_.positions[i];
            min_x = std::min(min_x, p.x);
            min_y = std::min(min_y, p.y);
            max_x = std::max(max_x, p.x + model_.nodes[i].width);
            max_y = std::max(max_y, p.y + model_.nodes[i].height);
        }
        // The floor avoids a division by zero when the diagram has no width or no height.
        const float extent_x = std::max(max_x - min_x, 0.001f),
                    extent_y = std::max(max_y - min_y, 0.001f);
        const float avail_x = static_cast<float>(width()) - 12,
                    avail_y = static_cast<float>(height()) - 12;
        // One factor for both axes keeps the proportions. In a 212 by 112 widget, 6 px margins
        // leave 200 by 100; a 400 by 100 diagram gets min(0.5, 1) = 0.5 and is centred at offsets
        // 6 and 31.
        const float s = std::min(avail_x / extent_x, avail_y / extent_y);
        const float off_x = (avail_x - (max_x - min_x) * s) * 0.5f + 6,
                    off_y = (avail_y - (max_y - min_y) * s) * 0.5f + 6;
        const auto map = [&](er::diagram::Point p) {
            return QPointF(off_x + (p.x - min_x) * s, off_y + (p.y - min_y) * s);
        };
        const kit::Theme& theme = kit::Theme::global();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kit::with_opacity(theme.color("muted.foreground"), 0.5), 1));
        // Lines go first so that the boxes cover them where they overlap. An edge naming a node
        // beyond the drawable ones is skipped.
        for (const auto& edge : model_.edges) {
            if (edge.from >= cards || edge.to >= cards) continue;
            const auto anchors = er::diagram::edge_anchors(model_, edge);
            painter.drawLine(map(anchors.start), map(anchors.end));
        }
        const auto palette = chart::svg_palette();
        QFont font = painter.font();
        font.setWeight(QFont::DemiBold);
        // The text size follows the interface's rem, not the diagram's scale, so small boxes lose
        // their titles instead of shrinking them.
        const double label_size = 0.75 * kit::rem(1);
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(label_size))));
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        const QColor base = theme.color("border");
        for (std::size_t i = 0; i < cards; ++i) {
            const auto& node = model_.nodes[i];
            // The index wraps over five colours, so 7 picks entry 2. A node with a schema, or
            // without an index, is drawn muted.
            const QColor colour =
                node.color_index && !node.schema
                    ? QColor(QString::fromStdString(palette.series[*node.color_index % 5]))
                    : theme.color("muted.foreground");
            const QRectF r(map(model_.positions[i]), QSizeF(node.width * s, node.height * s));
            painter.setPen(Qt::NoPen);
            // Laid down under the tint, which at 18% opacity would otherwise let the lines beneath
            // show through as they are.
            painter.setBrush(base);
            painter.drawRoundedRect(r, 4, 4);
            painter.setPen(QPen(colour, 1));
            painter.setBrush(kit::with_opacity(colour, 0.18));
            painter.drawRoundedRect(r, 4, 4);
            painter.fillRect(QRectF(r.x(), r.y(), r.width(), 2), colour);
            if (r.height() < label_size) continue;
            const double available = r.width() - 16;
            if (available <= 0) continue;
            const QString title = node.schema
                                      ? QString::fromStdString(*node.schema + "." + node.name)
                                      : QString::fromStdString(node.name);
            // Measured with the font the painter uses, so the chosen text matches the width it
            // will take, 8 px clear of either side.
            const auto label = fitted_label(title, [&](const QString& text) {
                return metrics.horizontalAdvance(text) <= available;
            });
            if (!label) continue;
            painter.setPen(kit::with_opacity(theme.color("foreground"), 0.8));
            const QRectF line(r.x() + 8, r.y() + (r.height() - 1.4 * label_size) * 0.5, available,
                              1.4 * label_size);
            painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, *label);
        }
    }

  private:
    er::diagram::Model model_;
};

// The frame that takes the input for the whole card. `on_click` may be empty, and it is looked up
// at each activation, which lets it be set after construction.
class ThumbCard : public kit::CardFrame {
  public:
    explicit ThumbCard(QWidget* parent) : kit::CardFrame(parent) {
        kit::activate_on_keys(this, [this] {
            if (on_click) on_click();
        });
        setCursor(Qt::PointingHandCursor);
        // Without this attribute Qt sends no hover events, and the highlight in `event` would
        // never change.
        setAttribute(Qt::WA_Hover);
    }
    std::function<void()> on_click;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Only a release inside the card counts, so dragging off it before letting go cancels the
        // click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            on_click)
            on_click();
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
            // The state is kept as a dynamic property that `paintEvent` reads back; the event
            // still goes on to the base class.
            setProperty("hovered", event->type() == QEvent::HoverEnter);
            update();
        }
        return kit::CardFrame::event(event);
    }
    // Under the pointer the border takes the primary colour, drawn over the frame's own.
    void paintEvent(QPaintEvent* event) override {
        kit::CardFrame::paintEvent(event);
        if (!property("hovered").toBool()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(thumb_border_color(true), 1));
        painter.setBrush(Qt::NoBrush);
        const double radius = kit::Theme::global().radius_lg();
        // The half pixel inset centres the 1 px pen within the outermost pixels; on the bare
        // rectangle half of the stroke would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
};

}  // namespace

QColor thumb_border_color(bool hovered) {
    const kit::Theme& theme = kit::Theme::global();
    return hovered ? kit::with_opacity(theme.color("primary.background"), 0.6)
                   : theme.color("border");
}

// Assembles the header row and the canvas into one card, owned by `parent` through Qt when that is
// given.
QWidget* relationship_card(const RelationshipSummary& summary, std::function<void()> on_click,
                           QWidget* parent) {
    auto* card = new ThumbCard(parent);
    card->setObjectName("overview-er-thumb");
    card->on_click = std::move(on_click);
    card->setFixedHeight(kit::rem_px(12));
    card->column()->setSpacing(kit::rem_px(0.75));
    const kit::Theme& theme = kit::Theme::global();
    auto* header = new QHBoxLayout;
    header->setSpacing(kit::rem_px(0.75));
    // The title and the counts line, as a card's title line.
    const kit::TitleLine group = kit::title_line(kit::tr("table.overview.er_title"),
                                                 counts_text(summary.tables, summary.foreign_keys));
    group.title->setObjectName("overview-er-title");
    group.subtitle->setObjectName("overview-er-counts");
    // A label that took the mouse itself could keep the release from reaching the card.
    for (QWidget* label :
         {static_cast<QWidget*>(group.title), static_cast<QWidget*>(group.subtitle)})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    header->addLayout(group.row, 1);
    // Looks like a button but has no handler of its own: clicks on it pass through to the card.
    auto* link = new QFrame(card);
    link->setObjectName("overview-er-open");
    link->setAttribute(Qt::WA_TransparentForMouseEvents);
    link->setStyleSheet(
        QStringLiteral(
            "#overview-er-open { border: 1px solid %1; border-radius: %2px; background: %3; }"
            "QLabel { border: none; background: transparent; font-size: %4px; }")
            .arg(kit::css_color(theme.color("border")))
            .arg(std::lround(theme.radius()))
            .arg(kit::css_color(theme.color("group_box.background")))
            .arg(kit::rem_px(0.75)));
    auto* link_row = new QHBoxLayout(link);
    link_row->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.25), kit::rem_px(0.5),
                                 kit::rem_px(0.25));
    link_row->setSpacing(kit::rem_px(0.375));
    link_row->addWidget(
        new kit::IconLabel("icons/network.svg", "foreground", kit::rem_px(0.75), link));
    link_row->addWidget(new QLabel(kit::tr("table.overview.er_open"), link));
    header->addWidget(link);
    card->column()->addLayout(header);
    // The stretch gives the canvas the height the header leaves free in the fixed card height.
    card->column()->addWidget(new ThumbCanvas(summary.model, card), 1);
    return card;
}

}  // namespace velmo::ui::content::overview
