/*
 * Collects the four texts of a ClickHouse skip index and turns them into an ALTER TABLE statement.
 * The constructor lays out a header row and an input row with matching column widths, then a hint
 * and a footer whose button calls submit(). Submitting passes two stages, from row to index and
 * from index to SQL. A refusal by either one lands in error_ and in the footer, and the callback
 * is not called.
 */
#include "ui/object_ops/skip_index_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>

#include "db/sql/create_table/clickhouse_create_table.h"
#include "db/sql/create_table/type_presets.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/object_ops/create_table_model.h"
#include "ui/object_ops/form_blocks.h"

namespace velmo::ui::object_ops {

SkipIndexForm::SkipIndexForm(std::string database, std::string table,
                             std::function<void(std::string)> on_submit, QWidget* parent)
    : QWidget(parent),
      database_(std::move(database)),
      table_(std::move(table)),
      on_submit_(std::move(on_submit)) {
    setObjectName("skip-index-form");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(0.75));

    // A positive width fixes the cell, while 0 lets it stretch over what is left. With 130, 0, 240
    // and the granularity width, the expression column takes the remaining space, and equal widths
    // in both rows keep headers and inputs aligned.
    auto line = [](std::initializer_list<std::pair<QWidget*, int>> cells) {
        auto* row = new QHBoxLayout;
        row->setSpacing(kit::rem_px(0.5));
        for (const auto& [cell, width] : cells) {
            if (width > 0) cell->setFixedWidth(width);
            row->addWidget(cell, width > 0 ? 0 : 1);
        }
        return row;
    };
    const auto header = [this](const char* key) {
        return with_text_key(form_text({}, 0.875, "muted.foreground", this), key);
    };
    // GRANULARITY is the SQL keyword itself, so it has no translation key. Its size hint sets the
    // column: a hint of 84 gives 84 pixels, one of 60 gives the minimum of 70.
    auto* granularity_header =
        form_text(QStringLiteral("GRANULARITY"), 0.875, "muted.foreground", this);
    // The header and its input share one width, wide enough for the whole word.
    const int granularity_width = std::max(70, granularity_header->sizeHint().width());
    column->addLayout(line({{header("query.table_forms.index_name"), 130},
                            {header("query.table_forms.expression"), 0},
                            {header("query.table_forms.type"), 240},
                            {granularity_header, granularity_width}}));

    name_ = keyed_input({}, "query.table_forms.index_name_placeholder", this);
    name_->setObjectName("skip-index-name");
    expression_ = keyed_input({}, "query.table_forms.expr_placeholder", this);
    expression_->setObjectName("skip-index-expression");
    // The type input and its preset button share one 240-pixel cell. They need a wrapping widget
    // because line() takes widgets, not layouts.
    auto* type_group = new QWidget(this);
    auto* type_row = new QHBoxLayout(type_group);
    type_row->setContentsMargins(0, 0, 0, 0);
    type_row->setSpacing(kit::rem_px(0.25));
    type_ =
        keyed_input(QStringLiteral("minmax"), "query.table_forms.col_type_placeholder", type_group);
    type_->setObjectName("skip-index-type");
    type_row->addWidget(type_, 1);
    auto* preset = with_text_key(new kit::Button(kit::ButtonStyle::Ghost, QString(), type_group),
                                 "query.table_forms.preset");
    preset->setObjectName("skip-index-preset-0");
    preset->set_compact(true);
    auto* menu = new QMenu(preset);
    for (auto text : db::sql::create_table_form::skip_index_type_presets()) {
        const auto name = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        // `name` is captured by value because the action fires long after the loop has ended.
        // Choosing a preset replaces the whole type text, which stays editable afterwards.
        menu->addAction(name, this, [this, name] { type_->setText(name); });
    }
    preset->setMenu(menu);
    type_row->addWidget(preset);
    granularity_ = new_input({}, QStringLiteral("1"), this);
    granularity_->setObjectName("skip-index-granularity");
    column->addLayout(line(
        {{name_, 130}, {expression_, 0}, {type_group, 240}, {granularity_, granularity_width}}));
    column->addWidget(
        with_text_key(form_hint_label({}, this), "query.table_forms.skip_index_type_desc"));
    footer_ = new FormFooter(
        "query.table_forms.preview_and_add", [this] { submit(); }, this);
    column->addWidget(footer_);
}

void SkipIndexForm::submit() {
    create_table_form::SkipIndexRow row{
        kit::to_utf8(name_->text()), kit::to_utf8(expression_->text()), kit::to_utf8(type_->text()),
        kit::to_utf8(granularity_->text())};
    auto index = create_table_form::skip_index_from_row(row);
    if (!index) {
        error_ = QString::fromStdString(index.error());
        footer_->set_error(*error_);
        return;
    }
    // A row that passed the first stage can still be refused here. This error is an object with a
    // display text, whereas the first stage already returns a plain string.
    auto statement =
        db::sql::create_table_form::clickhouse_add_skip_index_sql(database_, table_, *index);
    if (!statement) {
        error_ = QString::fromStdString(statement.error().display());
        footer_->set_error(*error_);
        return;
    }
    // Clears the refusal of an earlier submit in both places before the callback runs, so error()
    // and the footer no longer show it while the statement is being previewed.
    error_.reset();
    footer_->set_error({});
    if (on_submit_) on_submit_(std::move(*statement));
}

kit::Dialog* open_skip_index_dialog(QWidget* window, SkipIndexForm* form) {
    // The title is passed as a callable, so its translation is looked up when the dialog asks for
    // it instead of being fixed here.
    auto* dialog = open_form_dialog(
        window, "skip-index-dialog", [] { return kit::tr("query.structure.new_skip_index"); },
        form);
    dialog->setFixedWidth(640);
    dialog->open();
    return dialog;
}

}  // namespace velmo::ui::object_ops
