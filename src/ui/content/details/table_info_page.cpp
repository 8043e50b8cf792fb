/*
 * Draws the table page of the details panel from a view it is handed, and builds it anew only when
 * its content differs from what stands there. `show_info` first flattens the view into one
 * signature string and compares it with the last one; on a difference it stores both, empties the
 * inner layout and adds the sections from top to bottom. The two helpers turn label and value
 * pairs into a grid of tiles or a column of rows. A theme change goes the same way: the signature
 * is dropped and the stored view is shown again.
 */
#include "ui/content/details/table_info_page.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <string_view>

#include "ui/content/details/details_parts.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/copy.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::details {

namespace {

// Lays the tiles out two to a row, filled from left to right: of five tiles, index 3 lands in row
// 1, column 1 and index 4 alone in row 2, column 0. The tiles belong to `parent`, but the grid
// comes back without an owner, so the caller must add it to a layout. No tiles give an empty grid.
QGridLayout* statistic_grid(const std::vector<Pair>& tiles, QWidget* parent) {
    auto* grid = new QGridLayout;
    grid->setSpacing(kit::rem_px(0.5));
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        auto* tile = new QFrame(parent);
        tile->setProperty("role", "stat-tile");
        auto* column = new QVBoxLayout(tile);
        column->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.375), kit::rem_px(0.5),
                                   kit::rem_px(0.375));
        column->setSpacing(kit::rem_px(0.125));
        // One line each, cut with an ellipsis: a long value never wraps nor widens the panel.
        auto* label = new kit::ElidedLabel(q(tiles[i].first), tile);
        label->setProperty("role", "muted-small");
        auto* value = new kit::ElidedLabel(q(tiles[i].second), tile);
        value->setProperty("role", "tile-value");
        value->setObjectName("detail-stat-value");
        column->addWidget(label);
        column->addWidget(value);
        grid->addWidget(tile, static_cast<int>(i / 2), static_cast<int>(i % 2));
    }
    // Equal stretch keeps both columns the same width, whatever the lengths of the texts in them.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return grid;
}

// One frame per pair, the label at the left and the value at the right. As with the tile grid, the
// returned layout has no owner until the caller adds it to another one.
QVBoxLayout* property_rows(const std::vector<Pair>& rows, QWidget* parent) {
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* row = new QFrame(parent);
        // The first row has a role of its own so that a style can tell it from the rows beneath
        // it; spacing between rows is 0, so any gap comes from the margins inside each row.
        row->setProperty("role", i == 0 ? "property-first" : "property");
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, kit::rem_px(0.375), 0, kit::rem_px(0.375));
        line->setSpacing(kit::rem_px(0.75));
        auto* label = new QLabel(q(rows[i].first), row);
        label->setProperty("role", "muted");
        auto* value = new kit::ElidedLabel(q(rows[i].second), row);
        value->setObjectName("detail-property-value");
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(label);
        // The value takes all the width the label leaves, which gives its right alignment an edge
        // to reach and the ellipsis a width to cut at.
        line->addWidget(value, 1);
        column->addWidget(row);
    }
    return column;
}

}  // namespace

// Two nested layouts: `layout_` holds what `show_info` rebuilds, while the outer one keeps the
// stretch below it. Emptying `layout_` therefore never removes the stretch that holds the content
// at the top.
TableInfoPage::TableInfoPage(QWidget* parent) : QWidget(parent) {
    setObjectName("details-table-info");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    layout_ = new QVBoxLayout;
    layout_->setSpacing(kit::rem_px(0.5));
    outer->addLayout(layout_);
    outer->addStretch(1);
    // The page's texts and gaps are sized in rem as it is drawn: drawn again once the
    // application's new font, queued at the same change, is in.
    connect(
        &kit::Theme::global(), &kit::Theme::changed, this,
        [this] {
            // Before the first `show_info` there is no view to draw again.
            if (!shown_) return;
            // Without this the view would give the same signature as before and `show_info` would
            // return early, leaving the old sizes.
            signature_.clear();
            // A copy, because `show_info` assigns to `shown_` while it still reads its argument.
            const TableInfoView view = *shown_;
            show_info(view);
        },
        Qt::QueuedConnection);
}

