/*
 * Reduces a table description to its primary index entries and a tooltip, then shows them as a row
 * of labels. key_summary does the reading and needs no widget; KeySummaryView keeps no copy of the
 * summary and rebuilds its whole row at each show_summary. Entries are ThemedLabel and the
 * captions plain QLabel, a difference pill_texts relies on to find the pills.
 */
#include "ui/content/structure/key_summary.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/content/structure/format.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/themed_label.h"

namespace velmo::ui::content::structure {

namespace {

// Five entries give three pills and a "+2".
constexpr std::size_t kPillsShown = 3;

// Handed to the pills as a function, not as a value, and reads the global theme each time it is
// called.
kit::BoxLook pill_look() {
    const auto& theme = kit::Theme::global();
    kit::BoxLook look;
    look.text = theme.color("foreground");
    look.background = theme.color("background");
    look.border_color = theme.color("border");
    look.border_px = 1;
    look.radius_px = theme.radius();
    look.font_rem = 0.75;
    look.padding_x_rem = 0.375;
    return look;
}

// The size is cut to whole pixels: a theme font size of 16 gives 14, and 15 gives 13.
QLabel* small_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(static_cast<int>(0.875 * kit::Theme::global().font_size()));
    label->setFont(font);
    return label;
}

}  // namespace

KeySummary key_summary(const db::driver::TableDescription& table) {
    KeySummary out;
    for (const auto& index : table.indexes) {
        if (!index.primary) continue;
        // A part is named by its column, else by its expression; one with neither adds no entry.
        for (const auto& part : index.columns)
            if (part.column)
                out.entries.push_back(*part.column);
            else if (part.expression)
                out.entries.push_back(*part.expression);
        // Only the first primary index counts.
        break;
    }
    QStringList lines;
    using Option = format::ClickHouseTableOption;
    // The pairs hold pointers into the table, which spares copying the clauses; unset ones add no
    // line.
    for (const auto& [option, clause] : {std::pair{Option::OrderBy, &table.options.order_by},
                                         {Option::PrimaryKey, &table.options.primary_key},
                                         {Option::PartitionBy, &table.options.partition_by}})
        if (*clause)
            lines << format::clickhouse_option_label(option) + " " +
                         QString::fromStdString(**clause);
    out.tooltip = lines.join('\n');
    return out;
}

KeySummaryView::KeySummaryView(QWidget* parent) : QWidget(parent) {
    setObjectName("structure-key-summary");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kit::rem_px(0.5), 0, 0, 0);
    row->setSpacing(kit::rem_px(0.25));
}

void KeySummaryView::show_summary(const KeySummary& summary) {
    auto* row = static_cast<QHBoxLayout*>(layout());
    // takeAt hands over the layout item but leaves its widget a child of this view, so both are
    // deleted. Deleting at once keeps old pills out of a pill_texts call that follows.
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    row->addWidget(small_label(kit::tr("query.structure.primary_key"), this));
    if (summary.entries.empty()) {
        row->addWidget(small_label(kit::tr("query.structure.none"), this));
    } else {
        for (std::size_t i = 0; i < summary.entries.size() && i < kPillsShown; ++i)
            row->addWidget(
                new kit::ThemedLabel(QString::fromStdString(summary.entries[i]), pill_look, this));
        if (summary.entries.size() > kPillsShown)
            row->addWidget(new kit::ThemedLabel(
                QStringLiteral("+%1").arg(summary.entries.size() - kPillsShown), pill_look, this));
    }
    // Set at every call, so an empty tooltip also clears the previous table's.
    setToolTip(summary.tooltip);
}

QStringList KeySummaryView::pill_texts() const {
    QStringList out;
    // Children are listed in the order they were created, which is the order they were added to
    // the row.
    for (const auto* pill : findChildren<kit::ThemedLabel*>(Qt::FindDirectChildrenOnly))
        out << pill->text();
    return out;
}

}  // namespace velmo::ui::content::structure
