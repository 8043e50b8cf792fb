/*
 * Stacks two notices that show and hide independently: a structure failure with a Retry button,
 * and a plain error line. Both start hidden, and the owner decides when each one appears or goes.
 */
#include "ui/content/table_tab/table_notices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/kit/button.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::table_tab {

TableNotices::TableNotices(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Message and button share one box, so a single show or hide covers both and a hidden notice
    // takes no room.
    structure_box_ = new QWidget(this);
    auto* structure_line = new QHBoxLayout(structure_box_);
    structure_error_ = new QLabel(structure_box_);
    structure_error_->setObjectName("structure_error");
    structure_error_->setWordWrap(true);
    auto* retry = new kit::Button(kit::tr("table_tab.structure.retry"), structure_box_);
    retry->setObjectName("retry_structure");
    structure_line->addWidget(structure_error_, 1);
    structure_line->addWidget(retry);
    structure_box_->hide();
    layout->addWidget(structure_box_);

    error_ = new QLabel(this);
    error_->setObjectName("page_error");
    error_->setWordWrap(true);
    error_->setContentsMargins(8, 4, 8, 4);
    kit::use_text_color(error_, "danger.background");
    error_->hide();
    layout->addWidget(error_);

    // Retry only asks; the failure stays on screen until hide_structure_failure is called.
    connect(retry, &QPushButton::clicked, this, &TableNotices::retry_requested);
}

void TableNotices::show_structure_failure(const QString& text) {
    structure_error_->setText(text);
    structure_box_->show();
}

void TableNotices::hide_structure_failure() {
    structure_box_->hide();
}

void TableNotices::show_error(const QString& text) {
    // A new error replaces the one shown before; errors don't pile up.
    error_->setText(text);
    error_->show();
}

void TableNotices::hide_error() {
    error_->hide();
}

}  // namespace velmo::ui::content::table_tab
