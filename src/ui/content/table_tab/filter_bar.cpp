#include "ui/content/table_tab/filter_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "lib/white_space.h"
#include "ui/kit/button.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::table_tab {

using db::driver::FilterOperator;

FilterBar::FilterBar(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 4, 6, 4);
    outer->setSpacing(4);
    rows_layout_ = new QVBoxLayout;
    rows_layout_->setSpacing(4);
    outer->addLayout(rows_layout_);

    auto* raw_row = new QHBoxLayout;
    raw_label_ = new QLabel(kit::tr("table_tab.filter.where"), this);
    raw_label_->setObjectName("raw_label");
    raw_row->addWidget(raw_label_);
    raw_ = new QLineEdit(this);
    raw_->setObjectName("raw_where");
    raw_->setPlaceholderText(kit::tr("table_tab.filter.where_placeholder"));
    raw_row->addWidget(raw_, 1);
    auto* add = new kit::Button(kit::tr("table_tab.filter.add"), this);
    add->setObjectName("add_condition");
    auto* apply = new kit::Button(kit::tr("table_tab.filter.apply"), this);
    apply->setObjectName("apply_filter");
    auto* clear = new kit::Button(kit::tr("table_tab.filter.clear"), this);
    clear->setObjectName("clear_filter");
    auto* preview = new kit::Button(kit::tr("table_tab.filter.sql"), this);
    preview->setObjectName("preview_filter");
    preview->setToolTip(kit::tr("table_tab.filter.sql_tip"));
    raw_row->addWidget(add);
    raw_row->addWidget(preview);
    raw_row->addWidget(apply);
    raw_row->addWidget(clear);
    outer->addLayout(raw_row);
    error_ = new QLabel(this);
    error_->setObjectName("filter_error");
    error_->setWordWrap(true);
    kit::use_text_color(error_, "danger.background");
    error_->hide();
    outer->addWidget(error_);

    connect(raw_, &QLineEdit::returnPressed, this, &FilterBar::apply_requested);
    connect(add, &QPushButton::clicked, this, [this] { add_condition(); });
    connect(apply, &QPushButton::clicked, this, &FilterBar::apply_requested);
    connect(preview, &QPushButton::clicked, this, &FilterBar::preview_requested);
    connect(clear, &QPushButton::clicked, this, [this] {
        clear_rows();
        raw_->clear();
        set_error({});
        emit clear_requested();
    });
}

void FilterBar::set_document_mode(bool documents) {
    document_mode_ = documents;
    raw_label_->setText(
        kit::tr(documents ? "table.filter.query_document" : "table_tab.filter.where"));
    raw_->setPlaceholderText(kit::tr(documents ? "table_tab.filter.document_placeholder"
                                               : "table_tab.filter.where_placeholder"));
    // A query document is code: it reads best in the fixed-width font.
    QFont font = raw_->font();
    font.setFamily(documents ? QFontDatabase::systemFont(QFontDatabase::FixedFont).family()
                             : QString());
    raw_->setFont(documents ? font : QFont());
}

void FilterBar::set_columns(std::vector<std::string> columns) {
    columns_ = std::move(columns);
    for (const auto& row : rows_) {
        const QString kept = row.column->currentText();
        row.column->clear();
        for (const auto& c : columns_) row.column->addItem(QString::fromStdString(c));
        row.column->setCurrentText(kept);
    }
}

