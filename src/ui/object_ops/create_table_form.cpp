/*
 * Builds the form for a new table and keeps it in step with model_, which holds what the user has
 * entered. Input handlers write into the model and then call refresh, which redraws labels,
 * selects, warnings, the SQL preview and the footer from it. Column and skip index widgets match
 * their model rows by position, foreign key widgets by id, so a row is added to or removed from
 * both sides together. submit turns the model into a plan, has typed names checked in the
 * background where needed, and passes the plan to on_submit_. Table and column names for foreign
 * keys also arrive from background tasks.
 */
#include "ui/object_ops/create_table_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "db/sql/create_table/type_presets.h"
#include "ui/actions/action.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/copy.h"
#include "ui/kit/dialog.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/icons.h"
#include "ui/kit/key_hint.h"
#include "ui/kit/searchable_select.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/wheel_guard.h"
#include "ui/object_ops/form_blocks.h"
#include "ui/object_ops/operation_jobs.h"
#include "ui/shortcuts/shortcuts.h"
#include "ui/statement_dialog/statement_preview.h"
#include "ui/task_dialog/task_dialog.h"
#include "ui/ui_helpers/input_cell.h"
#include "ui/ui_helpers/preset_menu_button.h"

namespace velmo::ui::object_ops {
namespace {

namespace model_ns = create_table_form;

using kit::q;

// The muted caption of a field: a literal text, or a key's.
QLabel* caption(const QString& text, QWidget* parent) {
    return form_text(text, 0.875, "muted.foreground", parent);
}
QLabel* caption(const char* key, QWidget* parent) {
    return with_text_key(caption(QString(), parent), key);
}

// A caption above its control.
QWidget* labelled(QLabel* label, QWidget* control, QWidget* parent) {
    auto* field = new QWidget(parent);
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(0.25));
    label->setParent(field);
    column->addWidget(label);
    // Taking the control away from its earlier parent matters for the inputs made by bound_input:
    // build_layout later hides the ones whose parent is still the form itself.
    control->setParent(field);
    column->addWidget(control);
    return field;
}

// Fields that share a row's width equally.
QWidget* equal_row(std::initializer_list<QWidget*> fields, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::rem_px(0.75));
    row->setAlignment(Qt::AlignTop);
    for (auto* field : fields) {
        field->setParent(box);
        // A zero minimum, an ignored size hint and the same stretch for each field make the split
        // independent of the contents. Two fields get half the row each even if one holds a long
        // text, and a single field gets the whole row.
        field->setMinimumWidth(0);
        field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(field, 1);
    }
    return box;
}

// A horizontal group of `widgets`, `gap` rem apart.
QWidget* group(std::initializer_list<QWidget*> widgets, double gap, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::rem_px(gap));
    for (auto* widget : widgets) {
        widget->setParent(box);
        row->addWidget(widget);
    }
    return box;
}

// A cell of fixed width for the header lines. Called with an empty text it is a spacer, as over
// the remove buttons, and keeps the headings that follow above their columns.
QLabel* fixed_cell(const QString& text, int width, QWidget* parent, bool centred = false) {
    auto* cell = form_text(text, 0.75, "muted.foreground", parent);
    cell->setFixedWidth(width);
    cell->setWordWrap(true);
    if (centred) cell->setAlignment(Qt::AlignCenter);
    return cell;
}

// A checkbox column: 56 px, or as wide as a heading's longest word ("Increment") at a large
// text size, so the heading wraps between its words and never cuts one.
void checkbox_column_width(QWidget* cell) {
    // The larger of the two widths wins: if a rem is 20 px, 4 rem make 80 px and replace the 56.
    // Heading cells and checkbox cells both get their width here, so they stay aligned when the
    // text size changes.
    kit::follow_text_size(cell, [cell] { cell->setFixedWidth(std::max(56, kit::rem_px(4))); });
}

// A header cell with its label centred above a checkbox column.
QLabel* checkbox_header_cell(const QString& text, QWidget* parent) {
    QLabel* cell = fixed_cell(text, 56, parent, true);
    checkbox_column_width(cell);
    return cell;
}

// Wraps a checkbox in a cell as wide as its heading. The layout takes over the parentage of
// `widget`, so the cell owns it afterwards.
QWidget* centred_in(QWidget* widget, QWidget* parent) {
    auto* cell = new QWidget(parent);
    checkbox_column_width(cell);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(widget, 0, Qt::AlignCenter);
    return cell;
}

// `object_name` may be empty. The remove buttons of column rows pass none, because name_column_row
// gives them a name that depends on the row's current index.
kit::Button* icon_button(const char* icon, const char* tooltip_key, const QString& object_name,
                         QWidget* parent) {
    auto* button = new kit::Button(kit::ButtonStyle::Ghost, QString(), parent);
    button->setObjectName(object_name);
    button->set_icon_path(icon);
    button->set_compact(true);
    kit::set_tooltip_following_language(button, tooltip_key);
    return button;
}

kit::Button* add_button(const char* key, const char* object_name, QWidget* parent) {
    auto* button = with_text_key(new kit::Button(kit::ButtonStyle::Ghost, QString(), parent), key);
    button->setObjectName(object_name);
    button->set_icon_path("icons/plus.svg");
    button->set_size(kit::ButtonSize::Small);
    return button;
}

// Fills a select from the model, only when it differs (an open popup stays open otherwise).
void fill(QComboBox* combo, const model_ns::Select& select) {
    QStringList items;
    for (const auto& item : select.items) items << q(item);
    QStringList current;
    for (int i = 0; i < combo->count(); ++i) current << combo->itemText(i);
    // A choice that is missing from the items, or no choice at all, gives -1 and leaves the select
    // showing nothing chosen.
    const int wanted = select.chosen ? static_cast<int>(items.indexOf(q(*select.chosen))) : -1;
    if (current == items && combo->currentIndex() == wanted) return;
    // Clearing and refilling move the current index, and adding items to an empty combo box can
    // select the first one. The signals are held back meanwhile, and the wanted index is set last
    // to override whatever the refill chose.
    const QSignalBlocker block(combo);
    if (current != items) {
        combo->clear();
        combo->addItems(items);
    }
    combo->setCurrentIndex(wanted);
}

// The size comes from a minimum of six characters and not from the longest item, so a long table
// or column name in the list cannot widen the row.
QComboBox* new_select(const QString& object_name, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(object_name);
    combo->setMinimumWidth(0);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(6);
    kit::wheel_changes_only_when_focused(combo);
    return combo;
}

}  // namespace

// The layout is built first, since refresh and the background loads work on its widgets. The loads
// start without waiting, so the form can be used before their answers come, and each answer
// redraws the part it concerns.
CreateTableForm::CreateTableForm(std::string database, std::uint8_t dialect,
                                 db::driver::DriverCapabilities capabilities,
                                 storage::DriverOpener driver, CreateTableHandler on_submit,
                                 QWidget* parent)
    : QWidget(parent),
      model_(model_ns::new_model(std::move(database), dialect, capabilities)),
      driver_(std::move(driver)),
      on_submit_(std::move(on_submit)) {
    setObjectName("create-table-form");
    shortcuts::set_key_context(this, "CreateTableForm");
    actions::on_action(this, "create_table_form::SubmitCreateTable",
                       [this](const actions::Action&) { submit(); });
    build_layout();
    // Texts set once are looked up again by their widgets; the rest is drawn by refresh.
    kit::follow_language(this, [this] { refresh(); });
    load_referenced_tables();
    // Moving the focus sends a row no Enter or Leave event, so every row is looked at again on
    // each focus change. Passing underMouse() keeps the button of a row that the pointer still
    // rests on.
    focus_watch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget*) {
        for (const auto& w : column_widgets_) show_remove_button(w, w.row->underMouse());
    });
}

