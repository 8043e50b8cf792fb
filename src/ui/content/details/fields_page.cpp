/*
 * Lays one card per field in a column, above a label for an empty search result. show_row first
 * makes the cards that are missing, then walks all the kept ones: a card whose field exists and
 * matches the search is filled and shown, the others are hidden. Cards are added but not removed,
 * so a card's index is the position of the field it shows.
 */
#include "ui/content/details/fields_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/content/details/field_row.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"

namespace velmo::ui::content::details {

FieldsPage::FieldsPage(DetailsPanel* panel, QWidget* parent) : QWidget(parent), panel_(panel) {
    auto* fields_column = new QVBoxLayout(this);
    fields_column->setContentsMargins(0, 0, 0, 0);
    fields_layout_ = new QVBoxLayout;
    fields_layout_->setSpacing(kit::rem_px(0.375));
    fields_column->addLayout(fields_layout_);
    no_match_ = new QLabel(kit::tr("shell.details.no_matching_fields"), this);
    no_match_->setObjectName("details-no-match");
    no_match_->setProperty("role", "centered");
    no_match_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    fields_column->addWidget(no_match_);
    fields_column->addStretch(1);
}

void FieldsPage::ensure_rows(std::size_t count) {
    while (rows_.size() < count) {
        // The size before the push is the new card's column, so cards must be made in order.
        auto* row = new FieldRow(panel_, rows_.size(), this);
        row->hide();
        fields_layout_->addWidget(row);
        rows_.push_back(row);
    }
}

void FieldsPage::show_row(const table_tab::RowDetail& row, const std::string& query,
                          const std::function<FieldValueMode(const RowDetailField&)>& mode,
                          const std::function<FieldEditor*(std::size_t)>& editor,
                          const std::set<std::size_t>& expanded) {
    ensure_rows(row.fields.size());
    bool any = false;
    for (std::size_t k = 0; k < rows_.size(); ++k) {
        FieldRow* card = rows_[k];
        // The bound is tested first: with 12 cards kept and a row of 8 fields, cards 8 to 11 hide
        // without reading past the fields.
        if (k >= row.fields.size() || !field_matches(row.fields[k].name, query)) {
            card->hide();
            continue;
        }
        const auto& field = row.fields[k];
        card->apply(row, field, mode(field), editor(field.column), expanded.contains(field.column));
        card->show();
        any = true;
    }
    no_match_->setVisible(!any);
}

void FieldsPage::retranslate() {
    no_match_->setText(kit::tr("shell.details.no_matching_fields"));
}

}  // namespace velmo::ui::content::details