void FilterBar::add_condition(const std::string& column) {
    auto* box = new QWidget(this);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    Row row{box,
            new QCheckBox(box),
            new QComboBox(box),
            new QComboBox(box),
            new QLineEdit(box),
            new QLineEdit(box)};
    row.enabled->setObjectName("filter-enabled");
    row.enabled->setChecked(true);
    row.enabled->setToolTip(kit::tr("table.filter.toggle"));
    for (const auto& c : columns_) row.column->addItem(QString::fromStdString(c));
    if (!column.empty()) {
        // A row set before the table's columns arrive keeps its column.
        const QString name = QString::fromStdString(column);
        if (row.column->findText(name) < 0) row.column->addItem(name);
        row.column->setCurrentText(name);
    }
    for (const auto op : row_operators()) {
        row.op->addItem(QString::fromStdString(operator_label(op)), static_cast<int>(op));
    }
    row.value->setPlaceholderText(kit::tr("table_tab.filter.value"));
    row.second->setPlaceholderText(kit::tr("table_tab.filter.value"));
    auto* remove = new kit::Button(QStringLiteral("×"), box);
    line->addWidget(row.enabled);
    line->addWidget(row.column);
    line->addWidget(row.op);
    line->addWidget(row.value, 1);
    line->addWidget(row.second, 1);
    line->addWidget(remove);
    rows_layout_->addWidget(box);
    rows_.push_back(row);
    update_row(row);
    connect(row.op, &QComboBox::currentIndexChanged, this, [this, box] {
        const auto found = std::ranges::find(rows_, box, &Row::box);
        if (found != rows_.end()) update_row(*found);
    });
    connect(row.value, &QLineEdit::returnPressed, this, &FilterBar::apply_requested);
    connect(row.second, &QLineEdit::returnPressed, this, &FilterBar::apply_requested);
    connect(remove, &QPushButton::clicked, this, [this, box] { remove_row(box); });
    row.value->setFocus(Qt::OtherFocusReason);
}

void FilterBar::update_row(const Row& row) {
    const auto arity = value_arity(static_cast<FilterOperator>(row.op->currentData().toInt()));
    row.value->setVisible(arity != ValueArity::None);
    row.second->setVisible(arity == ValueArity::Two);
    row.value->setPlaceholderText(arity == ValueArity::List ? kit::tr("table_tab.filter.list")
                                                            : kit::tr("table_tab.filter.value"));
}

void FilterBar::clear_rows() {
    while (!rows_.empty()) remove_row(rows_.back().box);
}

void FilterBar::set_draft(const FilterDraft& draft) {
    clear_rows();
    for (const auto& filter : draft.rows) {
        add_condition(filter.column);
        const Row& row = rows_.back();
        row.op->setCurrentIndex(row.op->findData(static_cast<int>(filter.op)));
        row.value->setText(QString::fromStdString(filter.value));
        row.second->setText(QString::fromStdString(filter.second_value));
        row.enabled->setChecked(filter.enabled);
        update_row(row);
    }
    raw_->setText(QString::fromStdString(draft.raw_where));
    set_error({});
}

void FilterBar::focus_first_value() {
    if (rows_.empty()) add_condition();
    rows_.front().value->setFocus(Qt::OtherFocusReason);
}

void FilterBar::remove_row(QWidget* box) {
    const auto found = std::ranges::find(rows_, box, &Row::box);
    if (found == rows_.end()) return;
    rows_.erase(found);
    box->deleteLater();
}

FilterDraft FilterBar::draft() const {
    FilterDraft draft;
    for (const auto& row : rows_) {
        draft.rows.push_back({row.column->currentText().toStdString(),
                              static_cast<FilterOperator>(row.op->currentData().toInt()),
                              row.value->text().toStdString(), row.second->text().toStdString(),
                              row.enabled->isChecked()});
    }
    draft.raw_where = raw_->text().toStdString();
    return draft;
}

void FilterBar::disable_matching(const FilterRow& applied) {
    for (const auto& row : rows_) {
        if (!row.enabled->isChecked()) continue;
        const FilterRow shown{row.column->currentText().toStdString(),
                              static_cast<FilterOperator>(row.op->currentData().toInt()),
                              row.value->text().toStdString(), row.second->text().toStdString(),
                              true};
        if (shown == applied) {
            row.enabled->setChecked(false);
            return;
        }
    }
}

void FilterBar::disable_matching_raw(const std::string& raw) {
    if (lib::trim_white_space(raw_->text().toStdString()) == lib::trim_white_space(raw))
        raw_->clear();
}

void FilterBar::set_error(const QString& error) {
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
}

}  // namespace velmo::ui::content::table_tab
