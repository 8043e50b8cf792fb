/*
 * Runs the editing of one cell value as text. The constructor turns the value into `initial_text_`
 * by its kind (hex for bytes, indented shell text for MongoDB documents), and each change of the
 * text goes through `update_counts`, which refreshes the counts, the message and the buttons.
 * Stage Changes calls `stage`, which turns the text back into a value of the fitting kind in
 * `chosen_`; Set to NULL fills `chosen_` by itself. The opener reads the result from there.
 */
#include "ui/content/editing/cell_editor_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "db/mongo/shell/text_writer.h"
#include "db/mongo/shell/value_reader.h"
#include "lib/ascii_case.h"
#include "lib/i18n.h"
#include "transfer/cell_text.h"
#include "transfer/display.h"
#include "ui/content/editing/cell_dialog_parts.h"
#include "ui/content/editing/copy_cell_text.h"
#include "ui/content/editing/edited_value.h"
#include "ui/content/grid/value_view.h"
#include "ui/kit/button.h"
#include "ui/kit/lazy_text_editor.h"
#include "ui/kit/plain_text_edit.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

namespace velmo::ui::content::editing {

namespace {

using lib::i18n::t;

using kit::q;

}  // namespace

// Parses the text and writes it again from the raw BSON, so the layout the user typed is replaced.
// A scalar such as 42 parses but gives nothing, as there is no structure to indent.
std::optional<std::string> format_document(std::string_view text) {
    const auto value = db::mongo::shell::parse_value(text);
    if (!value || (value->type() != BSON_TYPE_DOCUMENT && value->type() != BSON_TYPE_ARRAY))
        return std::nullopt;
    std::string out;
    db::mongo::shell::write_pretty(out, value->raw(), true, 0);
    return out;
}

CellEditorDialog::CellEditorDialog(const std::string& column_name, const CellValue& value,
                                   QWidget* parent, const char* title_key)
    : kit::Dialog(parent),
      editor_(new kit::PlainTextEdit(this)),
      counts_(new QLabel(this)),
      message_(new QLabel(this)),
      null_(new kit::Button(kit::ButtonStyle::Secondary, q(t("table.cell.set_null")), this)),
      format_(new kit::Button(kit::ButtonStyle::Secondary, q(t("table.cell.format_json")), this)),
      copy_(new kit::Button(kit::ButtonStyle::Secondary, q(t("table.action.copy")), this)),
      original_null_(value.is_null()),
      binary_(value.kind() == db::driver::CellKind::Bytes),
      document_(value.kind() == db::driver::CellKind::Bson) {
    set_title(q(t(title_key)));
    setMinimumWidth(kCellDialogWidth);
    setMaximumWidth(kCellDialogWidth);
    initial_text_ = binary_ ? transfer::display::hex_text(value.payload()) : editor_text(value);
    if (binary_) {
        // Raises the hex digits to upper case but starts at index 2, leaving the first two
        // characters as they came: "0xab1f" becomes "0xAB1F". A text of two characters or fewer is
        // left alone.
        for (std::size_t i = 2; i < initial_text_.size(); ++i)
            initial_text_[i] = lib::ascii_upper(initial_text_[i]);
    }
    // The indented form becomes the initial text itself, since `stage` compares the editor with it
    // to tell whether a document was changed. A value that does not format keeps its plain text.
    if (document_)
        if (auto pretty = format_document(initial_text_)) initial_text_ = std::move(*pretty);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kit::rem_px(0.75));
    QLabel* badge = nullptr;
    if (original_null_) {
        badge = new QLabel(q(t("table.cell.original_null")), body);
        badge->setObjectName("original-null-badge");
    }
    layout->addWidget(cell_dialog_header(q(column_name), badge, counts_, body));
    kit::set_plain_editor_text(*editor_, q(initial_text_));
    kit::type_line_feeds(*editor_);
    // An empty editor over a NULL cell shows NULL as a placeholder, which is not part of the text
    // and so is neither counted nor staged.
    if (original_null_) editor_->setPlaceholderText(QStringLiteral("NULL"));
    layout->addWidget(cell_editor_box(editor_, body));
    message_->setObjectName("cell-editor-message");
    // A minimum height reserves the message's place, so a short message coming or going does not
    // shift the layout.
    message_->setMinimumHeight(20);
    message_->setWordWrap(true);
    layout->addWidget(message_);
    add_body(body);