// The rows go before the widgets do, and closing moves the focus: stop watching it first.
CreateTableForm::~CreateTableForm() {
    disconnect(focus_watch_);
}

// Shows the remove button while the pointer is over the row or the focus is on one of its
// children. The second condition is for the keyboard: focus in the name input makes the button
// visible, and only a visible button can be reached with Tab.
void CreateTableForm::show_remove_button(const ColumnWidgets& w, bool pointer_over) {
    const QWidget* focus = QApplication::focusWidget();
    const bool focus_inside = focus && w.row->isAncestorOf(focus);
    w.remove->setVisible(pointer_over || focus_inside);
}

// Makes an input tied to one string member of the model through a pointer to member. The input
// starts as a child of the form, and build_layout moves it into a card or row if the dialect shows
// it. Without a placeholder key it gets an empty placeholder.
QLineEdit* CreateTableForm::bound_input(const QString& initial, const char* placeholder_key,
                                        std::string model_ns::CreateTableModel::*field,
                                        const char* object_name) {
    auto* input = placeholder_key ? keyed_input(initial, placeholder_key, this)
                                  : new_input(initial, {}, this);
    input->setObjectName(object_name);
    // The model takes the initial text as well, so an empty `initial` overwrites a default the
    // model may hold. That is why the engine and ORDER BY inputs are given the model's own values.
    // It happens before the connection is made and so causes no refresh.
    model_.*field = kit::to_utf8(initial);
    connect(input, &QLineEdit::textChanged, this, [this, field](const QString& text) {
        model_.*field = kit::to_utf8(text);
        refresh();
    });
    return input;
}

