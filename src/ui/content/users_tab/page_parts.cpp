/*
 * Supplies the small widgets and layouts that the users tab's pages are assembled from. Sizes and
 * sheets handed to the kit as callbacks can be worked out again later, while set_marker and
 * changed_style read the theme at the moment of the call, so a page restates them on each render.
 * Widgets made without a parent get one from the layout they join, once that layout sits on a
 * widget.
 */
#include "ui/content/users_tab/page_parts.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <cmath>

#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/dialog.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::users_tab {

namespace {

// At a 16 px rem this gives a 6 px dot, and set_marker's radius of 6 / 2 = 3 px makes it round.
constexpr double kMarkerRem = 0.375;

}  // namespace

QLabel* marker(QWidget* parent) {
    auto* dot = new QLabel(parent);
    kit::follow_text_size(dot, [dot] {
        const int size = kit::rem_px(kMarkerRem);
        dot->setFixedSize(size, size);
    });
    dot->setObjectName(QStringLiteral("user-field-marker"));
    return dot;
}

// An unmodified dot turns transparent rather than hidden, so it keeps its place and the fields
// beside it do not shift when it lights up.
void set_marker(QLabel* dot, bool modified) {
    dot->setProperty("modified", modified);
    const QString sheet = modified
                              ? QStringLiteral("background: %1; border-radius: %2px;")
                                    .arg(kit::Theme::global().color("warning.background").name())
                                    .arg(kit::rem_px(kMarkerRem) / 2)
                              : QStringLiteral("background: transparent;");
    // A sheet set again polishes the dot anew: each render of a page restates every dot.
    if (dot->styleSheet() != sheet) dot->setStyleSheet(sheet);
}

// The empty string matters: set as a sheet, it takes away the background left by an earlier
// change.
QString changed_style(bool changed) {
    return changed ? QStringLiteral("background: %1;")
                         .arg(kit::Theme::global().color(kit::kGridModifiedColorKey).name())
                   : QString();
}

QLabel* muted(const QString& text, std::optional<double> size_rem, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    kit::use_theme_sheet(label, [] {
        return QStringLiteral("color: %1;")
            .arg(kit::Theme::global().color("muted.foreground").name());
    });
    if (size_rem) kit::follow_rem_font(label, *size_rem);
    label->setWordWrap(true);
    return label;
}

Card titled_card(const QString& id, const QString& icon, const QString& title, QWidget* parent) {
    Card card;
    card.frame = new QFrame(parent);
    card.frame->setObjectName(id);
    // The selector names the id because QLabel derives from QFrame: a bare "QFrame" rule would
    // also draw a border round the icon and the title.
    kit::use_theme_sheet(card.frame, [id] {
        const kit::Theme& theme = kit::Theme::global();
        return QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: %3px; }")
            .arg(id, theme.color("border").name())
            .arg(std::lround(theme.radius()));
    });
    card.rows = new QVBoxLayout(card.frame);
    kit::follow_rem_gaps(card.rows, 0.5, 0.75);
    auto* header = new QHBoxLayout;
    auto* symbol = new kit::IconLabel(icon, "muted.foreground", kit::rem_px(1), card.frame);
    kit::follow_text_size(symbol, [symbol] { symbol->set_size_px(kit::rem_px(1)); });
    header->addWidget(symbol);
    auto* heading = new QLabel(title, card.frame);
    heading->setObjectName(id + QStringLiteral("-title"));
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    header->addWidget(heading);
    header->addStretch(1);
    card.rows->addLayout(header);
    kit::follow_rem_gaps(header, 0.5);
    return card;
}

// Empties the layout but keeps it for new rows. A layout item does not own its widget, so the
// widget is released separately, and deleteLater lets a signal handler still running in it return
// first.
void clear_layout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();  // gone from view and from searches at once, deleted later
            w->deleteLater();
        }
        // A nested layout is its own item: its widgets must be released before the delete below,
        // which frees the layout but not them.
        if (QLayout* l = item->layout()) clear_layout(l);
        delete item;
    }
}

QHBoxLayout* cell_line(QWidget* cell) {
    auto* line = new QHBoxLayout(cell);
    line->setContentsMargins(4, 2, 4, 2);
    kit::follow_rem_gaps(line, 0.375);
    return line;
}

QListWidget* side_list(const QString& object_name, QWidget* add, QBoxLayout* row) {
    auto* left = new QVBoxLayout;
    auto* list = new QListWidget;
    list->setObjectName(object_name);
    // 260 px while the page has room; a narrow pane takes from it first, down to 10 rem, the
    // rows' titles then cut with "…".
    kit::follow_text_size(list, [list] { list->setMinimumWidth(kit::rem_px(10)); });
    list->setMaximumWidth(260);
    // A list widget expands sideways by default and would compete with the grid for room; the
    // vertical policy stays as it was.
    list->setSizePolicy(QSizePolicy::Preferred, list->sizePolicy().verticalPolicy());
    // The rows of a list are alike: no layout pass over thousands.
    list->setUniformItemSizes(true);
    left->addWidget(list, 1);
    left->addWidget(add);
    row->addLayout(left);
    return list;
}

// The page must not have a layout yet, as one is installed here. The body comes back without one:
// the caller adds its own, whose minimum width decides when the sideways scrolling starts.
QWidget* split_page_body(QWidget* page) {
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    scroll->setWidget(body);
    auto* fill = new QVBoxLayout(page);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(scroll);
    return body;
}

}  // namespace velmo::ui::content::users_tab
