/*
 * Opens a form with a row for each query parameter and passes the entered values to on_run. The
 * row key filters, the confirm handler and the closed handler share one FormState. Confirming
 * reads the inputs into entered, and closing hands that on, so a form closed without confirming
 * runs nothing.
 */
#include "ui/content/query_tab/param_form.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <utility>

#include "ui/kit/dialog.h"
#include "ui/kit/key_hint.h"
#include "ui/kit/text.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::query_tab {

namespace {

// 384 pixels, applied only when there are more than kParamRowsUnscrolled prompts.
constexpr int kListCapPx = 24 * 16;

// The widgets belong to the form's widget tree, so these pointers are good only while the form
// exists.
struct Row {
    std::string key;
    QLineEdit* input = nullptr;
    QPushButton* null_toggle = nullptr;
};

// Kept alive by the handlers that hold it. It points back at the dialog through a QPointer, which
// turns null if the dialog is deleted first.
struct FormState {
    std::vector<Row> rows;
    ParamsEntered on_run;
    QPointer<kit::Dialog> dialog;
    // Filled by confirming and emptied at close; nothing here at close means the form was
    // cancelled.
    std::optional<db::sql_params::ParamValues> entered;

    // Goes through the dialog's confirm instead of calling on_run, so the confirm handler collects
    // the values and the run still waits for the close.
    void submit() {
        if (dialog) dialog->confirm();
    }
    // Every row's value exactly as typed, or none where NULL is on.
    db::sql_params::ParamValues values() const {
        db::sql_params::ParamValues values;
        for (const auto& row : rows) {
            // NULL wins over text left in the input. An empty input with NULL off gives an empty
            // string, not NULL. Should two rows share a key, the later one's value stands.
            if (row.null_toggle->isChecked()) {
                values[row.key] = std::nullopt;
            } else {
                values[row.key] = kit::to_utf8(row.input->text());
            }
        }
        return values;
    }
};

// Enter walks down the rows and runs from the last; Ctrl+Enter runs from any row.
class RowKeys : public QObject {
  public:
    RowKeys(std::shared_ptr<FormState> state, std::size_t index, QObject* parent)
        : QObject(parent), state_(std::move(state)), index_(index) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return and the keypad's Enter count alike; any other key goes on to the input.
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // The rows are looked up at the key press, when the list is complete. With three rows, a
        // plain Enter in row 1 moves to row 2, the last, and Enter there fails this test and
        // submits.
        if (!(key->modifiers() & Qt::ControlModifier) && index_ + 1 < state_->rows.size()) {
            auto& next = state_->rows[index_ + 1];
            next.input->setFocus(Qt::TabFocusReason);
            // The key is used up here, or it would travel on to the dialog and could press its
            // default button.
            return true;
        }
        state_->submit();
        return true;
    }

  private:
    // Holding the state from each filter keeps it alive as long as any input is.
    std::shared_ptr<FormState> state_;
    std::size_t index_;
};

QWidget* key_hints(QWidget* parent) {
    auto* hints = new QWidget(parent);
    auto* row = new QHBoxLayout(hints);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Turns a keystroke name into the text shown to the user, then adds its label and a gap.
    auto add = [&](const std::string& keystroke, const QString& text) {
        row->addWidget(
            kit::kbd_hint(QString::fromStdString(shortcuts::display_keystroke(keystroke)), hints));
        row->addWidget(new QLabel(text, hints));
        row->addSpacing(8);
    };
    row->addWidget(kit::kbd_hint(QStringLiteral("Esc"), hints));
    row->addWidget(new QLabel(kit::tr("common.cancel"), hints));
    row->addSpacing(8);
    add("secondary-enter", kit::tr("query.params.run"));
    row->addStretch(1);
    return hints;
}

}  // namespace