// Everything drawn below has to leave a trace in the signature, or a change in it would not reach
// the screen. A new field in the view needs a line here as well as its widget.
void TableInfoPage::show_info(const TableInfoView& view) {
    // Control characters part the fields, so that neighbouring texts cannot run together. A table
    // "users" in structure view with the tile ("Rows", "12") gives users, 0x1f, s, 0x1f, Rows,
    // 0x1e, 12.
    std::string signature = view.name;
    const auto add = [&signature](std::string_view mark, const Pair& pair) {
        signature.append(mark).append(pair.first).append(1, '\x1e').append(pair.second);
    };
    signature.append(1, '\x1f').append(view.structure ? "s" : "d");
    for (const Pair& tile : view.tiles) add("\x1f", tile);
    for (const Pair& row : view.rows) add("\x1f", row);
    std::string pending_text;
    // Pending statements count only together with properties, here and in the drawing below;
    // without properties they are neither compared nor shown.
    if (view.properties) {
        for (const Pair& property : *view.properties) add("\x1dp", property);
        if (view.pending) {
            // `pending` may be absent, hold statements or hold an error. Either text ends up in
            // this one string, which the signature, the label and the copy button share; the "ok"
            // or "err" mark tells the two apart when the words are equal.
            pending_text = *view.pending ? pending_sql_text(**view.pending) : view.pending->error();
            signature.append("\x1dq")
                .append(*view.pending ? "ok" : "err")
                .append(pending_text)
                .append(view.fk_rebuild_warning ? "w" : "");
        }
    }
    // An equal signature leaves the widgets as they are, so repeated calls with the same view cost
    // no rebuild.
    if (signature == signature_) return;
    signature_ = signature;
    shown_ = view;
    clear_layout(layout_);
    auto* title = new QLabel(q(view.name), this);
    title->setObjectName("details-table-name");
    title->setStyleSheet(
        QStringLiteral(
            "font-family: \"%1\"; font-size: %2px; font-weight: 600; padding-bottom: %3px;")
            .arg(kit::Theme::global().mono_font_family())
            .arg(kit::rem_px(1))
            .arg(kit::rem_px(0.25)));
    layout_->addWidget(title);
    if (view.properties) {
        if (view.pending) {
            auto* heading = new QHBoxLayout;
            auto* label = new QLabel(kit::tr("shell.details_panel.pending_sql"), this);
            label->setObjectName("detail-pending-heading");
            label->setProperty("role", "section-heading");
            heading->addWidget(label, 1);
            const bool ok = view.pending->has_value();
            if (ok) {
                auto* copy = new kit::Button(kit::ButtonStyle::Ghost,
                                             kit::tr("shell.details_panel.copy"), this);
                copy->setObjectName("detail-copy-sql");
                copy->set_size(kit::ButtonSize::Small);
                copy->set_icon_path("icons/copy.svg");
                // The text is captured by value: the local string is gone by the time of the
                // click.
                connect(copy, &QPushButton::clicked, this, [this, pending_text] {
                    kit::copy_with_notice(pending_text, QStringLiteral("SQL"), window());
                });
                heading->addWidget(copy);
            }
            layout_->addLayout(heading);
            auto* block = new QLabel(this);
            block->setObjectName("detail-pending-sql");
            block->setWordWrap(true);
            if (ok) {
                block->setProperty("role", "info-card");
                // Statements go in as rich text through `escaped_lines`, while an error is set as
                // plain text, so markup characters in a message show as they are.
                block->setTextFormat(Qt::RichText);
                block->setText(escaped_lines(pending_text));
            } else {
                block->setTextFormat(Qt::PlainText);
                block->setText(q(pending_text));
                block->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                                         .arg(css(theme_color("danger.background")))
                                         .arg(kit::rem_px(0.875)));
            }
            layout_->addWidget(block);
            if (view.fk_rebuild_warning) {
                auto* warning =
                    new QLabel(kit::tr("shell.details_panel.fk_rebuild_warning_desc"), this);
                warning->setProperty("role", "muted-small");
                warning->setWordWrap(true);
                layout_->addWidget(warning);
            }
        }
        auto* heading = new QLabel(kit::tr("shell.details.table_properties"), this);
        heading->setObjectName("detail-properties-heading");
        heading->setProperty("role", "section-heading");
        heading->setContentsMargins(0, kit::rem_px(0.25), 0, 0);
        layout_->addWidget(heading);
        layout_->addLayout(property_rows(*view.properties, this));
    }
    if (view.statistics) {
        layout_->addLayout(statistic_grid(view.tiles, this));
        layout_->addLayout(property_rows(view.rows, this));
    }
    // Outside the structure view the page ends with the hint to select a row.
    if (!view.structure) {
        auto* hint = new QLabel(kit::tr("shell.details_panel.select_row_hint"), this);
        hint->setProperty("role", "muted-small");
        hint->setContentsMargins(0, kit::rem_px(0.75), 0, 0);
        layout_->addWidget(hint);
    }
}

}  // namespace velmo::ui::content::details
