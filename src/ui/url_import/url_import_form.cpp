/*
 * Parses the typed address on each change to update the summary and the button, and parses it
 * again on a click before handing it over by signal. Nothing parsed is stored: the input's text is
 * the sole source for both.
 */
#include "ui/url_import/url_import_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "connection_url/address_text.h"
#include "connection_url/parse_address.h"
#include "ui/kit/text.h"

namespace velmo::ui::url_import {
namespace {

using kit::q;

}  // namespace

UrlImportForm::UrlImportForm(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    input_ = new QLineEdit(this);
    input_->setObjectName("connection-url");
    input_->setPlaceholderText("postgresql://user@host:5432/database");
    column->addWidget(new QLabel(kit::tr("connection.connection_modal.url_label"), this));
    column->addWidget(input_);
    summary_ = new QLabel(this);
    summary_->setObjectName("url-summary");
    summary_->setWordWrap(true);
    column->addWidget(summary_);
    apply_ = new QPushButton(kit::tr("connection.url_import.fill_in_form"), this);
    apply_->setObjectName("url-apply");
    apply_->setEnabled(false);
    column->addWidget(apply_, 0, Qt::AlignLeft);
    column->addStretch();
    connect(input_, &QLineEdit::textChanged, this, &UrlImportForm::redraw);
    connect(apply_, &QPushButton::clicked, this, [this] {
        // An empty input is left alone here, without the focus move and error text that parsed()
        // would bring.
        if (input_->text().trimmed().isEmpty()) return;
        if (auto address = parsed()) emit address_chosen(*address);
    });
}

std::optional<connection_url::ParsedConnectionAddress> UrlImportForm::parsed() {
    auto address = connection_url::parse_connection_address(input_->text().trimmed().toStdString());
    if (address) return *address;
    input_->setFocus();
    summary_->setText(q(address.error()));
    return std::nullopt;
}

void UrlImportForm::set_text(const QString& text) {
    // A text that differs from the present one triggers redraw() through textChanged, just as
    // typing does.
    input_->setText(text);
}

void UrlImportForm::redraw(const QString& text) {
    auto address = connection_url::parse_connection_address(text.trimmed().toStdString());
    apply_->setEnabled(address.has_value());
    // An empty or blank input clears the summary instead of showing a parse error to someone who
    // has not typed yet.
    summary_->setText(address ? q(connection_url::address_summary(*address))
                              : (text.trimmed().isEmpty() ? QString() : q(address.error())));
}

}  // namespace velmo::ui::url_import