    // The footer: Set to NULL at the start; Format JSON, Copy, Cancel and Stage Changes at the end.
    null_->setObjectName("modal-set-null-btn");
    set_footer_start(null_);
    auto* tools = new QWidget(this);
    auto* tools_row = new QHBoxLayout(tools);
    tools_row->setContentsMargins(0, 0, 0, 0);
    tools_row->setSpacing(kit::rem_px(0.5));
    format_->setObjectName("modal-format-json-btn");
    copy_->setObjectName("modal-copy-btn");
    copy_->set_icon_path(QStringLiteral("icons/copy.svg"));
    tools_row->addWidget(format_);
    tools_row->addWidget(copy_);
    add_cancel_hint(tools);
    set_cancel_text(q(t("common.cancel")));
    cancel_button()->setObjectName("modal-cancel-btn");
    set_confirm_text(q(t("table.cell.stage_changes")));
    confirm_button()->setObjectName("modal-save-btn");
    set_confirm_handler([this] { return stage(); });

    // Connected after the initial text is set; the direct call at the end of the constructor does
    // the first update, once all the buttons exist.
    connect(editor_, &QPlainTextEdit::textChanged, this, &CellEditorDialog::update_counts);
    // Copies what the editor holds at the click, edits included, not the value the dialog opened
    // with.
    connect(copy_, &QPushButton::clicked, this,
            [this] { copy_cell_text(kit::plain_editor_text(*editor_), this); });
    connect(format_, &QPushButton::clicked, this, &CellEditorDialog::format_json);
    connect(null_, &QPushButton::clicked, this, [this] {
        // On a cell that is NULL already this is no change, so nothing is chosen. Closing goes
        // through `cancel()` because `stage` would overwrite the choice with the editor's text.
        chosen_ = original_null_ ? std::nullopt : std::optional(CellValue::null());
        cancel();
    });
    // The message's colour is written into its style sheet as a fixed value, so it has to be set
    // again for a new theme.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, &CellEditorDialog::update_counts);
    update_counts();
    // The keys typed after the double click that opened the dialog belong to the value.
    editor_->setFocus();
}

// Binary cells can hold text that is no valid hex, so for them the confirm button follows the
// parse result; for other kinds it stays enabled and the message line stays empty.
void CellEditorDialog::update_counts() {
    const std::string text = kit::plain_editor_text(*editor_).toStdString();
    // Visibility follows the text as it is typed: the format button comes and goes as the text
    // starts or stops looking like JSON, and never shows for bytes.
    format_->setVisible(!binary_ && transfer::looks_like_json(text));
    if (!binary_) {
        counts_->setText(q(transfer::counts_text(text)));
        message_->clear();
        confirm_button()->setEnabled(true);
        return;
    }
    // Binary cells: the decoded length, or why the text is no hex, as the user types.
    const auto bytes = transfer::parse_hex(text);
    confirm_button()->setEnabled(bytes.has_value());
    if (bytes) {
        counts_->setText(q(t("table.cell.stats_bytes", {{"bytes", bytes->size()}})));
        message_->setText(q(t("table.binary.format_hint")));
        message_->setStyleSheet(
            QStringLiteral("color: %1;")
                .arg(kit::css_color(kit::Theme::global().color("muted.foreground"))));
    } else {
        // There is no length to give for text that does not decode, so the old count goes rather
        // than standing beside the error.
        counts_->clear();
        message_->setText(q(transfer::hex_error_text(bytes.error())));
        message_->setStyleSheet(
            QStringLiteral("color: %1;")
                .arg(kit::css_color(kit::Theme::global().color("danger.background"))));
    }
}

void CellEditorDialog::format_json() {
    const std::string text = kit::plain_editor_text(*editor_).toStdString();
    // Documents are read as shell syntax, other values by the grid's JSON reader. Either gives
    // nothing when it cannot lay the text out, and then the editor keeps its text and a warning is
    // shown.
    const auto formatted = document_ ? format_document(text) : grid::value_view::parse_value(text);
    if (!formatted) {
        kit::push_notification(
            this, kit::make_notification(kit::ToastKind::Warning, t("table.cell.not_json")));
        return;
    }
    kit::set_plain_editor_text(*editor_, q(*formatted));
}

// Returns whether the text could be turned into a value. On false `chosen_` stays as it was.
bool CellEditorDialog::stage() {
    const std::string text = kit::plain_editor_text(*editor_).toStdString();
    // A document left as it opened is no change: its shell text is not the stored form. Any
    // other text is handed back as it stands, so an empty editor gives an empty text, not NULL.
    if (document_ && text == initial_text_) {
        // Cleared explicitly so that `chosen()` reports no change.
        chosen_.reset();
        return true;
    }
    if (binary_) {
        // Parsed again from the current text, since `update_counts` keeps no bytes; bad hex is
        // refused here even if the button was enabled.
        auto bytes = transfer::parse_hex(text);
        if (!bytes) return false;
        chosen_ = CellValue::from_bytes(std::string_view(*bytes));
    } else {
        // Handed on as text whatever the cell's kind was, so a number typed here is not converted
        // in this dialog.
        chosen_ = CellValue::from_text(text);
    }
    return true;
}

}  // namespace velmo::ui::content::editing
