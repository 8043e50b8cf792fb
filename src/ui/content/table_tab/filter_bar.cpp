/*
 * Draws the filter rows above the grid and turns them into conditions. Each row pairs a model with
 * its widgets, and the typed value stays in the line edit until snapshot() copies it out. Edits
 * change the model and then call refresh_row() to bring the widgets in line. Nothing is filtered
 * here: apply and preview parse the rows, show an error in the footer or emit the conditions.
 * Buttons and menus refer to a row by its id, because its index shifts as rows come and go.
 */
#include "ui/content/table_tab/filter_bar.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "lib/white_space.h"
#include "ui/actions/action.h"
#include "ui/actions/catalogue.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/mono_font.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::table_tab {

using db::driver::FilterCondition;
using db::driver::FilterOperator;

namespace {

// "Apply (Enter)": a tooltip and the key that does the same.
QString tip_with_key(const char* key, std::string_view keystroke) {
    return kit::tr(key) + QStringLiteral(" (") + shortcuts::keystroke_label(keystroke) +
           QStringLiteral(")");
}

QString shortcuts_hint() {
    return kit::tr("table.filter.shortcuts_hint",
                   {{"key1", shortcuts::display_keystroke("enter")},
                    {"key2", shortcuts::display_keystroke("secondary-enter")},
                    {"key3", shortcuts::display_keystroke("secondary-i")},
                    {"key4", shortcuts::display_keystroke("secondary-shift-i")},
                    {"key5", shortcuts::display_keystroke("secondary-up")},
                    {"key6", shortcuts::display_keystroke("secondary-down")},
                    {"key7", shortcuts::display_keystroke("secondary-b")},
                    {"key8", kit::to_utf8(shortcuts::shortcut_label("data.toggle_filter"))}});
}

// Makes the object name unique for each row: "filter-value" with id 3 gives "filter-value-3".
QString row_id(const char* element, std::uint64_t id) {
    return QStringLiteral("%1-%2").arg(QLatin1String(element)).arg(id);
}

}  // namespace

FilterBar::FilterBar(QWidget* parent) : QWidget(parent) {
    shortcuts::set_key_context(this, "FilterBar");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 8, 12, 8);
    outer->setSpacing(4);
    rows_layout_ = new QVBoxLayout;
    rows_layout_->setContentsMargins(0, 0, 0, 0);
    rows_layout_->setSpacing(4);
    outer->addLayout(rows_layout_);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 4, 0, 0);
    footer->setSpacing(8);
    auto* sql = new kit::Button(QStringLiteral("SQL"), this);
    sql->setObjectName("filter-sql");
    sql->set_icon_path(QStringLiteral("icons/square-code.svg"));
    sql->setToolTip(kit::tr("table.filter.preview_tip"));
    auto* keys = new kit::Button(QString(), this);
    keys->setObjectName("filter-shortcuts");
    keys->set_icon_path(QStringLiteral("icons/keyboard.svg"));
    keys->set_compact(true);
    shortcuts::follow_keymap(keys, [keys] { keys->setToolTip(shortcuts_hint()); });
    // One line, ending in "…" where the footer is too short; the whole text is in its tooltip.
    error_label_ = new kit::ElidedLabel(QString(), this);
    error_label_->setObjectName("filter-error");
    error_label_->setTextFormat(Qt::PlainText);
    // The ignored width keeps a long error from widening the bar; the label gets the space its
    // stretch factor leaves it.
    error_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    kit::follow_rem_font(error_label_, 0.875);
    kit::use_text_color(error_label_, "danger.background");
    auto* clear = new kit::Button(kit::tr("table.filter.clear"), this);
    clear->setObjectName("filter-clear");
    clear->setToolTip(kit::tr("table.filter.clear_tip"));
    auto* apply = new kit::Button(kit::tr("table.filter.apply_all") + QStringLiteral(" ") +
                                      shortcuts::keystroke_label("secondary-enter"),
                                  this);
    apply->setObjectName("filter-apply");
    footer->addWidget(sql);
    footer->addWidget(keys);
    footer->addWidget(error_label_, 1);
    footer->addWidget(clear);
    footer->addWidget(apply);
    outer->addLayout(footer);

    connect(sql, &QPushButton::clicked, this, &FilterBar::preview);
    connect(clear, &QPushButton::clicked, this, &FilterBar::clear);
    connect(apply, &QPushButton::clicked, this, &FilterBar::apply_all);

    // The keys act on the row whose value input has the focus.
    actions::on_action(this, std::string(actions::filter_bar::InsertFilter),
                       [this](const actions::Action&) {
                           // With the second of three rows focused the index is 1, so the new row
                           // goes to position 2. With no focused row it goes to the end.
                           const auto focused = focused_row_index();
                           insert_row(focused ? *focused + 1 : rows_.size());
                       });
    actions::on_action(this, std::string(actions::filter_bar::RemoveFilter),
                       [this](const actions::Action&) {
                           // Unlike inserting, removing needs a focused row; without one the key
                           // does nothing.
                           if (const auto focused = focused_row_index())
                               remove_row(rows_[*focused].model.id);
                       });
    actions::on_action(this, std::string(actions::filter_bar::ToggleFilterEnabled),
                       [this](const actions::Action&) {
                           if (const auto focused = focused_row_index())
                               toggle_row_enabled(rows_[*focused].model.id);
                       });
    // Inside the bar the line-start and line-end keys move between rows instead.
    actions::on_action(this, std::string(actions::kit_input::MoveToStart),
                       [this](const actions::Action&) { focus_adjacent_row(-1); });
    actions::on_action(this, std::string(actions::kit_input::MoveToEnd),
                       [this](const actions::Action&) { focus_adjacent_row(1); });
}

