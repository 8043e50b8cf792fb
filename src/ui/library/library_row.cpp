/*
 * Builds one list row from labels in nested layouts and turns mouse events on it into the two
 * callbacks given at construction. The constructor copies the row's data into the labels once, so
 * a changed row needs a new widget. Label colours and fonts are read from the global theme at that
 * moment too, while the hover fill is looked up at each paint.
 */
#include "ui/library/library_row.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/kit/card.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/text_color_sheet.h"
#include "ui/kit/theme.h"

namespace velmo::ui::library_panel {

using velmo::library::LibraryKind;
using velmo::library::LibraryRow;

namespace {

using kit::q;

QColor theme(std::string_view key) {
    return kit::Theme::global().color(key);
}

// The size is given in rem and set in pixels through the kit's scale; without `mono` the font
// keeps the application's default family.
QFont sized(double rem, bool mono, QFont::Weight weight = QFont::Normal) {
    QFont font;
    if (mono) font.setFamily(kit::Theme::global().mono_font_family());
    font.setPixelSize(kit::rem_px(rem));
    font.setWeight(weight);
    return font;
}

QLabel* small_muted(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    kit::set_sheet_and_font(
        label, QStringLiteral("color: %1;").arg(kit::css_color(theme("muted.foreground"))),
        sized(0.75, false));
    return label;
}

QString id(const char* name, std::size_t index) {
    return QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(index);
}

}  // namespace

// Approval 0 and 1 give a text without an icon and the bare client name as tooltip; any other
// value ends at the bot icon with "AI". A missing client counts as an empty name, though the
// constructor asks for a marker only when there is one.
AiMarker ai_marker(const LibraryRow& row) {
    const std::string client = row.ai_client.value_or(std::string());
    if (row.change_approval == 0) return {{}, kit::tr("ai_access.origin_approved"), q(client)};
    if (row.change_approval == 1) return {{}, kit::tr("ai_access.origin_auto"), q(client)};
    return {"icons/bot.svg", QStringLiteral("AI"),
            kit::tr("shell.library_panel.ai_executed_by", {{"client", client}})};
}

LibraryRowWidget::LibraryRowWidget(const LibraryRow& row, LibraryKind kind, std::size_t index,
                                   std::function<void()> on_click,
                                   std::function<void(QPoint)> on_menu, QWidget* parent)
    : QWidget(parent), on_click_(std::move(on_click)), on_menu_(std::move(on_menu)) {
    setObjectName(id("library-row", index));
    // Makes Qt repaint the row when the pointer enters or leaves, which paintEvent needs to show
    // and clear its fill.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    const bool history = kind == LibraryKind::History;
    const QColor muted = theme("muted.foreground");

    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(6, 4, 6, 4);
    line->setSpacing(8);
    // The slot joins the layout even when it stays blank, as for a history row that did not fail:
    // its fixed 14 pixels keep all titles starting at the same x.
    auto* slot = new QLabel(this);
    slot->setFixedSize(14, 14);
    if (!history) {
        slot->setObjectName(id("library-saved-icon", index));
        slot->setPixmap(kit::icon_pixmap("icons/star.svg", theme("warning.background"), 14));
    } else if (row.failed) {
        slot->setObjectName(id("library-history-failed-icon", index));
        slot->setPixmap(kit::icon_pixmap("icons/circle-x.svg", theme("danger.background"), 14));
    }
    line->addWidget(slot, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    auto* title = new kit::ElidedLabel(q(row.title), this);
    title->setObjectName(id("library-title", index));
    // The two kinds swap fonts: history has a monospace title (0.875 rem) over a proportional
    // subtitle, a favourite a medium-weight 1 rem title over a monospace subtitle.
    kit::set_sheet_and_font(title,
                            QStringLiteral("color: %1;").arg(kit::css_color(theme("foreground"))),
                            history ? sized(0.875, true) : sized(1, false, QFont::Medium));
    // Stretch 1 gives the title the spare width, which pushes the badge, the marker and the time
    // to the right edge.
    first->addWidget(title, 1);
    if (row.keyword) {
        auto* badge = new QLabel(q(*row.keyword), this);
        badge->setObjectName(id("library-keyword", index));
        badge->setFont(sized(0.75, true));
        // The first arg call fills %1 and %2 together and the second fills the lowest marker left,
        // %3, so the radius has to come last.
        badge->setStyleSheet(
            QStringLiteral("color: %1; background: %2; border-radius: %3px; "
                           "padding: 0 5px;")
                .arg(kit::css_color(muted), kit::css_color(theme("muted.background")))
                .arg(kit::Theme::global().radius()));
        first->addWidget(badge);
    }
    if (row.ai_client) {
        const auto marker = ai_marker(row);
        auto* ai = new QWidget(this);
        ai->setObjectName(id("library-history-ai", index));
        ai->setToolTip(marker.tooltip);
        auto* ai_line = new QHBoxLayout(ai);
        ai_line->setContentsMargins(0, 0, 0, 0);
        ai_line->setSpacing(3);
        if (!marker.icon.empty()) {
            auto* bot = new QLabel(ai);
            bot->setPixmap(kit::icon_pixmap(marker.icon, muted, 12));
            ai_line->addWidget(bot);
        }
        ai_line->addWidget(small_muted(marker.text, ai));
        first->addWidget(ai);
    }
    if (row.time) first->addWidget(small_muted(q(*row.time), this));
    column->addLayout(first);
    auto* subtitle = new kit::ElidedLabel(q(row.subtitle), this);
    subtitle->setObjectName(id("library-subtitle", index));
    kit::set_sheet_and_font(subtitle, QStringLiteral("color: %1;").arg(kit::css_color(muted)),
                            sized(0.75, !history));
    column->addWidget(subtitle);
    line->addLayout(column, 1);
}

// Paints nothing unless the pointer is over the row. Qt draws a parent before its children, so the
// fill lies behind the labels.
void LibraryRowWidget::paintEvent(QPaintEvent*) {
    if (!underMouse()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme("secondary.hover.background"));
    const double radius = kit::Theme::global().radius();
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

void LibraryRowWidget::mousePressEvent(QMouseEvent* event) {
    event->accept();  // the click is the row's, not the list's under it
}

// Qt sends the release to the widget that took the press, even after the pointer has left it; the
// rect test therefore lets the user cancel a click by dragging off the row. The callback runs
// last, when the event is already accepted.
void LibraryRowWidget::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        on_click_)
        on_click_();
}

void LibraryRowWidget::contextMenuEvent(QContextMenuEvent* event) {
    if (on_menu_) on_menu_(event->globalPos());
    event->accept();
}

}  // namespace velmo::ui::library_panel
