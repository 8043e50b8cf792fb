#include "ui/content/table_tab/bottom_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include "ui/content/table_tab/paging.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/clip_row.h"
#include "ui/kit/text.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::table_tab {

BottomBarParts build_bottom_bar(QWidget* parent, bool documents, std::int64_t limit) {
    BottomBarParts parts;
    // The bar fits itself to the tab, shedding labels and then cutting its right end: it never
    // widens the window.
    auto* strip = new kit::ClipRow(parent);
    parts.strip = strip;
    strip->setObjectName("table_tab_bottom_bar");
    QWidget* bottom = strip->content();
    auto* bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(6, 3, 6, 3);
    parts.previous = new kit::Button(kit::tr("table_tab.page.previous"), bottom);
    parts.previous->setObjectName("previous_page");
    parts.next = new kit::Button(kit::tr("table_tab.page.next"), bottom);
    parts.next->setObjectName("next_page");
    parts.range = new QLabel(bottom);
    parts.range->setObjectName("page_range");
    parts.limit = new QSpinBox(bottom);
    parts.limit->setObjectName("page_limit");
    parts.limit->setRange(static_cast<int>(kMinLimit), static_cast<int>(kMaxLimit));
    parts.limit->setValue(static_cast<int>(limit));
    parts.limit->setPrefix(kit::tr("table_tab.page.limit_prefix"));
    parts.count = new kit::Button(kit::tr("table.bottom.count_total"), bottom);
    parts.count->setObjectName("count_rows");
    parts.count->setToolTip(kit::tr("table.bottom.count_total"));
    parts.view_data = new kit::Button(kit::tr("table.bottom.view_data"), bottom);
    parts.view_data->setObjectName("btn-view-data");
    parts.view_json = new kit::Button(QStringLiteral("JSON"), bottom);
    parts.view_json->setObjectName("btn-view-json");
    parts.view_tree = new kit::Button(kit::tr("table.bottom.view_tree"), bottom);
    parts.view_tree->setObjectName("btn-view-tree");
    parts.view_indexes = new kit::Button(kit::tr("table.bottom.view_indexes"), bottom);
    parts.view_indexes->setObjectName("btn-view-indexes");
    parts.view_validation = new kit::Button(kit::tr("table.bottom.view_validation"), bottom);
    parts.view_validation->setObjectName("btn-view-validation");
    parts.view_structure = new kit::Button(kit::tr("query.structure.view_structure"), bottom);
    parts.view_structure->setObjectName("btn-view-structure");
    for (auto* button : {parts.view_data, parts.view_json, parts.view_tree, parts.view_indexes,
                         parts.view_validation, parts.view_structure})
        button->setCheckable(true);
    for (auto* button :
         {parts.view_json, parts.view_tree, parts.view_indexes, parts.view_validation})
        button->setVisible(documents);
    parts.view_structure->setVisible(!documents);
    parts.view_data->setChecked(true);
    parts.add_row = new kit::Button(kit::tr("table.bottom.row_label"), bottom);
    parts.add_row->setObjectName("add_row");
    parts.add_row->setToolTip(kit::tr("table.bottom.add_row") + " (" +
                              shortcuts::keystroke_label("secondary-i") + ")");
    parts.add_row->setEnabled(false);
    parts.export_button = new kit::Button(QString(), bottom);
    parts.export_button->setObjectName("export_table");
    parts.export_button->set_icon_path(QStringLiteral("icons/download.svg"));
    parts.export_button->setToolTip(kit::tr("table.bottom.export"));
    parts.columns = new kit::Button(kit::tr("table.bottom.columns"), bottom);
    parts.columns->setObjectName("columns_menu");
    parts.columns->set_icon_path(QStringLiteral("icons/columns-3.svg"));
    parts.elapsed = new QLabel(bottom);
    parts.elapsed->setObjectName("load_time");
    parts.filters = new kit::Button(kit::tr("table_tab.filter.toggle"), bottom);
    parts.filters->setObjectName("toggle_filter");
    parts.filters->set_icon_path(QStringLiteral("icons/search.svg"));
    parts.filters->setCheckable(true);
    parts.filters->setToolTip(
        kit::tr("table_tab.filter.toggle_tip",
                {{"key", kit::to_utf8(shortcuts::shortcut_label("data.toggle_filter"))}}));
    parts.read_only = new kit::ElidedLabel(QString(), bottom);
    parts.read_only->setObjectName("read_only_reason");
    // The notice gives way before the bar's fields do: it shrinks and ends in an ellipsis.
    parts.read_only->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    parts.read_only->hide();
    parts.summary = new QLabel(bottom);
    parts.summary->setObjectName("selection_summary");
    // The middle of the bar clips a long summary rather than widen the window.
    parts.summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    parts.summary->setMinimumWidth(0);
    bar->addWidget(parts.view_data);
    bar->addWidget(parts.view_json);
    bar->addWidget(parts.view_tree);
    bar->addWidget(parts.view_indexes);
    bar->addWidget(parts.view_validation);
    bar->addWidget(parts.view_structure);
    bar->addWidget(parts.add_row);
    // The middle of the bar gives way first: what does not fit there is cut, while the buttons
    // and fields at both ends stay whole.
    auto* middle = new kit::ClipRow(bottom);
    middle->setObjectName("table_tab_bottom_middle");
    auto* status = new QHBoxLayout(middle->content());
    status->setContentsMargins(0, 0, 0, 0);
    status->addWidget(parts.range);
    status->addWidget(parts.count);
    status->addWidget(parts.elapsed);
    status->addWidget(parts.read_only);
    status->addWidget(parts.summary, 1);
    bar->addWidget(middle, 1);
    bar->addWidget(parts.export_button);
    bar->addWidget(parts.filters);
    bar->addWidget(parts.columns);
    bar->addWidget(parts.previous);
    bar->addWidget(parts.next);
    bar->addWidget(parts.limit);
    return parts;
}

}  // namespace velmo::ui::content::table_tab