void FilterBar::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    // The background leaves out the bottom pixel line, which the second fill paints as the border.
    // A theme colour that does not parse falls back to the palette.
    painter.fillRect(rect().adjusted(0, 0, 0, -1),
                     kit::parse_color(kit::theme_css("background").toStdString())
                         .value_or(palette().window().color()));
    painter.fillRect(
        QRect(0, height() - 1, width(), 1),
        kit::parse_color(kit::theme_css("border").toStdString()).value_or(palette().mid().color()));
}

QString FilterBar::raw_label() const {
    return kit::tr(document_mode_ ? "table.filter.query_document" : "table.filter.raw_sql");
}

QString FilterBar::raw_placeholder() const {
    return document_mode_ ? QStringLiteral("{ age: { $gt: 30 }, status: 'A' }")
                          : kit::tr("table.filter.raw_placeholder");
}

// Only the wording of raw rows depends on the mode. Their operator and typed text stay as they
// are, so raw text is kept when the mode changes.
void FilterBar::set_document_mode(bool documents) {
    if (documents == document_mode_) return;
    document_mode_ = documents;
    for (auto& row : rows_) refresh_row(row);
}

void FilterBar::set_columns(std::vector<std::string> columns) {
    if (columns == columns_) return;
    // Rows are checked against the new list before it is moved into columns_. A row on "age" moves
    // to "id" when the new list is "id, name", and has no column when the list is empty. Raw rows
    // are corrected too, since they keep a column for later. Operators and values are left alone.
    for (auto& row : rows_) {
        if (!row.model.column || std::ranges::find(columns, *row.model.column) == columns.end())
            row.model.column =
                columns.empty() ? std::nullopt : std::optional<std::string>(columns.front());
    }
    columns_ = std::move(columns);
    for (auto& row : rows_) refresh_row(row);
}

// The pointer leads into rows_, so it must not be kept across an insert or an erase; look the row
// up again by id instead.
FilterBar::Row* FilterBar::find(std::uint64_t id) {
    const auto found = std::ranges::find(rows_, id, [](const Row& r) { return r.model.id; });
    return found == rows_.end() ? nullptr : &*found;
}

std::optional<std::size_t> FilterBar::index_of(std::uint64_t id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].model.id == id) return i;
    return std::nullopt;
}

