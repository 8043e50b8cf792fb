/*
 * Builds a form from a table's current comment, TTL and settings text, tracks what the user edits,
 * and hands the result to the callback it was given. The values kept in `initial_` once the fields
 * are filled are the baseline, and refresh compares the fields with them to set the status line
 * and enable the footer button. Edits, added rows and removed rows end in refresh. Staging checks
 * the setting rows first and calls the handler second; a message from either one goes into
 * `error_` and keeps the form open, while success closes the surrounding dialog.
 */
#include "ui/object_ops/table_options_form.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

#include "db/sql/create_table/type_presets.h"
#include "lib/white_space.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/dialog.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/mono_font.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/object_ops/form_blocks.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::object_ops {
namespace {

// Trims the text, so blanks around a comment or TTL do not count as a change: "  x " and "x" give
// the same value.
std::string input_text(const QLineEdit* input) {
    return std::string(lib::trim_white_space(kit::to_utf8(input->text())));
}

// A field under its caption (the key's text, or a literal name), with an optional hint below.
QWidget* field(QLabel* caption, QWidget* content, const char* hint_key, QWidget* parent) {
    // Both the caption and the content arrive with another parent or none settled; moving them
    // under this box makes them live, hide and die with it.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(0.25));
    caption->setParent(box);
    column->addWidget(caption);
    content->setParent(box);
    column->addWidget(content);
    // A null key means no hint line: the comment field passes none, while TTL and SETTINGS each
    // pass one.
    if (hint_key) column->addWidget(with_text_key(form_hint_label({}, box), hint_key));
    return box;
}

QLabel* caption(const QString& text, QWidget* parent) {
    return form_text(text, 0.875, "muted.foreground", parent);
}

}  // namespace