// Makes every bound input first, whatever the dialect, then places the ones that form_parts asks
// for, and at the end hides the rest. The cards take inputs that already exist, so the building of
// cards must stay below the bound_input calls.
void CreateTableForm::build_layout() {
    const auto parts = model_ns::form_parts(model_.dialect);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(kit::rem_px(0.75));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("create-table-scroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(440);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, kit::rem_px(0.5), 0);
    column->setSpacing(kit::rem_px(1));
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // This layout stays empty, and takes no widget, until set_target puts the connection and
    // database line in it.
    target_slot_ = new QVBoxLayout;
    target_slot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(target_slot_);

    table_name_ = bound_input({}, "query.table_forms.table_placeholder",
                              &model_ns::CreateTableModel::table_name, "create-table-name");
    comment_ =
        bound_input({}, nullptr, &model_ns::CreateTableModel::comment, "create-table-comment");
    engine_ = bound_input(q(model_.engine), parts.engine_placeholder_key,
                          &model_ns::CreateTableModel::engine, "create-table-engine");
    collation_ = bound_input({}, "query.table_forms.collation_placeholder",
                             &model_ns::CreateTableModel::collation, "create-table-collation");
    order_by_ = bound_input(q(model_.order_by), "query.table_forms.order_by_placeholder",
                            &model_ns::CreateTableModel::order_by, "create-table-order-by");
    partition_by_ =
        bound_input({}, "query.table_forms.partition_by_placeholder",
                    &model_ns::CreateTableModel::partition_by, "create-table-partition-by");
    primary_key_ =
        bound_input({}, "query.table_forms.primary_key_placeholder",
                    &model_ns::CreateTableModel::primary_key, "create-table-primary-key");
    ttl_ = bound_input({}, "query.table_forms.ttl_placeholder", &model_ns::CreateTableModel::ttl,
                       "create-table-ttl");

    auto* name_field = labelled(caption("query.table_forms.table_name", body), table_name_, body);
    // The comment input goes either beside the name or into the ClickHouse engine card. A widget
    // has one parent, so placing it a second time would take it out of the first place.
    if (parts.comment_beside_name)
        column->addWidget(equal_row(
            {name_field, labelled(caption("query.table_forms.comment", body), comment_, body)},
            body));
    else
        column->addWidget(equal_row({name_field}, body));

    column->addWidget(build_columns_card());

    if (parts.table_options) {
        auto* card = kit::card_frame(body);
        card->setObjectName("card-mysql-options");
        card->column()->setSpacing(kit::rem_px(0.5));
        card->column()->addWidget(
            keyed_section_title("icons/settings-2.svg", "query.table_forms.table_options", card));
        card->column()->addWidget(
            equal_row({labelled(caption("query.table_forms.engine", card), engine_, card),
                       labelled(caption("query.table_forms.collation", card), collation_, card)},
                      card));
        column->addWidget(card);
    }
    if (parts.clickhouse_options) column->addWidget(build_clickhouse_cards());
    if (parts.foreign_keys) column->addWidget(build_foreign_key_card());

    // The SQL preview, built again at every change while it is open.
    auto* toggle = new QWidget(body);
    // eventFilter recognises the toggle by this object name, so the two spellings must match. A
    // plain QWidget has no clicked signal, which is why the click is caught through the event
    // filter installed below.
    toggle->setObjectName("sql-preview-toggle");
    toggle->setCursor(Qt::PointingHandCursor);
    auto* toggle_row = new QHBoxLayout(toggle);
    toggle_row->setContentsMargins(0, 0, 0, 0);
    toggle_row->setSpacing(kit::rem_px(0.25));
    preview_chevron_ = new QLabel(toggle);
    toggle_row->addWidget(preview_chevron_);
    toggle_row->addWidget(caption("query.table_forms.sql_preview", toggle));
    toggle_row->addStretch(1);
    toggle->installEventFilter(this);
    column->addWidget(toggle);
    preview_ = new statement_dialog::StatementPreview("create-table-preview", body);
    preview_->setMinimumHeight(160);
    column->addWidget(preview_);
    preview_error_ = form_text({}, 0.875, "danger.background", body);
    preview_error_->setObjectName("create-table-preview-error");
    preview_error_->setWordWrap(true);
    column->addWidget(preview_error_);
    column->addStretch(1);

    // Footer: the last submit's error, else the Enter hint; Cancel and Create Table.
    auto* left = new QWidget(this);
    auto* left_row = new QHBoxLayout(left);
    left_row->setContentsMargins(0, 0, 0, 0);
    left_row->setSpacing(kit::rem_px(0.25));
    footer_key_ = kit::kbd_hint(QStringLiteral("↩"), left);
    footer_key_->setObjectName("create-table-footer-key");
    left_row->addWidget(footer_key_);
    // refresh returns early while footer_left_ is null, so this label marks the point from which
    // redrawing is possible. Whatever refresh touches without a null check of its own has to be
    // created above this line.
    footer_left_ = form_text({}, 0.75, "muted.foreground", left);
    footer_left_->setObjectName("create-table-footer-message");
    footer_left_->setWordWrap(true);
    left_row->addWidget(footer_left_, 1);
    // The pointer turns null when the form is destroyed, so a footer callback that outlives the
    // form does nothing. Cancel goes to the surrounding dialog, and has no effect if the form sits
    // in a window that is not a kit::Dialog.
    QPointer<CreateTableForm> self(this);
    auto* footer = task_dialog::task_footer(
        {"create-table-stop", "create-table-cancel", "create-table-submit"}, left, false, {}, false,
        [self] {
            if (!self) return;
            if (auto* dialog = qobject_cast<kit::Dialog*>(kit::window_of(self))) dialog->cancel();
        },
        [self] {
            if (self) self->submit();
        },
        this);
    // The button is found by the third id given to task_footer, so both names have to be changed
    // together. Its text is composed of a translation and a shortcut label, which is why it is set
    // again by a callback and not through a text key.
    submit_ = footer->findChild<kit::Button*>("create-table-submit");
    kit::follow_language(submit_, [button = submit_] {
        button->setText(kit::plain_label(kit::tr("query.table_forms.create_table") +
                                         QStringLiteral(" ") +
                                         shortcuts::keystroke_label("secondary-enter")));
    });
    outer->addWidget(footer);
    // Inputs this dialect does not lay out stay hidden.
    for (auto* input :
         {comment_, engine_, collation_, order_by_, partition_by_, primary_key_, ttl_})
        if (input->parentWidget() == this) input->hide();
}

QWidget* CreateTableForm::build_columns_card() {
    const bool key_columns = model_ns::form_parts(model_.dialect).key_columns;
    auto* card = kit::card_frame(this);
    card->setObjectName("card-create-columns");
    card->column()->setSpacing(kit::rem_px(0.25));

    auto* title = new QWidget(card);
    auto* title_row = new QHBoxLayout(title);
    title_row->setContentsMargins(0, 0, 0, 0);
    title_row->setSpacing(kit::rem_px(0.5));
    auto* heading = keyed_section_title("icons/columns-3.svg", "query.table_forms.columns", title);
    title_row->addWidget(heading, 0);
    column_count_ = form_text({}, 0.75, "muted.foreground", title);
    column_count_->setObjectName("create-table-column-count");
    title_row->addWidget(column_count_);
    title_row->addStretch(1);
    const auto key_hint = [title](const QString& key, const char* hint) {
        return group({kit::kbd_hint(key, title),
                      with_text_key(form_text({}, 0.75, "muted.foreground", title), hint)},
                     0.25, title);
    };
    title_row->addWidget(group({key_hint(QStringLiteral("↩"), "query.table_forms.key_next_row"),
                                key_hint(QStringLiteral("Tab"), "query.table_forms.key_next_cell")},
                               0.75, title));
    card->column()->addWidget(title);

    auto* header = new QWidget(card);
    // Taller where a heading wraps onto a second line.
    header->setMinimumHeight(28);
    // The header and the rows of insert_column_widgets are separate layouts that only look like
    // one table. They line up because they use the same margins, the same spacing and the same
    // order of widths: 20, the stretching name, the type, 120, the checkbox cells and 32. A change
    // here needs the same change there.
    auto* header_row = new QHBoxLayout(header);
    header_row->setContentsMargins(kit::rem_px(0.5), 0, kit::rem_px(0.5), 0);
    header_row->setSpacing(kit::rem_px(0.5));
    header_row->addWidget(fixed_cell({}, 20, header));
    auto* name_head = with_text_key(form_text({}, 0.75, "muted.foreground", header),
                                    "query.table_forms.column_name");
    name_head->setMinimumWidth(0);
    header_row->addWidget(name_head, 1);
    type_head_ = with_text_key(fixed_cell({}, 150, header), "query.table_forms.type");
    type_head_->setObjectName("create-type-head");
    header_row->addWidget(type_head_);
    header_row->addWidget(
        with_text_key(fixed_cell({}, 120, header), "query.table_forms.default_value"));
    // Without key columns only the nullable heading is made. insert_column_widgets asks form_parts
    // for the same flag, so each row has as many checkboxes as there are headings.
    std::vector<const char*> checkbox_heads{"query.table_forms.nullable"};
    if (key_columns)
        checkbox_heads.insert(checkbox_heads.end(),
                              {"query.table_forms.primary", "query.table_forms.auto_increment"});
    for (const char* key : checkbox_heads)
        header_row->addWidget(with_text_key(checkbox_header_cell({}, header), key));
    header_row->addWidget(fixed_cell({}, 32, header));
    card->column()->addWidget(header);

    auto* rows = new QWidget(card);
    column_rows_ = new QVBoxLayout(rows);
    column_rows_->setContentsMargins(0, 0, 0, 0);
    column_rows_->setSpacing(0);
    card->column()->addWidget(rows);
    // The model may start with columns of its own. Going upwards from 0 appends each row at the
    // end, so column_widgets_ has the order of model_.columns from the beginning.
    for (std::size_t i = 0; i < model_.columns.size(); ++i) insert_column_widgets(i);

    auto* add_row = new QWidget(card);
    auto* add_box = new QHBoxLayout(add_row);
    const int pad = kit::rem_px(0.5);
    add_box->setContentsMargins(pad, pad, pad, pad);
    auto* add = add_button("query.table_forms.add_column", "btn-add-column", add_row);
    connect(add, &QPushButton::clicked, this, [this] { add_column(); });
    add_box->addWidget(add, 0, Qt::AlignLeft);
    card->column()->addWidget(add_row);
    return card;
}

// Builds the widgets of a row that the model already holds at `index`, and inserts them at that
// index in both the layout and column_widgets_. If a row is added below the first of three, the
// model has four rows and `index` is 1, and the former rows 1 and 2 become 2 and 3.
void CreateTableForm::insert_column_widgets(std::size_t index) {
    const bool key_columns = model_ns::form_parts(model_.dialect).key_columns;
    const auto& values = model_.columns[index];
    ColumnWidgets w;
    w.row = new QWidget(this);
    w.row->setMinimumHeight(36);
    // refresh stripes the rows through the palette's Window colour. Without automatic filling the
    // row would not paint that colour.
    w.row->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(w.row);
    row->setContentsMargins(kit::rem_px(0.5), 2, kit::rem_px(0.5), 2);
    row->setSpacing(kit::rem_px(0.5));
    row->addWidget(fixed_cell(QStringLiteral("⋮⋮"), 20, w.row));

    w.name = keyed_input(q(values.name), "query.table_forms.col_name_placeholder", w.row);
    w.name->setObjectName("col-name");
    w.name->installEventFilter(this);
    w.pk_badge = new QWidget(w.row);
    w.pk_badge->setObjectName("col-pk-badge");
    {
        auto* badge = new QHBoxLayout(w.pk_badge);
        badge->setContentsMargins(0, 0, 0, 0);
        badge->setSpacing(2);
        auto* key_icon = new QLabel(w.pk_badge);
        const QColor colour = kit::Theme::global().color("warning.background");
        key_icon->setPixmap(kit::icon_pixmap("icons/key-round.svg", colour, 12));
        badge->addWidget(key_icon);
        auto* text = new QLabel(QStringLiteral("PK"), w.pk_badge);
        kit::use_text_color(text, "warning.background");
        badge->addWidget(text);
    }
    auto* name_cell = new QWidget(w.row);
    auto* name_row = new QHBoxLayout(name_cell);
    name_row->setContentsMargins(0, 0, 0, 0);
    name_row->setSpacing(kit::rem_px(0.25));
    name_row->addWidget(w.name, 1);
    name_row->addWidget(w.pk_badge);
    row->addWidget(name_cell, 1);

    w.type = keyed_input(q(values.type), "query.table_forms.col_type_placeholder", w.row);
    w.type->setObjectName("col-type");
    auto* type_cell = new QWidget(w.row);
    // The whole cell is remembered, not just the input, because fit_type_column sets one width for
    // the input and its preset button together.
    w.type_cell = type_cell;
    auto* type_row = new QHBoxLayout(type_cell);
    type_row->setContentsMargins(0, 0, 0, 0);
    type_row->setSpacing(2);
    type_row->addWidget(w.type, 1);
    w.type_preset = preset_menu_button({}, "icons/chevron-down.svg",
                                       db::sql::create_table_form::type_presets(model_.dialect),
                                       w.type, {}, type_cell);
    type_row->addWidget(w.type_preset);
    row->addWidget(type_cell);

    w.default_value =
        keyed_input(q(values.default_text), "query.table_forms.col_default_placeholder", w.row);
    w.default_value->setObjectName("col-default");
    w.default_value->setFixedWidth(120);
    row->addWidget(w.default_value);

    // Each call adds the next cell to the row, so the order of the calls has to follow the order
    // of the headings: nullable, primary, auto increment.
    auto checkbox = [&] {
        auto* box = new QCheckBox(w.row);
        row->addWidget(centred_in(box, w.row));
        return box;
    };
    w.nullable = checkbox();
    // For dialects without key columns these two pointers keep their initial value. Later code
    // tests them before use, and new code that touches them must do so too.
    if (key_columns) {
        w.primary = checkbox();
        w.auto_increment = checkbox();
    }
    w.remove = icon_button("icons/x.svg", "query.table_forms.remove_column", {}, w.row);
    w.remove->setFixedWidth(32);
    {
        // Hidden, it keeps its place, so the row's cells do not move under the pointer.
        QSizePolicy policy = w.remove->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w.remove->setSizePolicy(policy);
    }
    row->addWidget(w.remove);
    // The cells read as a grid: a border shows only around the input being typed in.
    for (QLineEdit* cell : {w.name, w.type, w.default_value}) table_forms::input_cell(cell, "ring");
    w.row->installEventFilter(this);

    // The handlers know their row by the address of its name input and look up the index when a
    // signal arrives. A stored index would go stale: after the first of three columns is removed,
    // the last one moves from 2 to 1, and 2 is past the end. A removed row is no longer found, so
    // a late signal from it changes no column.
    QObject* key = w.name;
    connect(w.name, &QLineEdit::textChanged, this, [this, key](const QString& text) {
        if (auto i = column_index(key)) {
            model_.columns[*i].name = kit::to_utf8(text);
            // Foreign keys refer to the form's own columns by name. Their lists have to be brought
            // up to date before refresh, which fills the selects from the model.
            model_ns::refresh_foreign_key_columns(model_);
            refresh();
        }
    });
    connect(w.type, &QLineEdit::textChanged, this, [this, key](const QString& text) {
        if (auto i = column_index(key)) {
            model_.columns[*i].type = kit::to_utf8(text);
            refresh();
        }
    });
    connect(w.default_value, &QLineEdit::textChanged, this, [this, key](const QString& text) {
        if (auto i = column_index(key)) {
            model_.columns[*i].default_text = kit::to_utf8(text);
            refresh();
        }
    });
    // Makes the handler for one flag from a small setter. The handlers are connected to clicked,
    // which Qt emits for the user's action and not for setChecked, so the sync_column call inside
    // cannot start them again. sync_column writes all flags of the row back, so a setter that
    // changes more than one is shown correctly.
    auto on_check = [this, key](auto setter) {
        return [this, key, setter](bool on) {
            // A click on a row removed meanwhile changes no row but still redraws.
            if (auto i = column_index(key)) {
                setter(model_.columns[*i], on);
                sync_column(*i);
            }
            refresh();
        };
    };
    connect(w.nullable, &QCheckBox::clicked, this,
            on_check([](model_ns::ColumnRow& r, bool on) { r.nullable = on; }));
    if (w.primary)
        connect(w.primary, &QCheckBox::clicked, this,
                on_check([](model_ns::ColumnRow& r, bool on) { r.set_primary_key(on); }));
    if (w.auto_increment)
        connect(w.auto_increment, &QCheckBox::clicked, this,
                on_check([](model_ns::ColumnRow& r, bool on) { r.auto_increment = on; }));
    connect(w.remove, &QPushButton::clicked, this, [this, key] {
        if (auto i = column_index(key)) remove_column(*i);
    });

    show_remove_button(w, false);
    column_rows_->insertWidget(static_cast<int>(index), w.row);
    column_widgets_.insert(column_widgets_.begin() + static_cast<std::ptrdiff_t>(index), w);
    // This has to come after the insertion, because sync_column reads the widgets from
    // column_widgets_ at the same index.
    sync_column(index);
}

// The ids carry the row's index, so they follow the row when rows above it come or go.
void CreateTableForm::name_column_row(const ColumnWidgets& w, std::size_t index) {
    // Joins an id with the row's current index. refresh calls this for all rows, so after an
    // insertion the rows below get names with the next higher index.
    const auto name = [index](const char* id) {
        return q(kit::element_id_text(std::pair<std::string, std::size_t>{id, index}));
    };
    w.row->setObjectName(name("create-column"));
    w.type_preset->setObjectName(name("col-type-preset"));
    w.nullable->setObjectName(name("col-nullable"));
    if (w.primary) w.primary->setObjectName(name("col-primary"));
    if (w.auto_increment) w.auto_increment->setObjectName(name("col-auto"));
    w.remove->setObjectName(name("col-remove"));
}

// Finds a row by the address of its name input, comparing pointers without touching the object. It
// therefore also answers whether some object is a name input at all, as eventFilter uses it. Other
// widgets and inputs of removed rows give nullopt.
std::optional<std::size_t> CreateTableForm::column_index(const QObject* widget) const {
    for (std::size_t i = 0; i < column_widgets_.size(); ++i)
        if (column_widgets_[i].name == widget) return i;
    return std::nullopt;
}

// Copies the flags of one model row to its checkboxes and badge. Both vectors must already hold
// the row at `index`. The badge follows the model's flag and not a checkbox, so it needs no
// primary checkbox to exist.
void CreateTableForm::sync_column(std::size_t index) {
    const auto& values = model_.columns[index];
    const auto& w = column_widgets_[index];
    w.nullable->setChecked(values.nullable);
    if (w.primary) w.primary->setChecked(values.primary_key);
    if (w.auto_increment) w.auto_increment->setChecked(values.auto_increment);
    w.pk_badge->setVisible(values.primary_key);
}

// Builds the engine card and the skip index card. The engine, key, TTL and comment inputs are not
// created here but moved in from the form, where bound_input has already tied them to the model.
QWidget* CreateTableForm::build_clickhouse_cards() {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(0.75));

    auto* engine_card = kit::card_frame(box);
    engine_card->setObjectName("card-ch-engine");
    engine_card->column()->setSpacing(kit::rem_px(0.5));
    engine_card->column()->addWidget(keyed_section_title(
        "icons/settings-2.svg", "query.table_forms.engine_and_keys", engine_card));
    auto* engine_line = new QWidget(engine_card);
    auto* engine_row = new QHBoxLayout(engine_line);
    engine_row->setContentsMargins(0, 0, 0, 0);
    engine_row->setSpacing(kit::rem_px(0.25));
    // The engine input shares a line with its preset button, so the line and not the input is what
    // labelled places under the caption.
    engine_->setParent(engine_line);
    engine_row->addWidget(engine_, 1);
    engine_row->addWidget(
        with_text_key(preset_menu_button({}, nullptr, db::sql::create_table_form::engine_presets(),
                                         engine_, "ch-engine-preset", engine_line),
                      "query.table_forms.preset"));
    engine_card->column()->addWidget(
        labelled(caption("query.table_forms.engine", engine_card), engine_line, engine_card));
    // The captions that are SQL keywords are literal text and stay the same in every language,
    // while the comment's caption follows a translation key. The order of the pairs is the order
    // on the card.
    for (const auto& [label, input] :
         {std::pair{caption(QStringLiteral("ORDER BY"), engine_card), order_by_},
          std::pair{caption(QStringLiteral("PARTITION BY"), engine_card), partition_by_},
          std::pair{caption(QStringLiteral("PRIMARY KEY"), engine_card), primary_key_},
          std::pair{caption(QStringLiteral("TTL"), engine_card), ttl_},
          std::pair{caption("query.table_forms.comment", engine_card), comment_}})
        engine_card->column()->addWidget(labelled(label, input, engine_card));
    engine_card->column()->addWidget(
        with_text_key(form_hint_label({}, engine_card), "query.table_forms.order_by_desc"));
    column->addWidget(engine_card);

    auto* skip_card = kit::card_frame(box);
    skip_card->setObjectName("card-ch-skip-indexes");
    skip_card->column()->setSpacing(kit::rem_px(0.5));
    skip_card->column()->addWidget(keyed_section_title(
        "icons/search.svg", "query.table_forms.skip_indexes_optional", skip_card));
    auto* rows = new QWidget(skip_card);
    skip_rows_ = new QVBoxLayout(rows);
    skip_rows_->setContentsMargins(0, 0, 0, 0);
    skip_rows_->setSpacing(kit::rem_px(0.5));
    skip_card->column()->addWidget(rows);
    auto* add = add_button("query.table_forms.add_skip_index", "btn-add-skip-index", skip_card);
    connect(add, &QPushButton::clicked, this, [this] { add_skip_index_row(); });
    skip_card->column()->addWidget(add, 0, Qt::AlignLeft);
    skip_card->column()->addWidget(
        with_text_key(form_hint_label({}, skip_card), "query.table_forms.skip_indexes_desc"));
    column->addWidget(skip_card);
    return box;
}