FilterRow FilterBar::snapshot(const Row& row) const {
    FilterRow model = row.model;
    // The model's own value is not updated while the user types, so code that needs the value has
    // to go through here or read the line edit.
    model.value = row.value->text().toStdString();
    return model;
}

std::vector<FilterRow> FilterBar::rows() const {
    std::vector<FilterRow> out;
    out.reserve(rows_.size());
    for (const auto& row : rows_) out.push_back(snapshot(row));
    return out;
}

// Creates the widgets but leaves the texts, check state and visibility to refresh_row(), which has
// to follow. The id must already be set, as the object names and handlers are made from it.
void FilterBar::build_row_widgets(Row& row) {
    const std::uint64_t id = row.model.id;
    row.box = new QWidget(this);
    auto* line = new QHBoxLayout(row.box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    row.enabled = new QCheckBox(row.box);
    row.enabled->setObjectName(row_id("filter-enabled", id));
    row.enabled->setToolTip(tip_with_key("table.filter.toggle", "secondary-b"));
    row.column = new kit::Button(QString(), row.box);
    row.column->setObjectName(row_id("filter-col", id));
    row.column->setFixedWidth(160);
    row.op = new kit::Button(QString(), row.box);
    row.op->setObjectName(row_id("filter-op", id));
    row.op->setFixedWidth(112);
    row.value_box = new QWidget(row.box);
    auto* value_line = new QHBoxLayout(row.value_box);
    value_line->setContentsMargins(0, 0, 0, 0);
    row.value = new QLineEdit(row.value_box);
    row.value->setObjectName(row_id("filter-value", id));
    // Lets eventFilter() see Enter in this input before the line edit handles it.
    row.value->installEventFilter(this);
    value_line->addWidget(row.value);
    auto* apply = new kit::Button(kit::tr("table.filter.apply"), row.box);
    apply->setObjectName(row_id("filter-apply-row", id));
    apply->setToolTip(tip_with_key("table.filter.apply_row_tip", "enter"));
    auto* remove = new kit::Button(QString(), row.box);
    remove->setObjectName(row_id("filter-remove", id));
    remove->set_icon_path(QStringLiteral("icons/minus.svg"));
    remove->set_compact(true);
    remove->setToolTip(tip_with_key("table.filter.delete_tip", "secondary-shift-i"));
    auto* insert = new kit::Button(QString(), row.box);
    insert->setObjectName(row_id("filter-insert", id));
    insert->set_icon_path(QStringLiteral("icons/plus.svg"));
    insert->set_compact(true);
    insert->setToolTip(tip_with_key("table.filter.add_tip", "secondary-i"));
    line->addWidget(row.enabled);
    line->addWidget(row.column);
    line->addWidget(row.op);
    line->addWidget(row.value_box, 1);
    line->addWidget(apply);
    line->addWidget(remove);
    line->addWidget(insert);

    // Handlers keep the row's id only: a row removed meanwhile is simply not found.
    connect(row.enabled, &QCheckBox::clicked, this, [this, id](bool checked) {
        // The clicked signal comes from the user and not from setChecked(), so refresh_row() can
        // set the box without coming back here.
        if (Row* r = find(id)) r->model.enabled = checked;
    });
    connect(row.column, &QPushButton::clicked, this, [this, id] { open_column_menu(id); });
    connect(row.op, &QPushButton::clicked, this, [this, id] { open_op_menu(id); });
    connect(apply, &QPushButton::clicked, this, [this, id] { apply_row(id); });
    connect(remove, &QPushButton::clicked, this, [this, id] { remove_row(id); });
    connect(insert, &QPushButton::clicked, this, [this, id] {
        const auto index = index_of(id);
        // The new row goes below the one whose button was pressed. If that row is no longer found,
        // position 1 is used, which insert_row() limits to the number of rows.
        insert_row(index ? *index + 1 : 1);
    });
}

// Brings a row's widgets in line with its model; call it after each change to the column, operator
// or enabled flag. It does not touch the typed text.
void FilterBar::refresh_row(Row& row) {
    const bool raw = row.model.op == FilterOperator::Raw;
    row.enabled->setChecked(row.model.enabled);
    if (raw) {
        row.column->setText(raw_label());
    } else if (!row.model.column) {
        row.column->setText(kit::tr("table.filter.select_column"));
    } else {
        row.column->setText(QString::fromStdString(*row.model.column));
    }
    // A raw row is a whole condition in itself, so it has no operator to choose.
    row.op->setVisible(!raw);
    row.op->setText(QString::fromStdString(operator_label(row.model.op)));
    // IS NULL and IS NOT NULL take no value. The input is only hidden, so its text is there again
    // when another operator is chosen.
    row.value_box->setVisible(row.model.op != FilterOperator::IsNull &&
                              row.model.op != FilterOperator::IsNotNull);
    row.value->setPlaceholderText(raw ? raw_placeholder()
                                      : kit::tr("table.filter.value_placeholder"));
    // A default QFont takes the monospaced font off again when the row stops being raw.
    row.value->setFont(raw ? kit::mono_font() : QFont());
}

void FilterBar::insert_row(std::size_t position) {
    // A position past the end means appending, so callers may pass an index worked out before rows
    // were removed.
    position = std::min(position, rows_.size());
    Row row;
    // Ids only count up and are not given out again, so a handler of a removed row cannot hit a
    // newer one.
    row.model.id = next_row_id_++;
    // The row before the new one lends its column (a raw row too: the column it keeps).
    if (position > 0 && rows_[position - 1].model.column)
        row.model.column = rows_[position - 1].model.column;
    else if (!columns_.empty())
        row.model.column = columns_.front();
    build_row_widgets(row);
    refresh_row(row);
    rows_layout_->insertWidget(static_cast<int>(position), row.box);
    // The input is kept in a pointer because the row is moved into rows_ on the next line. It gets
    // the focus last, once the row is in both the layout and the list.
    QLineEdit* value = row.value;
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(position), std::move(row));
    value->setFocus(Qt::OtherFocusReason);
}

