/*
 * Shows a start-value field above a live preview of the reset statement and hands the parsed
 * choice to a callback on confirmation. The preview and the confirm handler both read the text
 * through start_value(), so they agree on which input is unusable. The SQL built here is for
 * display only: the confirmed ResetSequence carries the sequence name and the optional value, not
 * the statement.
 */
#include "ui/object_ops/reset_sequence_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "db/sql/object_statements.h"
#include "ui/danger_dialog/danger_dialog.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

namespace velmo::ui::object_ops {

RestartForm::RestartForm(std::uint8_t dialect, std::string schema, std::string sequence,
                         QWidget* parent)
    : QWidget(parent),
      dialect_(dialect),
      schema_(std::move(schema)),
      sequence_(std::move(sequence)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(0.5));
    auto* label = new QLabel(kit::tr("shell.object_ops.restart_from_value"), this);
    label->setTextFormat(Qt::PlainText);
    column->addWidget(label);
    input_ = new QLineEdit(this);
    input_->setObjectName("reset-start-value");
    input_->setPlaceholderText(kit::tr("shell.object_ops.leave_blank_reset_start"));
    column->addWidget(input_);
    preview_ = new QLabel(this);
    preview_->setObjectName("reset-preview");
    preview_->setTextFormat(Qt::PlainText);
    preview_->setWordWrap(true);
    QFont small = preview_->font();
    small = kit::scaled_font(small, 0.875);
    preview_->setFont(small);
    column->addWidget(preview_);
    connect(input_, &QLineEdit::textChanged, this, [this] { render(); });
    // The theme's colours and radius are written into the style sheet as plain values, so a theme
    // change needs a new render. The direct call below fills the preview before the first edit.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { render(); });
    render();
}

StartValueInput RestartForm::start_value() const {
    return parse_start_value(kit::to_utf8(input_->text()));
}

void RestartForm::render() {
    const auto value = start_value();
    const bool invalid = std::holds_alternative<StartInvalid>(value);
    // A padded box with rounded corners; an unusable value shows in the danger colour.
    preview_->setStyleSheet(
        QStringLiteral("#reset-preview { background: %1; color: %2; border-radius: %3px; "
                       "padding: %4px %5px; }")
            .arg(kit::theme_css("muted.background"),
                 kit::theme_css(invalid ? "danger.background" : "foreground"),
                 QString::number(kit::Theme::global().radius()),
                 QString::number(kit::rem_px(0.375)), QString::number(kit::rem_px(0.5))));
    if (invalid) {
        preview_->setText(kit::tr("shell.object_ops.start_value_must_integer"));
        return;
    }
    // Blank input is neither StartInvalid nor StartValue, so `restart` stays empty and the
    // sequence goes back to its own START value; typing 100 gives a `restart` of 100.
    std::optional<std::int64_t> restart;
    if (const auto* v = std::get_if<StartValue>(&value)) restart = v->value;
    // The builder can refuse as well, and its error text then takes the statement's place in the
    // preview.
    const auto sql = db::sql::reset_sequence_statement(dialect_, schema_, sequence_, restart);
    preview_->setText(QString::fromStdString(sql ? sql->sql : sql.error().display()));
}

kit::Dialog* open_reset_sequence_dialog(QWidget* window, std::uint8_t dialect,
                                        const std::string& schema, const std::string& sequence,
                                        std::function<void(ResetSequence)> on_reset) {
    // Built without a parent because the content builder below places it in the dialog. The
    // confirm handler keeps this raw pointer, so the form must live as long as Reset can be
    // pressed.
    auto* form = new RestartForm(dialect, schema, sequence, nullptr);
    auto* dialog = danger_dialog::confirm(
        window, kit::tr("shell.object_ops.reset_sequence_dialog_title", {{"name", sequence}}),
        kit::tr("shell.object_ops.reset"),
        danger_dialog::ContentBuilder([form](kit::Dialog& d) { d.add_body(form); }),
        [form, sequence, on_reset = std::move(on_reset)](QWidget* target) {
            const auto value = form->start_value();
            if (std::holds_alternative<StartInvalid>(value)) {
                // Without a target there is nowhere to show the warning, yet the invalid value
                // still keeps the dialog open.
                if (target)
                    kit::push_notification(
                        target, kit::make_notification(
                                    kit::ToastKind::Warning,
                                    kit::tr("shell.object_ops.start_value_must_integer")));
                return false;  // stays open for a corrected value
            }
            std::optional<std::int64_t> restart;
            if (const auto* v = std::get_if<StartValue>(&value)) restart = v->value;
            on_reset(ResetSequence{sequence, restart});
            return true;
        });
    dialog->setObjectName("reset-sequence");
    form->input()->setFocus();
    return dialog;
}

}  // namespace velmo::ui::object_ops