// The order of the last steps matters: the inputs are filled, then the setting rows are added,
// then the baseline is read from them. A row added after the baseline would count as a change by
// the user.
TableOptionsForm::TableOptionsForm(const QString& title, const QString& engine,
                                   const std::string& comment, const std::string& ttl,
                                   const std::string& settings,
                                   const std::vector<DefinitionItem>& definition,
                                   TableOptionsStage on_stage, QWidget* parent)
    : QWidget(parent), on_stage_(std::move(on_stage)) {
    setObjectName("table-options-form");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(0.75));

    // The header sits closer to the options card than the cards to each other.
    auto* top = new QVBoxLayout;
    top->setSpacing(kit::rem_px(0.25));
    column->addLayout(top);
    auto* header = new QHBoxLayout;
    header->setSpacing(kit::rem_px(0.5));
    auto* name = new kit::ElidedLabel(title, this);
    name->setObjectName("table-options-title");
    QFont mono = kit::mono_font();
    mono.setPixelSize(kit::rem_px(0.875));
    name->setFont(mono);
    kit::use_text_color(name, "muted.foreground");
    header->addWidget(name, 1);
    // A table without an engine text gets no badge, and the title then has the header line to
    // itself.
    if (!engine.isEmpty()) {
        auto* badge = form_text(engine, 0.75, "secondary.foreground", this);
        badge->setObjectName("table-options-engine");
        // setStyleSheet replaces the whole sheet, so the badge's rules are appended to what
        // form_text already set on the label.
        badge->setStyleSheet(badge->styleSheet() +
                             QStringLiteral("background: %1; border-radius: %2px; padding: 0 %3px;")
                                 .arg(kit::theme_css("secondary.background"))
                                 .arg(kit::Theme::global().radius())
                                 .arg(kit::rem_px(0.375)));
        header->addWidget(badge);
    }
    top->addLayout(header);

    auto* card = kit::card_frame(this);
    card->setObjectName("card-table-options");
    card->column()->setSpacing(kit::rem_px(0.75));
    card->column()->addWidget(
        keyed_section_title("icons/settings.svg", "query.table_forms.editable_options", card));
    comment_ =
        keyed_input(QString::fromStdString(comment), "query.table_forms.comment_placeholder", card);
    comment_->setObjectName("table-options-comment");
    ttl_ =
        keyed_input(QString::fromStdString(ttl), "query.table_forms.ttl_example_placeholder", card);
    ttl_->setObjectName("table-options-ttl");
    card->column()->addWidget(field(with_text_key(caption({}, card), "query.table_forms.comment"),
                                    comment_, nullptr, card));
    card->column()->addWidget(
        field(caption(QStringLiteral("TTL"), card), ttl_, "query.table_forms.ttl_hint", card));
    auto* settings_block = new QWidget(card);
    auto* settings_column = new QVBoxLayout(settings_block);
    settings_column->setContentsMargins(0, 0, 0, 0);
    settings_column->setSpacing(kit::rem_px(0.375));
    // The rows have a container and layout of their own, so a row appended later still lands above
    // the "add setting" button.
    auto* rows = new QWidget(settings_block);
    rows_layout_ = new QVBoxLayout(rows);
    rows_layout_->setContentsMargins(0, 0, 0, 0);
    rows_layout_->setSpacing(kit::rem_px(0.375));
    settings_column->addWidget(rows);
    add_setting_ =
        with_text_key(new kit::Button(kit::ButtonStyle::Ghost, QString(), settings_block),
                      "query.table_forms.add_setting");
    add_setting_->setObjectName("setting-add");
    add_setting_->set_icon_path("icons/plus.svg");
    add_setting_->set_size(kit::ButtonSize::Small);
    // Built each time it opens: the five presets, a separator, then any other setting.
    auto* menu = new QMenu(add_setting_);
    // Clearing first keeps the entries from piling up with each opening, and building here lets
    // "other settings" appear in the language in use at that moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        for (auto preset : db::sql::create_table_form::setting_presets()) {
            // The length is passed along because a preset is a view with its own size, and the
            // name is then captured by value since the action outlives this loop.
            const auto name =
                QString::fromUtf8(preset.data(), static_cast<qsizetype>(preset.size()));
            menu->addAction(name, this, [this, name] { add_setting(name); });
        }
        menu->addSeparator();
        // An empty name adds a row whose name the user types, so add_setting puts the focus there.
        menu->addAction(kit::tr("query.table_forms.other_settings"), this,
                        [this] { add_setting({}); });
    });
    add_setting_->setMenu(menu);
    settings_column->addWidget(add_setting_, 0, Qt::AlignLeft);
    card->column()->addWidget(field(caption(QStringLiteral("SETTINGS"), card), settings_block,
                                    "query.table_forms.settings_hint", card));
    top->addWidget(card);

    // With nothing to show, the read-only card is left out altogether rather than drawn empty.
    if (!definition.empty()) {
        auto* definition_card = kit::card_frame(this);
        definition_card->setObjectName("card-table-definition");
        definition_card->column()->setSpacing(kit::rem_px(0.5));
        definition_card->column()->addWidget(keyed_section_title(
            "icons/file-code.svg", "query.table_forms.table_definition", definition_card));
        auto* box = new QFrame(definition_card);
        box->setObjectName("table-definition-box");
        QColor fill = kit::Theme::global().color("muted.background");
        fill.setAlphaF(0.4f);
        // The selector by object name keeps the border and fill on the frame itself, off the
        // labels inside it. HexArgb is needed for the 0.4 opacity, since the default colour name
        // drops the alpha part.
        box->setStyleSheet(
            QStringLiteral("#table-definition-box { border: 1px solid %1; border-radius: %2px; "
                           "background: %3; }")
                .arg(kit::theme_css("border"))
                .arg(kit::Theme::global().radius())
                .arg(fill.name(QColor::HexArgb)));
        auto* lines = new QVBoxLayout(box);
        const int inset = kit::rem_px(0.75);
        lines->setContentsMargins(inset, inset, inset, inset);
        lines->setSpacing(kit::rem_px(0.25));
        for (const auto& item : definition) {
            auto* line = new QHBoxLayout;
            auto* label = form_text(item.label, 0.75, "muted.foreground", box);
            // One fixed width for the labels makes the values start in the same column.
            label->setFixedWidth(kit::rem_px(7.5));
            line->addWidget(label);
            auto* value = new QLabel(item.value, box);
            // Values are shown literally: with automatic format detection, a text that looks like
            // markup would be rendered instead.
            value->setTextFormat(Qt::PlainText);
            value->setFont(mono);
            value->setWordWrap(true);
            line->addWidget(value, 1);
            lines->addLayout(line);
        }
        definition_card->column()->addWidget(box);
        definition_card->column()->addWidget(with_text_key(
            form_hint_label({}, definition_card), "query.table_forms.table_definition_hint"));
        column->addWidget(definition_card);
    }

    footer_ = new FormFooter(
        "query.table_forms.stage_changes", [this] { stage(); }, this);
    column->addWidget(footer_);

    // Connected after the inputs got their first text, so filling the form does not call refresh
    // before the footer and baseline are ready. Typing also drops the last error, which may no
    // longer apply.
    for (auto* input : {comment_, ttl_})
        connect(input, &QLineEdit::textChanged, this, [this] {
            error_.reset();
            refresh();
        });
    // Rows from the table's own settings text are marked existing, which locks the name field and
    // leaves out the remove button.
    for (const auto& [setting, value] : table_forms::parse_settings_text(settings))
        push_setting_row(QString::fromStdString(setting), QString::fromStdString(value), true);
    // The baseline is read back from the widgets, not copied from the arguments, so both sides of
    // the comparison are normalised alike. Settings given as "a=1,b=2" are rebuilt as "a = 1, b =
    // 2" here and in later readings; compared with the raw text, an untouched form would show one
    // change.
    initial_ = current_values();
    // The status line is drawn by refresh; the other texts follow the language themselves.
    kit::follow_language(this, [this] { refresh(); });
}