void FilterBar::focus_row(std::size_t index) {
    if (index < rows_.size()) rows_[index].value->setFocus(Qt::OtherFocusReason);
}

void FilterBar::remove_row(std::uint64_t id) {
    const auto index = index_of(id);
    if (!index) return;
    // The press may come from a button inside this box, whose signal is still being handled, so
    // the box is deleted later. Hiding it takes it off the screen at once.
    rows_[*index].box->hide();
    rows_[*index].box->deleteLater();
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*index));
    // An error can name a row by its number, and those numbers shift when a row goes.
    set_error(std::nullopt);
    // Removing the last row closes the bar instead of leaving it empty. No conditions are emitted
    // here, so what was applied is left to whoever handles closed().
    if (rows_.empty()) {
        emit closed();
        return;
    }
    // The focus goes to the row that moved up into the gap, or to the new last row. Removing index
    // 2 of three leaves two rows, and min(2, 1) focuses index 1.
    focus_row(std::min(*index, rows_.size() - 1));
}

// An empty column stands for the raw entry of the column menu and turns the row into a raw one.
void FilterBar::set_row_column(std::uint64_t id, std::optional<std::string> column) {
    Row* row = find(id);
    if (!row) return;
    if (!column) {
        // The row keeps the column it had, unused while it is raw.
        row->model.op = FilterOperator::Raw;
    } else {
        row->model.column = std::move(column);
        // A column cannot be compared with the raw operator, so a row leaving raw starts with
        // equality; any other operator is kept when the column changes.
        if (row->model.op == FilterOperator::Raw) row->model.op = FilterOperator::Eq;
    }
    refresh_row(*row);
}

void FilterBar::set_row_op(std::uint64_t id, FilterOperator op) {
    if (Row* row = find(id)) {
        row->model.op = op;
        refresh_row(*row);
    }
}

void FilterBar::toggle_row_enabled(std::uint64_t id) {
    if (Row* row = find(id)) {
        row->model.enabled = !row->model.enabled;
        refresh_row(*row);
    }
}

