#include "ui/content/editing/cell_editor_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "lib/i18n.h"
#include "ui/content/editing/edited_value.h"
#include "ui/content/grid/display.h"

namespace velmo::ui::content::editing {

namespace {

using lib::i18n::t;

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// "0a ff" or "0aff" (an optional 0x first) back to bytes; nothing when it is not hex.
std::optional<std::string> parse_hex(std::string_view text) {
    std::string digits;
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    for (const char c : text)
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') digits += c;
    if (digits.size() % 2 != 0) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = nibble(digits[i]), low = nibble(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

}  // namespace

CellEditorDialog::CellEditorDialog(const std::string& column_name, const CellValue& value,
                                   QWidget* parent)
    : QDialog(parent),
      editor_(new QPlainTextEdit(this)),
      counts_(new QLabel(this)),
      null_(new QPushButton(qtext(t("table.cell.set_null")), this)),
      stage_(new QPushButton(qtext(t("editing.cell.stage_changes")), this)),
      original_null_(value.is_null()),
      binary_(value.kind() == db::driver::CellKind::Bytes) {
    setWindowTitle(qtext(t("table.cell.edit_title")));
    setMinimumWidth(600);
    initial_text_ = binary_ ? grid::display::hex_text(value.payload()).substr(2) : editor_text(value);
    auto* layout = new QVBoxLayout(this);
    auto* header = new QLabel(qtext(column_name), this);
    header->setTextFormat(Qt::PlainText);
    layout->addWidget(header);
    editor_->setPlainText(qtext(initial_text_));
    if (original_null_) editor_->setPlaceholderText(QStringLiteral("NULL"));
    layout->addWidget(editor_, 1);
    layout->addWidget(counts_);
    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton(qtext(t("table.action.copy")), this);
    auto* cancel = new QPushButton(qtext(t("editing.cell.cancel")), this);
    buttons->addWidget(null_);
    buttons->addWidget(copy);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(stage_);
    stage_->setDefault(true);
    layout->addLayout(buttons);
    connect(editor_, &QPlainTextEdit::textChanged, this, &CellEditorDialog::update_counts);
    connect(copy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(editor_->toPlainText()); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(null_, &QPushButton::clicked, this, [this] {
        chosen_ = original_null_ ? std::nullopt : std::optional(CellValue::null());
        accept();
    });
    connect(stage_, &QPushButton::clicked, this, &CellEditorDialog::stage);
    update_counts();
}

void CellEditorDialog::update_counts() {
    const std::string text = editor_->toPlainText().toStdString();
    counts_->setText(qtext(t("editing.cell.counts", {{"chars", grid::display::char_count(text)},
                                                     {"bytes", text.size()}})));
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
        auto bytes = parse_hex(text);
        if (!bytes) {
            counts_->setText(qtext(t("editing.cell.invalid_hex")));
            return;
        }
        chosen_ = CellValue::from_bytes(std::string_view(*bytes));
    } else {
        chosen_ = CellValue::from_text(text);
    }
    accept();
}

}  // namespace velmo::ui::content::editing
