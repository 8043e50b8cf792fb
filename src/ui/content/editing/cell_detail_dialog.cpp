#include "ui/content/editing/cell_detail_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "lib/i18n.h"
#include "transfer/cell_text.h"
#include "ui/content/editing/copy_cell_text.h"
#include "ui/content/grid/value_view.h"

namespace velmo::ui::content::editing {

using lib::i18n::t;

CellDetailDialog::CellDetailDialog(const std::string& column_name, std::string full_text,
                                   QWidget* parent)
    : QDialog(parent),
      full_text_(std::move(full_text)),
      editor_(new QPlainTextEdit(this)),
      counts_(new QLabel(this)),
      copy_(new QPushButton(QString::fromStdString(t("table.action.copy")), this)) {
    setWindowTitle(QString::fromStdString(t("query.query_tab.cell_details_readonly")));
    setMinimumWidth(600);
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* name = new QLabel(QString::fromStdString(column_name), this);
    name->setTextFormat(Qt::PlainText);
    header->addWidget(name);
    header->addStretch(1);
    counts_->setText(QString::fromStdString(transfer::counts_text(full_text_)));
    header->addWidget(counts_);
    layout->addLayout(header);
    const auto readable = grid::value_view::parse_value(full_text_);
    editor_->setPlainText(QString::fromStdString(readable.value_or(full_text_)));
    editor_->setReadOnly(true);
    editor_->setMinimumHeight(280);
    layout->addWidget(editor_, 1);
    auto* buttons = new QHBoxLayout;
    auto* close = new QPushButton(QString::fromStdString(t("common.close")), this);
    copy_->setObjectName("copy-full-text-btn");
    close->setObjectName("close-detail-modal-btn");
    buttons->addWidget(copy_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(copy_, &QPushButton::clicked, this,
            [this] { copy_cell_text(QString::fromStdString(full_text_), this); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace velmo::ui::content::editing