// Applies this row alone: the emitted list holds one condition, whatever the other rows say.
// Parsing can end in an error, in no condition at all, or in a condition; the first two show a
// message and emit nothing.
void FilterBar::apply_row(std::uint64_t id) {
    const auto index = index_of(id);
    if (!index) return;
    const FilterRow row = snapshot(rows_[*index]);
    auto condition = parse_row(row, *index);
    if (!condition) {
        set_error(QString::fromStdString(condition.error()));
        return;
    }
    std::optional<FilterCondition>& found = *condition;
    if (!found) {
        // A raw row in document mode is told that its document is empty; other rows are named by
        // number, counted from 1, so index 0 shows as row 1.
        set_error(document_mode_ && row.op == FilterOperator::Raw
                      ? kit::tr("table.filter.document_empty")
                      : kit::tr("table.filter.row_empty", {{"n", *index + 1}}));
        return;
    }
    set_error(std::nullopt);
    // The found reference still points into the parse result, so the condition can be moved out
    // without a copy.
    emit apply_requested({std::move(*found)});
}

// Shared by apply_all() and preview(), so both accept the same rows. None means that an error is
// now shown and the caller must emit nothing; an empty list is a valid result and is passed on.
std::optional<std::vector<FilterCondition>> FilterBar::checked_conditions() {
    auto conditions = collect_conditions(rows());
    if (!conditions) {
        set_error(QString::fromStdString(conditions.error()));
        return std::nullopt;
    }
    set_error(std::nullopt);
    return std::move(*conditions);
}

void FilterBar::apply_all() {
    if (auto conditions = checked_conditions()) emit apply_requested(*conditions);
}

void FilterBar::preview() {
    if (auto conditions = checked_conditions()) emit preview_requested(*conditions);
}

// Leaves one fresh row to type in and then asks for an empty filter. The bar stays open, unlike
// after removing the last row by hand.
void FilterBar::clear() {
    clear_rows();
    insert_row(0);
    emit apply_requested({});
}

// Does not emit closed() or apply_requested(), so callers can refill the bar without the table
// reacting in between.
void FilterBar::clear_rows() {
    for (auto& row : rows_) {
        row.box->hide();
        row.box->deleteLater();
    }
    rows_.clear();
    set_error(std::nullopt);
}

void FilterBar::set_rows(const std::vector<FilterCondition>& conditions) {
    clear_rows();
    for (const auto& condition : conditions) {
        // The row is added at the end, so back() is the new one. The column that insert_row()
        // borrowed from the row before is overwritten by the condition's own.
        insert_row(rows_.size());
        Row& row = rows_.back();
        row.model.column = condition.column;
        row.model.op = condition.op;
        row.value->setText(QString::fromStdString(values_text(condition)));
        // insert_row() drew the row with its starting operator, so it is drawn again to show the
        // right column and to hide or show the value input.
        refresh_row(row);
    }
    set_error(std::nullopt);
}

void FilterBar::show_rows() {
    // An empty bar gets one row, so there is an input to focus; existing rows are kept as they
    // were.
    if (rows_.empty()) insert_row(0);
    focus_row(0);
}

// Focus on a row's buttons or check box does not count. A row whose value input is hidden is not
// found either, since a hidden input cannot hold the focus.
std::optional<std::size_t> FilterBar::focused_row_index() const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].value->hasFocus()) return i;
    return std::nullopt;
}

bool FilterBar::focus_adjacent_row(int step) {
    const auto focused = focused_row_index();
    if (!focused) return false;
    // The target is signed, so a step of -1 from row 0 gives -1 and fails the range check instead
    // of wrapping to a huge index.
    const auto target = static_cast<std::ptrdiff_t>(*focused) + step;
    if (target >= 0 && static_cast<std::size_t>(target) < rows_.size())
        focus_row(static_cast<std::size_t>(target));
    // True means that a row had the focus, not that it moved: from the last of three rows a step
    // of 1 gives target 3, and the focus stays.
    return true;
}