// Appends one row to the layout and its widgets to `rows_`, in the same order, so an index in
// `rows_` matches the place on screen. It does not refresh: the constructor calls it before the
// baseline exists, and add_setting refreshes afterwards.
void TableOptionsForm::push_setting_row(const QString& name, const QString& value, bool existing) {
    RowWidgets w;
    w.existing = existing;
    w.row = new QWidget(this);
    auto* line = new QHBoxLayout(w.row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kit::rem_px(0.5));
    w.name = keyed_input(name, "query.table_forms.setting_name_placeholder", w.row);
    w.name->setObjectName("setting-name");
    w.name->setFixedWidth(kit::rem_px(13));
    w.name->setEnabled(!existing);
    line->addWidget(w.name);
    line->addWidget(form_text(QStringLiteral("="), 0.875, "muted.foreground", w.row));
    w.value = keyed_input(value, "query.table_forms.setting_value_placeholder", w.row);
    w.value->setObjectName("setting-value");
    line->addWidget(w.value, 1);
    // The slot is added to existing rows too, though it stays empty there, so the value fields end
    // at the same edge with and without a remove button.
    auto* slot = new QWidget(w.row);
    slot->setFixedWidth(kit::rem_px(1.75));
    if (!existing) {
        auto* remove = new kit::Button(kit::ButtonStyle::Ghost, QString(), slot);
        w.remove = remove;
        remove->set_icon_path("icons/x.svg");
        remove->set_compact(true);
        kit::set_tooltip_following_language(remove, "query.table_forms.remove_item");
        // The handler remembers the row widget, not its index, because removing an earlier row
        // shifts the later ones. It looks up the current index on click and returns straight after
        // the removal, so the loop does not go on over a changed vector.
        QWidget* key = w.row;
        connect(remove, &QPushButton::clicked, this, [this, key] {
            for (std::size_t i = 0; i < rows_.size(); ++i)
                if (rows_[i].row == key) return remove_setting(i);
        });
        auto* slot_row = new QHBoxLayout(slot);
        slot_row->setContentsMargins(0, 0, 0, 0);
        slot_row->addWidget(remove);
    }
    line->addWidget(slot);
    // Edits in a setting row behave like edits of the comment and TTL: the old error goes and the
    // count is taken again.
    for (auto* input : {w.name, w.value})
        connect(input, &QLineEdit::textChanged, this, [this] {
            error_.reset();
            refresh();
        });
    rows_layout_->addWidget(w.row);
    rows_.push_back(w);
}