QWidget* CreateTableForm::build_foreign_key_card() {
    auto* card = kit::card_frame(this);
    card->setObjectName("card-foreign-keys");
    card->column()->setSpacing(kit::rem_px(0.25));
    // fk_card_ stays unset for a dialect without foreign keys. refresh tests it before touching
    // the chevron, the body or the error label, which exist only together with this card.
    fk_card_ = card;

    auto* title = new QWidget(card);
    auto* title_row = new QHBoxLayout(title);
    title_row->setContentsMargins(0, 0, 0, 0);
    title_row->setSpacing(kit::rem_px(0.5));
    // Only the chevron and the title belong to the toggle. The help and add buttons stand beside
    // it in the title row, so a click on them does not fold the card.
    auto* toggle = new QWidget(title);
    toggle->setObjectName("fk-toggle");
    toggle->setCursor(Qt::PointingHandCursor);
    auto* toggle_row = new QHBoxLayout(toggle);
    toggle_row->setContentsMargins(0, 0, 0, 0);
    toggle_row->setSpacing(kit::rem_px(0.5));
    fk_chevron_ = new QLabel(toggle);
    toggle_row->addWidget(fk_chevron_);
    toggle_row->addWidget(
        keyed_section_title("icons/link.svg", "query.table_forms.foreign_keys", toggle));
    toggle->installEventFilter(this);
    title_row->addWidget(toggle, 1);
    auto* help =
        icon_button("icons/info.svg", "query.table_forms.foreign_keys_desc", "fk-help", title);
    auto* add = add_button("query.table_forms.add_foreign_key", "btn-add-foreign-key", title);
    connect(add, &QPushButton::clicked, this, [this] { add_foreign_key_row(); });
    title_row->addWidget(group({help, add}, 0.25, title));
    card->column()->addWidget(title);

    // Header, rows and the error about loading tables share this one widget, so folding the card
    // takes a single setVisible call and leaves the visibility of the parts inside alone.
    fk_body_ = new QWidget(card);
    auto* body = new QVBoxLayout(fk_body_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(kit::rem_px(0.25));
    auto* header = new QWidget(fk_body_);
    auto* header_row = new QHBoxLayout(header);
    header_row->setContentsMargins(0, 0, 0, 0);
    header_row->setSpacing(kit::rem_px(0.5));
    for (const char* key : {"query.table_forms.fk_column", "query.table_forms.fk_reference"}) {
        auto* cell = with_text_key(form_text({}, 0.75, "muted.foreground", header), key);
        cell->setMinimumWidth(0);
        cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        header_row->addWidget(cell, 1);
    }
    // These widths repeat those of insert_foreign_key_widgets: 130 for each action and 28 for the
    // remove button. The reference heading has no second cell because it spans both the table
    // select and the column select.
    header_row->addWidget(fixed_cell(QStringLiteral("ON UPDATE"), 130, header));
    header_row->addWidget(fixed_cell(QStringLiteral("ON DELETE"), 130, header));
    header_row->addWidget(fixed_cell({}, 28, header));
    body->addWidget(header);
    auto* rows = new QWidget(fk_body_);
    fk_rows_ = new QVBoxLayout(rows);
    fk_rows_->setContentsMargins(0, 0, 0, 0);
    fk_rows_->setSpacing(kit::rem_px(0.25));
    body->addWidget(rows);
    tables_error_ = form_text({}, 0.75, "danger.background", fk_body_);
    tables_error_->setObjectName("fk-tables-error");
    tables_error_->setWordWrap(true);
    body->addWidget(tables_error_);
    card->column()->addWidget(fk_body_);
    return card;
}

// Appends the widgets for a foreign key that the model has already created under `id`. The
// handlers keep the id and not a position, so removing another row does not affect them. The
// selects start empty and are filled by the refresh that follows in add_foreign_key_row.
void CreateTableForm::insert_foreign_key_widgets(std::uint64_t id) {
    ForeignKeyWidgets w;
    w.id = id;
    w.row = new QWidget(this);
    w.row->setObjectName(QStringLiteral("fk-row-%1").arg(id));
    auto* stack = new QVBoxLayout(w.row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kit::rem_px(0.25));
    auto* line = new QWidget(w.row);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::rem_px(0.5));
    w.column = new_select("fk-column", line);
    // The ignored width lets this select and the reference group share what the fixed cells leave
    // over, in equal parts, as their headings do.
    w.column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(w.column, 1);
    auto* reference = new QWidget(line);
    reference->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* reference_row = new QHBoxLayout(reference);
    reference_row->setContentsMargins(0, 0, 0, 0);
    reference_row->setSpacing(kit::rem_px(0.25));
    w.ref_table = new kit::SearchableSelect(reference);
    w.ref_table->setObjectName("fk-ref-table");
    w.ref_table->setMinimumContentsLength(6);
    w.ref_table->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    reference_row->addWidget(w.ref_table, 1);
    w.ref_column = new_select("fk-ref-column", reference);
    w.ref_column->setFixedWidth(120);
    reference_row->addWidget(w.ref_column);
    row->addWidget(reference, 1);
    w.on_update = new_select("fk-on-update", line);
    w.on_update->setFixedWidth(130);
    row->addWidget(w.on_update);
    w.on_delete = new_select("fk-on-delete", line);
    w.on_delete->setFixedWidth(130);
    row->addWidget(w.on_delete);
    w.remove = icon_button("icons/x.svg", "query.table_forms.remove_foreign_key",
                           QStringLiteral("fk-remove-%1").arg(id), line);
    w.remove->setFixedWidth(28);
    row->addWidget(w.remove);
    stack->addWidget(line);
    w.warning = form_text({}, 0.75, "danger.background", w.row);
    w.warning->setObjectName("fk-warning");
    w.warning->setWordWrap(true);
    stack->addWidget(w.warning);

    // Makes one handler for four of the selects, with a pointer to member saying which choice to
    // change. The combo box is taken from sender(), which is valid only while the signal is being
    // delivered. The row is looked up each time, so a signal for a removed row does nothing.
    auto choose = [this, id](model_ns::Select model_ns::ForeignKeyRow::*select) {
        return [this, id, select](int index) {
            auto* row = model_ns::find_foreign_key_row(model_, id);
            auto* combo = qobject_cast<QComboBox*>(sender());
            if (!row || !combo || index < 0) return;
            (row->*select).chosen = kit::to_utf8(combo->itemText(index));
            refresh();
        };
    };
    connect(w.column, &QComboBox::activated, this, choose(&model_ns::ForeignKeyRow::column));
    connect(w.ref_column, &QComboBox::activated, this,
            choose(&model_ns::ForeignKeyRow::ref_column));
    connect(w.on_update, &QComboBox::activated, this, choose(&model_ns::ForeignKeyRow::on_update));
    connect(w.on_delete, &QComboBox::activated, this, choose(&model_ns::ForeignKeyRow::on_delete));
    QComboBox* ref_table = w.ref_table;
    // The referenced table does not use `choose`, because a new table also changes which columns
    // can be referenced and may need a load from the server. Like the others it listens to
    // activated, which reports user choices and not the changes made by fill.
    connect(w.ref_table, &QComboBox::activated, this, [this, id, ref_table](int index) {
        if (index >= 0) choose_referenced_table(id, kit::to_utf8(ref_table->itemText(index)));
    });
    connect(w.remove, &QPushButton::clicked, this, [this, id] { remove_foreign_key_row(id); });

    fk_rows_->addWidget(w.row);
    fk_widgets_.push_back(w);
}