// Switches off the first enabled row that stands for the condition and stops there, so a duplicate
// row stays enabled. It changes the row only and emits nothing.
void FilterBar::disable_matching_row(const FilterCondition& condition) {
    for (auto& row : rows_) {
        if (!row.model.enabled) continue;
        const bool raw = row.model.op == FilterOperator::Raw;
        // A raw row keeps a column it does not use, so only the operator is compared for it; other
        // rows must agree in column and operator.
        const bool matches = raw ? condition.op == FilterOperator::Raw
                                 : row.model.column && *row.model.column == condition.column &&
                                       row.model.op == condition.op;
        if (!matches) continue;
        // The typed text is parsed with the row's operator and compared as a list of values. Text
        // that does not parse matches nothing, and the row stays enabled.
        const auto values = parse_values(row.model.op, row.value->text().toStdString());
        if (values && *values == condition.values) {
            row.model.enabled = false;
            refresh_row(row);
            return;
        }
    }
}

void FilterBar::set_error(std::optional<QString> error) {
    error_ = std::move(error);
    // None clears both the label and its tooltip, so an old message cannot linger in the tooltip.
    error_label_->set_full_text(error_.value_or(QString()));
    error_label_->setToolTip(error_.value_or(QString()));
}

void FilterBar::open_column_menu(std::uint64_t id) {
    Row* row = find(id);
    if (!row) return;
    QMenu menu(this);
    menu.setObjectName("filter-column-menu");
    const bool raw = row->model.op == FilterOperator::Raw;
    QAction* raw_entry = menu.addAction(raw_label());
    raw_entry->setCheckable(true);
    raw_entry->setChecked(raw);
    menu.addSeparator();
    // The choice is recognised by its action and not by its text, since a column may have the same
    // name as the raw entry.
    std::vector<std::pair<QAction*, std::string>> entries;
    for (const auto& name : columns_) {
        QAction* entry = menu.addAction(QString::fromStdString(name));
        entry->setCheckable(true);
        // A raw row still remembers a column, but only the raw entry is ticked for it.
        entry->setChecked(!raw && row->model.column == name);
        entries.emplace_back(entry, name);
    }
    QPointer<FilterBar> self(this);
    // The menu runs its own event loop, in which rows can change, so the row pointer is not used
    // after it. The setter finds the row again by id. A dismissed menu returns null.
    QAction* chosen = menu.exec(row->column->mapToGlobal(QPoint(0, row->column->height())));
    if (!self || !chosen) return;
    if (chosen == raw_entry) {
        set_row_column(id, std::nullopt);
        return;
    }
    for (const auto& [entry, name] : entries)
        if (entry == chosen) set_row_column(id, name);
}

void FilterBar::open_op_menu(std::uint64_t id) {
    Row* row = find(id);
    if (!row) return;
    QMenu menu(this);
    menu.setObjectName("filter-op-menu");
    std::vector<std::pair<QAction*, FilterOperator>> entries;
    for (const auto op : row_operators()) {
        QAction* entry = menu.addAction(QString::fromStdString(operator_label(op)));
        entry->setCheckable(true);
        entry->setChecked(row->model.op == op);
        entries.emplace_back(entry, op);
    }
    QPointer<FilterBar> self(this);
    // As in the column menu, the row is looked up again by id after the menu closes, and a
    // dismissed menu changes nothing.
    QAction* chosen = menu.exec(row->op->mapToGlobal(QPoint(0, row->op->height())));
    if (!self || !chosen) return;
    for (const auto& [entry, op] : entries)
        if (entry == chosen) set_row_op(id, op);
}

bool FilterBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Qt reports the main key as Return and the one on the number pad as Enter; both apply.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            for (const auto& row : rows_) {
                // Only the value inputs of current rows are handled; for anything else the event
                // goes on to the base class.
                if (row.value != watched) continue;
                // With Control, which Qt maps to Command on macOS, all rows are applied; plain
                // Enter applies only the row being typed in.
                if (key->modifiers().testFlag(Qt::ControlModifier))
                    apply_all();
                else
                    apply_row(row.model.id);
                // Returning true keeps the key from the line edit. It also ends the loop at once,
                // which matters because a listener to apply_requested() may have changed rows_ by
                // now.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace velmo::ui::content::table_tab