kit::Dialog* open_param_form(QWidget* owner, std::vector<db::sql_params::ParamPrompt> prompts,
                             const db::sql_params::ParamValues& last, ParamsEntered on_run) {
    // The dialog's parent is the owner's whole window; with no owner it has no parent.
    auto* dialog = new kit::Dialog(owner ? owner->window() : nullptr);
    dialog->setObjectName("query-params-form");
    dialog->set_title(kit::tr("query.params.enter_params"));
    dialog->set_description(
        kit::tr("query.params.params_binding_hint", {{"p0", std::to_string(prompts.size())}}));
    dialog->set_confirm_text(kit::tr("query.params.run"));
    dialog->set_cancel_text(kit::tr("common.cancel"));
    dialog->confirm_button()->setObjectName("param-ok");
    dialog->cancel_button()->setObjectName("param-cancel");

    auto state = std::make_shared<FormState>();
    state->on_run = std::move(on_run);
    state->dialog = dialog;

    auto* list = new QScrollArea;
    list->setObjectName("query-param-list");
    // The rows follow the list's width, which they must since the horizontal scroll bar is off.
    list->setWidgetResizable(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget(list);
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (std::size_t i = 0; i < prompts.size(); ++i) {
        const auto& prompt = prompts[i];
        auto* line = new QWidget(rows);
        auto* across = new QHBoxLayout(line);
        across->setContentsMargins(0, 0, 0, 0);
        auto* names = new QVBoxLayout;
        names->setSpacing(0);
        names->addWidget(new QLabel(QString::fromStdString(prompt.label), line));
        // The type line appears only for a prompt that carries a ClickHouse type.
        if (prompt.clickhouse_type) {
            auto* hint = new QLabel(QString::fromStdString(*prompt.clickhouse_type), line);
            hint->setObjectName(QStringLiteral("param-hint-%1").arg(i));
            names->addWidget(hint);
        }
        across->addLayout(names, 1);
        Row row;
        row.key = prompt.key;
        row.input = new QLineEdit(line);
        row.input->setObjectName(QStringLiteral("param-value-%1").arg(i));
        row.input->setPlaceholderText(kit::tr("query.params.param_value_column"));
        row.null_toggle = new QPushButton(QStringLiteral("NULL"), line);
        row.null_toggle->setObjectName(QStringLiteral("param-null-%1").arg(i));
        row.null_toggle->setCheckable(true);
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then
        // toggle NULL.
        row.null_toggle->setAutoDefault(false);
        // A remembered NULL opens toggled; a remembered text opens typed in.
        if (const auto found = last.find(prompt.key); found != last.end()) {
            if (const auto& value = found->second) {
                row.input->setText(QString::fromStdString(*value));
            } else {
                row.null_toggle->setChecked(true);
            }
        }
        // Set by hand because the toggled signal is connected only below, after a remembered NULL
        // has been applied.
        row.input->setEnabled(!row.null_toggle->isChecked());
        // The input keeps its text under NULL, so turning NULL off gives it back.
        QObject::connect(row.null_toggle, &QPushButton::toggled, row.input,
                         [input = row.input](bool null) { input->setEnabled(!null); });
        // The filter is the input's child and goes away with it. Its index i matches the place
        // this row takes in state->rows.
        row.input->installEventFilter(new RowKeys(state, i, row.input));
        across->addWidget(row.input, 2);
        across->addWidget(row.null_toggle);
        column->addWidget(line);
        // Rows are added in prompt order, which the filters rely on to find the next one.
        state->rows.push_back(row);
    }
    list->setWidget(rows);
    if (prompts.size() > kParamRowsUnscrolled) {
        list->setMaximumHeight(kListCapPx);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // With no scroll bar the list must be as tall as its rows, or the last ones would be cut
        // off. The hint is read after the loop so that it counts each row.
        list->setMinimumHeight(rows->sizeHint().height());
    }
    dialog->add_body(list);
    dialog->add_body(key_hints(dialog));
    // The values are read here, while the inputs still exist; returning true lets the dialog
    // close.
    dialog->set_confirm_handler([state] {
        state->entered = state->values();
        return true;
    });
    // The run starts once the form is closed.
    QObject::connect(dialog, &kit::Dialog::closed, dialog, [state] {
        // The exchange empties entered as it takes the values, so a second closed signal would not
        // run the query again.
        if (auto values = std::exchange(state->entered, std::nullopt))
            state->on_run(std::move(*values));
    });
    dialog->open();
    // Typing can start in the first row at once; a form without prompts has no input to focus.
    if (!state->rows.empty()) state->rows.front().input->setFocus(Qt::OtherFocusReason);
    return dialog;
}

}  // namespace velmo::ui::content::query_tab