// The new row is the last in `rows_`, which is why back() finds it for the focus. A preset row
// already counts as a change, as it adds "name = " to the settings text, but staging refuses it
// until it has a value. A row without a name does not alter that text.
void TableOptionsForm::add_setting(const QString& name) {
    push_setting_row(name, {}, false);
    (name.isEmpty() ? rows_.back().name : rows_.back().value)->setFocus();
    refresh();
}

// An index past the end is ignored. The row is hidden at once but deleted later, because the call
// can come from the click of a button inside that very row. Its button loses its object name
// first, since refresh gives "setting-remove-N" to the row that moves up, and a lookup by name
// must not find the old one.
void TableOptionsForm::remove_setting(std::size_t index) {
    if (index >= rows_.size()) return;
    rows_[index].row->hide();
    if (rows_[index].remove) rows_[index].remove->setObjectName({});
    rows_[index].row->deleteLater();
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    refresh();
}

// Passes the texts on as typed; trimming is left to the table_forms functions that read the rows.
std::vector<table_forms::SettingRow> TableOptionsForm::setting_rows() const {
    std::vector<table_forms::SettingRow> out;
    out.reserve(rows_.size());
    for (const auto& row : rows_)
        out.push_back(
            {kit::to_utf8(row.name->text()), kit::to_utf8(row.value->text()), row.existing});
    return out;
}

table_forms::OptionValues TableOptionsForm::current_values() const {
    return {input_text(comment_), input_text(ttl_), table_forms::settings_text(setting_rows())};
}

// Ranges from 0 to 3, because the settings count as one value: editing two settings and the TTL
// gives 2.
std::size_t TableOptionsForm::change_count() const {
    return table_forms::change_count(initial_, current_values());
}

// Brings button names, status line and footer button in line with `rows_`, `error_` and the field
// values. If rows 1 and 2 have remove buttons and row 1 goes, the button of row 2 becomes
// "setting-remove-1".
void TableOptionsForm::refresh() {
    // Remove buttons are named by position, which a removal shifts.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].remove)
            rows_[i].remove->setObjectName(QStringLiteral("setting-remove-%1").arg(i));
    const auto count = change_count();
    // An error takes the place of the change count until an edit clears it. The button below
    // depends on the count alone, so a refused form can be submitted again.
    if (error_)
        footer_->set_error(*error_);
    else if (count > 0)
        footer_->set_status(
            kit::tr("query.table_forms.changes_staged_tip",
                    {{"n", count},
                     {"count", count},
                     {"key", kit::to_utf8(shortcuts::keystroke_label("secondary-s"))}}));
    else
        footer_->set_status(kit::tr("query.table_forms.no_changes"));
    footer_->ok_button()->setEnabled(count > 0);
}

// Local checks come first, so the handler does not see settings with a bad name or a missing
// value.
void TableOptionsForm::stage() {
    if (auto failure = table_forms::validate_setting_rows(setting_rows())) {
        error_ = QString::fromStdString(*failure);
        refresh();
        return;
    }
    const auto values = current_values();
    // An empty std::function throws when called, so a form without a handler is treated as staged.
    // A returned message means refusal: it is shown and the dialog stays open with the input
    // intact.
    if (auto refused = on_stage_ ? on_stage_(values.comment, values.ttl, values.settings)
                                 : std::optional<std::string>()) {
        error_ = QString::fromStdString(*refused);
        refresh();
        return;
    }
    // The form dialog refuses its own confirm (Enter stays in the form): staged, the form closes
    // it.
    if (auto* dialog = qobject_cast<kit::Dialog*>(kit::window_of(this))) dialog->cancel();
}

// The form is built by the caller and placed in the dialog here. The width is in plain pixels,
// unlike the rem-based sizes within the form, and is set before the dialog opens.
kit::Dialog* open_table_options_dialog(QWidget* window, TableOptionsForm* form) {
    auto* dialog = open_form_dialog(
        window, "table-options-dialog", [] { return kit::tr("query.structure.table_options"); },
        form);
    dialog->setFixedWidth(640);
    dialog->open();
    return dialog;
}

}  // namespace velmo::ui::object_ops