// Shows which connection and database the table will be created in. It can be called again: the
// old line is removed first. takeAt hands over the layout item but does not delete its widget, so
// both are deleted here, and the loop ends when it returns null.
void CreateTableForm::set_target(storage::DbKind kind, const QString& connection) {
    while (auto* item = target_slot_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    target_slot_->addWidget(task_dialog::target_line(kind, connection, q(model_.database),
                                                     "create-table-db-tip", this));
}

// The model grows first, since insert_column_widgets reads the new row from it. With three columns
// before the call, the new one has index 3, which is the size of four less one. Focus goes to its
// name so that typing can go on at once.
void CreateTableForm::add_column() {
    model_ns::add_column(model_);
    insert_column_widgets(model_.columns.size() - 1);
    column_widgets_.back().name->setFocus();
    refresh();
}

// Adds a row directly below the one whose name input is given, so Enter in row 1 makes a new row 2
// and moves the former row 2 to 3. An input that belongs to no current row is ignored.
void CreateTableForm::insert_column_after(const QLineEdit* name_input) {
    const auto index = column_index(name_input);
    if (!index) return;
    model_ns::insert_column_after(model_, *index);
    insert_column_widgets(*index + 1);
    column_widgets_[*index + 1].name->setFocus();
    refresh();
}

void CreateTableForm::remove_column(std::size_t index) {
    if (index >= model_.columns.size()) return;
    model_ns::remove_column(model_, index);
    // The entry is copied because erasing it would leave a reference to it invalid, and the row
    // widget is still needed afterwards.
    auto widgets = column_widgets_[index];
    column_widgets_.erase(column_widgets_.begin() + static_cast<std::ptrdiff_t>(index));
    widgets.row->hide();
    // The call usually comes from the clicked signal of the remove button inside this row.
    // Deleting the row at once would destroy the sender during its own signal, so it is hidden now
    // and deleted later by the event loop.
    widgets.row->deleteLater();
    refresh();
}

void CreateTableForm::add_foreign_key_row() {
    insert_foreign_key_widgets(model_ns::add_foreign_key_row(model_));
    refresh();
}

// Removes the row from the model and from the widgets by the same id. An id that has no widgets
// changes nothing but still redraws.
void CreateTableForm::remove_foreign_key_row(std::uint64_t id) {
    model_ns::remove_foreign_key_row(model_, id);
    for (auto it = fk_widgets_.begin(); it != fk_widgets_.end(); ++it) {
        if (it->id != id) continue;
        it->row->hide();
        it->row->deleteLater();
        // Erasing makes the iterator invalid, so the loop has to end here and must not advance it.
        fk_widgets_.erase(it);
        break;
    }
    refresh();
}

// Appends an index to the model and a row of widgets to skip_widgets_, which keeps their positions
// equal. The type input starts with the value the new model row brings along, and the other inputs
// start empty.
void CreateTableForm::add_skip_index_row() {
    const auto index = model_.skip_indexes.size();
    model_.skip_indexes.emplace_back();
    SkipIndexWidgets w;
    w.row = new QWidget(this);
    auto* row = new QHBoxLayout(w.row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::rem_px(0.5));
    // This reference is good only until the vector grows again. It is read while the row is built,
    // and the handlers below look the row up anew instead of keeping it.
    const auto& values = model_.skip_indexes.back();
    w.name = keyed_input({}, "query.table_forms.index_name_placeholder", w.row);
    w.name->setObjectName("skip-index-name");
    w.name->setFixedWidth(130);
    row->addWidget(w.name);
    w.expression = keyed_input({}, "query.table_forms.expr_placeholder", w.row);
    w.expression->setObjectName("skip-index-expression");
    row->addWidget(w.expression, 1);
    auto* type_group = new QWidget(w.row);
    type_group->setFixedWidth(240);
    auto* type_row = new QHBoxLayout(type_group);
    type_row->setContentsMargins(0, 0, 0, 0);
    type_row->setSpacing(kit::rem_px(0.25));
    w.type = keyed_input(q(values.type), "query.table_forms.col_type_placeholder", type_group);
    w.type->setObjectName("skip-index-type");
    type_row->addWidget(w.type, 1);
    type_row->addWidget(with_text_key(
        preset_menu_button({}, nullptr, db::sql::create_table_form::skip_index_type_presets(),
                           w.type, QStringLiteral("skip-index-preset-%1").arg(index), type_group),
        "query.table_forms.preset"));
    row->addWidget(type_group);
    w.granularity = new_input({}, QStringLiteral("1"), w.row);
    w.granularity->setObjectName("skip-index-granularity");
    w.granularity->setFixedWidth(70);
    row->addWidget(w.granularity);
    // The row widget serves as the key. A handler finds its position in skip_widgets_ and writes
    // to the model entry at the same position, so the two vectors must keep the same order.
    const QWidget* key = w.row;
    auto bind = [this, key](QLineEdit* input, std::string model_ns::SkipIndexRow::*field) {
        connect(input, &QLineEdit::textChanged, this, [this, key, field](const QString& text) {
            for (std::size_t i = 0; i < skip_widgets_.size(); ++i)
                if (skip_widgets_[i].row == key) model_.skip_indexes[i].*field = kit::to_utf8(text);
            refresh();
        });
    };
    bind(w.name, &model_ns::SkipIndexRow::name);
    bind(w.expression, &model_ns::SkipIndexRow::expression);
    bind(w.type, &model_ns::SkipIndexRow::type);
    bind(w.granularity, &model_ns::SkipIndexRow::granularity);
    skip_rows_->addWidget(w.row);
    skip_widgets_.push_back(w);
    refresh();
}

void CreateTableForm::set_preview_expanded(bool expanded) {
    // The state is kept in the model, so later redraws leave the preview open or closed as it was.
    // The statements are built by refresh, and only while the preview is open.
    model_.preview_open = expanded;
    refresh();
}

void CreateTableForm::set_foreign_keys_expanded(bool expanded) {
    model_.foreign_keys_open = expanded;
    refresh();
}

void CreateTableForm::choose_referenced_table(std::uint64_t id, const std::string& table) {
    // The model records the choice and returns a load only if the table's columns have to be
    // fetched. It is told whether there is a driver, because start_column_load cannot work without
    // one. The refresh below shows the state until the answer comes.
    auto load = model_ns::on_referenced_table_changed(model_, id, table, bool(driver_));
    if (load) start_column_load(*load);
    refresh();
}

// Carries the model's foreign keys over to their widgets, matched by id, and skips widgets whose
// row is no longer in the model. fill leaves an unchanged select alone, so this can run at every
// keystroke. The warning label takes no room while there is nothing to warn of.
void CreateTableForm::sync_foreign_keys() {
    for (const auto& w : fk_widgets_) {
        const auto* row = model_ns::find_foreign_key_row(model_, w.id);
        if (!row) continue;
        fill(w.column, row->column);
        fill(w.ref_table, row->ref_table);
        fill(w.ref_column, row->ref_column);
        fill(w.on_update, row->on_update);
        fill(w.on_delete, row->on_delete);
        const auto warning = model_ns::foreign_key_warning(model_, *row);
        w.warning->setText(warning ? q(*warning) : QString());
        w.warning->setVisible(warning.has_value());
    }
}

void CreateTableForm::fit_type_column() {
    // At least the width the form was drawn for; at most a long type's, beyond which a longer
    // text scrolls in its field and the cells after it stay in sight.
    const int least = kit::scaled_px(150);
    const int most = kit::scaled_px(280);
    // One width serves all rows and the heading, or the cells behind would not line up. Without
    // scaling, short types stay at 150 px. A longest type that needs 226 px with spacing and
    // button sets all cells to 226, and one that needs 320 is cut to 280.
    int width = least;
    for (const auto& w : column_widgets_) {
        const int spacing = w.type_cell->layout()->spacing();
        width = std::max(width, table_forms::input_width_for(w.type, w.type->text()) + spacing +
                                    w.type_preset->sizeHint().width());
    }
    width = std::min(width, most);
    for (const auto& w : column_widgets_) w.type_cell->setFixedWidth(width);
    if (type_head_) type_head_->setFixedWidth(width);
}

// Redraws from the model whatever can change, and is called after each change to it. It writes no
// text into the bound inputs: that would emit textChanged, whose handler calls refresh again, and
// could move the cursor while the user types.
void CreateTableForm::refresh() {
    if (!footer_left_) return;  // still building
    column_count_->setText(
        kit::tr("query.table_forms.column_count", {{"n", model_.columns.size()}}));
    for (std::size_t i = 0; i < column_widgets_.size(); ++i) {
        name_column_row(column_widgets_[i], i);
        QPalette palette = column_widgets_[i].row->palette();
        // Rows with an odd index, such as the second and the fourth, get the stripe and the others
        // are transparent. It is set for all rows each time because an insertion or removal turns
        // odd rows into even ones.
        palette.setColor(QPalette::Window, i % 2
                                               ? kit::Theme::global().color("table.even.background")
                                               : QColor(Qt::transparent));
        column_widgets_[i].row->setPalette(palette);
    }
    fit_type_column();
    if (fk_card_) {
        fk_chevron_->setPixmap(kit::icon_pixmap(
            model_.foreign_keys_open ? "icons/chevron-down.svg" : "icons/chevron-right.svg",
            kit::Theme::global().color("muted.foreground"), 14));
        fk_body_->setVisible(model_.foreign_keys_open);
        sync_foreign_keys();
        tables_error_->setText(model_.tables_error ? q(*model_.tables_error) : QString());
        tables_error_->setVisible(model_.tables_error.has_value());
    }
    preview_chevron_->setPixmap(
        kit::icon_pixmap(model_.preview_open ? "icons/chevron-down.svg" : "icons/chevron-right.svg",
                         kit::Theme::global().color("muted.foreground"), 14));
    // Both parts are hidden first, and at most one is shown again: the statements if they can be
    // built, otherwise the error that explains why not. A closed preview shows neither and builds
    // no SQL.
    preview_->setVisible(false);
    preview_error_->setVisible(false);
    if (model_.preview_open) {
        const auto statements = model_ns::preview_statements(model_);
        if (statements) {
            QStringList texts;
            for (const auto& statement : *statements) texts << q(statement);
            preview_->set_statements(texts);
            preview_->setVisible(true);
        } else {
            preview_error_->setText(q(statements.error()));
            preview_error_->setVisible(true);
        }
    }
    if (model_.submit_error) {
        footer_key_->setVisible(false);
        footer_left_->setText(q(*model_.submit_error));
        // The same label shows errors and the hint, so each branch sets both colour and size.
        // Otherwise the hint would keep the look of an earlier error.
        kit::use_text_color(footer_left_, "danger.background");
        QFont font = footer_left_->font();
        font.setPixelSize(kit::rem_px(0.875));
        footer_left_->setFont(font);
    } else {
        footer_key_->setVisible(true);
        footer_left_->setText(kit::tr("query.table_forms.enter_hint"));
        kit::use_text_color(footer_left_, "muted.foreground");
        QFont font = footer_left_->font();
        font.setPixelSize(kit::rem_px(0.75));
        footer_left_->setFont(font);
    }
    // Emitted last, so a receiver finds the widgets already up to date. The early return at the
    // top emits nothing.
    emit refreshed();
}

namespace {

// Both parts have to agree: the statements are what would be run, and the typed names are what the
// server is asked about.
bool same_plan(const model_ns::CreateTablePlan& a, const model_ns::CreateTablePlan& b) {
    return a.statements == b.statements && a.typed_names == b.typed_names;
}

}  // namespace

// Builds a plan and passes it on, either at once or after the server has checked the typed names.
// Pressing submit twice on the same form asks once, because the second plan equals the one being
// checked. If a name is edited in between, the plans differ, the old check is cancelled and the
// new names are asked for.
void CreateTableForm::submit() {
    auto plan = model_ns::submit(model_);
    // A plan already being checked waits for its answer; another one is checked anew.
    if (plan && checking_ && same_plan(*plan, *checking_)) return;
    name_check_.cancel();
    checking_.reset();
    // Comes before the return for a missing plan, so that the footer shows the error left by a
    // failed submit.
    refresh();
    if (!plan || !on_submit_) return;
    // With no driver there is nobody to ask, and with no typed names there is nothing to ask, so
    // the plan goes to the handler directly.
    if (!driver_ || plan->typed_names.empty()) {
        on_submit_(std::move(*plan));
        return;
    }
    checking_ = *plan;
    auto names = plan->typed_names;  // before the plan moves into the completion
    name_check_.run(
        this,
        [driver = driver_, names = std::move(names)] { return check_typed_names(driver, names); },
        [this, built = std::move(*plan)](std::expected<void, std::string> kept) {
            // Cleared before any of the returns below. If it stayed set after a refused or
            // outdated answer, the next submit of the same plan would be taken for a check still
            // running and would do nothing.
            checking_.reset();
            // Edited while the server was asked: the answer is for names the form no longer
            // holds, and the next submit asks for the ones it does.
            const auto now = model_ns::build(model_);
            // The plan is built again from the form as it is now and compared with the one that
            // was checked. An answer for a form that has changed, or that no longer gives a plan,
            // is dropped without a message.
            if (!now || !same_plan(*now, built)) return;
            if (!kept) {
                // The refusal is stored as the submit error, so it appears in the footer like the
                // errors found before asking the server, and the handler is not called.
                model_.submit_error = kept.error();
                refresh();
                return;
            }
            on_submit_(built);
        });
}

// Starts the loads that need no input from the user. Without a driver nothing is fetched. The
// background functions work on copies of the driver and the database name and not on the form, and
// only the completions change the model.
void CreateTableForm::load_referenced_tables() {
    if (!driver_) return;
    // A default or comment holding a backslash is written as this server's sessions read it.
    if (model_.dialect == 0)
        kit::run_in_background(
            this,
            [driver = driver_, database = model_.database] {
                return model_ns::fetch_session_escapes(driver, database);
            },
            [this](std::optional<db::sql::MySqlEscapes> escapes) {
                // If the server's setting could not be read, the model keeps the escapes it was
                // created with, and no redraw is needed.
                if (!escapes) return;
                model_.escapes = *escapes;
                refresh();
            });
    // Independent of the load above, so the two answers may come in either order. refresh then
    // shows what the model has taken over: tables to choose from, or an error under the foreign
    // key rows.
    kit::run_in_background(
        this,
        [driver = driver_, database = model_.database] {
            return model_ns::fetch_table_names(driver, database);
        },
        [this](model_ns::TableList tables) {
            model_ns::apply_referenced_tables(model_, std::move(tables));
            refresh();
        });
}

// Fetches the columns of one referenced table. The row id and the generation travel with the
// request and return with the answer, so the model can tell an answer for an earlier choice from
// the current one, as when a second table is picked before the first has loaded. The form is
// redrawn only if the model took the result over.
void CreateTableForm::start_column_load(const model_ns::ColumnLoad& load) {
    kit::run_in_background(
        this,
        [driver = driver_, database = model_.database, table = load.table] {
            return model_ns::fetch_column_names(driver, database, table);
        },
        [this, id = load.row_id, generation = load.generation](model_ns::ColumnListResult r) {
            if (model_ns::apply_referenced_columns(model_, std::move(r), id, generation)) refresh();
        });
}

// Handles events of the column rows, their name inputs and the two fold toggles, on which this
// filter is installed. Clicks on a toggle and Enter in a name input are consumed by returning
// true, while pointer events only update the remove button and travel on.
bool CreateTableForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        for (const auto& w : column_widgets_)
            if (w.row == watched) show_remove_button(w, event->type() == QEvent::Enter);
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched->objectName() == QLatin1String("sql-preview-toggle")) {
            // The new state is the opposite of the one in the model, so a click after a call to
            // set_preview_expanded still flips what is shown.
            set_preview_expanded(!model_.preview_open);
            return true;
        }
        if (watched->objectName() == QLatin1String("fk-toggle")) {
            set_foreign_keys_expanded(!model_.foreign_keys_open);
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // column_index matches only name inputs, which makes the cast to QLineEdit below valid.
        // Both the main and the keypad Enter count. Returning true keeps the key from the input
        // and from the dialog around it, where Enter could press a button.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            column_index(watched)) {
            // Enter adds a row below; secondary-Enter submits (when no key dispatcher took it).
            if (key->modifiers() & Qt::ControlModifier)
                submit();
            else
                insert_column_after(static_cast<QLineEdit*>(watched));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Creates the form without a parent and hands it to open_form_dialog, which puts it into the
// dialog. The form later finds that dialog through its window when the user cancels.
kit::Dialog* open_create_table_dialog(QWidget* window, std::uint8_t dialect,
                                      const std::string& database,
                                      db::driver::DriverCapabilities capabilities,
                                      storage::DriverOpener driver, CreateTableHandler handler) {
    auto* form =
        new CreateTableForm(database, dialect, capabilities, std::move(driver), std::move(handler));
    auto* dialog = open_form_dialog(
        window, "create-table-dialog",
        [] { return kit::tr("query.table_forms.create_table_title"); }, form);
    // With unscaled cells, the fixed parts of a column row take 20 + 150 + 120 + 3 × 56 + 32 = 490
    // px. That leaves 330 for the name, the gaps and the margins.
    dialog->setMinimumWidth(820);
    dialog->open();
    // Set after opening, so the table name has the focus in place of whatever widget the dialog
    // would otherwise start with.
    form->table_name_input()->setFocus();
    return dialog;
}

}  // namespace velmo::ui::object_ops
