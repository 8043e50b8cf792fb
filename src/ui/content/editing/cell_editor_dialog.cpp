#include "ui/content/editing/cell_editor_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "lib/ascii_case.h"
#include "lib/i18n.h"
#include "transfer/cell_text.h"
#include "transfer/display.h"
#include "ui/content/editing/copy_cell_text.h"
#include "ui/content/editing/edited_value.h"
#include "ui/content/grid/value_view.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

namespace velmo::ui::content::editing {

namespace {

using lib::i18n::t;

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

CellEditorDialog::CellEditorDialog(const std::string& column_name, const CellValue& value,
                                   QWidget* parent)
    : QDialog(parent),
      editor_(new QPlainTextEdit(this)),
      counts_(new QLabel(this)),
      message_(new QLabel(this)),
      null_(new QPushButton(qtext(t("table.cell.set_null")), this)),
      format_(new QPushButton(qtext(t("table.cell.format_json")), this)),
      copy_(new QPushButton(qtext(t("table.action.copy")), this)),
      stage_(new QPushButton(qtext(t("editing.cell.stage_changes")), this)),
      original_null_(value.is_null()),
      binary_(value.kind() == db::driver::CellKind::Bytes) {
    setWindowTitle(qtext(t("table.cell.edit_title")));
    setMinimumWidth(600);
    initial_text_ = binary_ ? transfer::display::hex_text(value.payload()) : editor_text(value);
    if (binary_) {
        for (std::size_t i = 2; i < initial_text_.size(); ++i)
            initial_text_[i] = lib::ascii_upper(initial_text_[i]);
    }
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* name = new QLabel(qtext(column_name), this);
    name->setTextFormat(Qt::PlainText);
    header->addWidget(name);
    if (original_null_) {
        auto* badge = new QLabel(qtext(t("table.cell.original_null")), this);
        badge->setObjectName("original-null-badge");
        header->addWidget(badge);
    }
    header->addStretch(1);
    header->addWidget(counts_);
    layout->addLayout(header);
    editor_->setPlainText(qtext(initial_text_));
    if (original_null_) editor_->setPlaceholderText(QStringLiteral("NULL"));
    editor_->setMinimumHeight(280);
    layout->addWidget(editor_, 1);
    message_->setObjectName("cell-editor-message");
    message_->setMinimumHeight(20);
    message_->setWordWrap(true);
    layout->addWidget(message_);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(qtext(t("editing.cell.cancel")), this);
    null_->setObjectName("modal-set-null-btn");
    format_->setObjectName("modal-format-json-btn");
    copy_->setObjectName("modal-copy-btn");
    cancel->setObjectName("modal-cancel-btn");
    stage_->setObjectName("modal-save-btn");
    buttons->addWidget(null_);
    buttons->addStretch(1);
    buttons->addWidget(format_);
    buttons->addWidget(copy_);
    buttons->addWidget(cancel);
    buttons->addWidget(stage_);
    stage_->setDefault(true);
    layout->addLayout(buttons);
    connect(editor_, &QPlainTextEdit::textChanged, this, &CellEditorDialog::update_counts);
    connect(copy_, &QPushButton::clicked, this,
            [this] { copy_cell_text(editor_->toPlainText(), this); });
    connect(format_, &QPushButton::clicked, this, &CellEditorDialog::format_json);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(null_, &QPushButton::clicked, this, [this] {
        chosen_ = original_null_ ? std::nullopt : std::optional(CellValue::null());
        accept();
    });
    connect(stage_, &QPushButton::clicked, this, &CellEditorDialog::stage);
    connect(&kit::Theme::global(), &kit::Theme::changed, this, &CellEditorDialog::update_counts);
    update_counts();
}

void CellEditorDialog::update_counts() {
    const std::string text = editor_->toPlainText().toStdString();
    format_->setVisible(!binary_ && transfer::looks_like_json(text));
    if (!binary_) {
        counts_->setText(qtext(transfer::counts_text(text)));
        message_->clear();
        stage_->setEnabled(true);
        return;
    }
    // Binary cells: the decoded length, or why the text is no hex, as the user types.
    const auto bytes = transfer::parse_hex(text);
    stage_->setEnabled(bytes.has_value());
    if (bytes) {
        counts_->setText(qtext(t("table.cell.stats_bytes", {{"bytes", bytes->size()}})));
        message_->setText(qtext(t("table.binary.format_hint")));
        message_->setStyleSheet(QString());
    } else {
        counts_->clear();
        message_->setText(qtext(transfer::hex_error_text(bytes.error())));
        message_->setStyleSheet(
            QStringLiteral("color: %1;").arg(kit::css_color(kit::Theme::global().color("danger"))));
    }
}

void CellEditorDialog::format_json() {
    const auto formatted = grid::value_view::parse_value(editor_->toPlainText().toStdString());
    if (!formatted) {
        kit::push_notification(
            this, kit::make_notification(kit::ToastKind::Warning, t("table.cell.not_json")));
        return;
    }
    editor_->setPlainText(qtext(*formatted));
}

void CellEditorDialog::stage() {
    const std::string text = editor_->toPlainText().toStdString();
    // Unchanged text is no change: a NULL cell stays NULL, a number keeps its value.
    if (text == initial_text_) {
        chosen_.reset();
        accept();
        return;
    }
    if (binary_) {
        auto bytes = transfer::parse_hex(text);
        if (!bytes) return;
        chosen_ = CellValue::from_bytes(std::string_view(*bytes));
    } else {
        chosen_ = CellValue::from_text(text);
    }
    accept();
}

}  // namespace velmo::ui::content::editing
