/*
 * Turns the dialog's state into widgets: each redraw() deletes the page and the footer and builds
 * them again, as the form, the progress page or the summary of a finished run. The build methods
 * read members such as options_, mapping_, structure_ and preview_, and their controls hand a
 * change to the set_ methods instead of editing those members themselves. Of the page's widgets
 * only encoding_ and a new table's inputs live on, so they are moved out of the old page before it
 * goes and are shown again in the new one. While the file or the table is unread or failed, the
 * cards show a message in place of their rows.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "db/sql/create_table/type_presets.h"
#include "platform/known_folders.h"
#include "ui/import_dialog/form_parts.h"
#include "ui/import_dialog/form_state.h"
#include "ui/import_dialog/import_dialog.h"
#include "ui/kit/body_scroll.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/chip.h"
#include "ui/kit/icons.h"
#include "ui/kit/kept_focus.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/weighted_row.h"
#include "ui/task_dialog/elided_label.h"
#include "ui/ui_helpers/input_cell.h"
#include "ui/ui_helpers/preset_menu_button.h"

namespace velmo::ui::import_dialog {

namespace csv = transfer::csv_import;
using db::driver::ColumnDescription;

namespace {

QString css(double rem_size, std::string_view color_key = {}, int weight = 0) {
    return task_dialog::text_css(rem_size, color_key, weight);
}

// Used for the empty slot in the header and for the arrow in every row: the two must stay equal or
// the columns after them no longer line up.
constexpr int kMappingArrowWidth = 24;
// Passed through scaled_px both in the header and in the rows, for the same reason.
constexpr int kMappingSourceWidth = 168;  // at the default text size
// The least the mapping or new table's columns take beside the format and write cards.
constexpr int kLeastColumnsWidth = 450;  // at the default text size

// One line of the mapping list: the target column (stretching), the arrow, the source select
// and the example (stretching as much as the target).
QHBoxLayout* mapping_line(QWidget* row = nullptr) {
    // Without a row the layout has no owner yet: the caller must add it to another layout, as the
    // mapping header does.
    auto* line = new QHBoxLayout(row);
    // Only a real row gets 2 px above and below; the header line has no margins of its own.
    line->setContentsMargins(0, row ? 2 : 0, 0, row ? 2 : 0);
    line->setSpacing(kit::rem_px(0.5));
    return line;
}

// A list of rows at most 260 px high that scrolls; rows go into the returned layout.
std::pair<QScrollArea*, QVBoxLayout*> scrolling_rows(const char* id, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setObjectName(id);
    area->setFrameShape(QFrame::NoFrame);
    // The rows widget follows the width of the view. With the horizontal bar off there is no way
    // to scroll sideways, so a row has to fit by shrinking or eliding its parts.
    area->setWidgetResizable(true);
    area->setMaximumHeight(260);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget(area);
    auto* list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(kit::rem_px(0.25));
    // The area owns the rows widget from here on, and callers get it back through area->widget().
    // The layout is set on it first, because a layout added after setWidget would leave the
    // contents unseen.
    area->setWidget(rows);
    return {area, list};
}

QLabel* text_label(const QString& text, const QString& style, QWidget* parent,
                   const char* id = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(style);
    if (id) label->setObjectName(id);
    return label;
}

using kit::q;

// A titled card: its icon, title and an optional muted count on one line, then the body.
std::pair<QFrame*, QVBoxLayout*> card(const char* id, const char* icon, const QString& title,
                                      const QString& count, QWidget* parent) {
    const kit::Theme& theme = kit::Theme::global();
    auto* frame = new QFrame(parent);
    frame->setObjectName(id);
    // The id selector keeps the border on this frame: a plain QFrame rule would also draw it round
    // the labels inside, as QLabel is a QFrame. The id must therefore be one that no child shares.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: %3px; }")
                             .arg(QString::fromUtf8(id), kit::css_color(theme.color("border")))
                             .arg(std::lround(theme.radius())));
    auto* column = new QVBoxLayout(frame);
    const int pad = kit::rem_px(0.75);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(kit::rem_px(0.5));
    auto* title_line = new QHBoxLayout;
    title_line->setSpacing(kit::rem_px(0.5));
    title_line->addWidget(
        new kit::IconLabel(QString::fromUtf8(icon), "muted.foreground", kit::rem_px(1), frame));
    title_line->addWidget(text_label(title, css(0.875, {}, 600), frame));
    title_line->addStretch(1);
    // An empty count leaves the title alone on its line. Otherwise the label is named after the
    // card, so "import-mapping-card" gives "import-mapping-card-count".
    if (!count.isEmpty()) {
        auto* counted = text_label(count, css(0.75, "muted.foreground"), frame);
        counted->setObjectName(QStringLiteral("%1-count").arg(QString::fromUtf8(id)));
        title_line->addWidget(counted);
    }
    column->addLayout(title_line);
    return {frame, column};
}

// A label beside its control, so the groups stay low; or over it, for a control that needs the
// group's whole width.
QWidget* form_row(const QString& label, QWidget* control, QWidget* parent, bool stacked = false) {
    auto* row = new QWidget(parent);
    // The casts give both branches one type, so the code below can treat either layout as a
    // QBoxLayout.
    QBoxLayout* column = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout(row))
                                 : static_cast<QBoxLayout*>(new QHBoxLayout(row));
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(stacked ? 0.25 : 0.5));
    auto* caption = text_label(label, css(0.75, "muted.foreground"), row);
    // One caption width for all side-by-side rows makes their controls start at the same x. A
    // stacked row has nothing beside its caption to line up with.
    if (!stacked) caption->setFixedWidth(kit::scaled_px(84));
    column->addWidget(caption);
    // A change of parent hides a widget, and redraw() has already hidden the kept inputs that come
    // through here, so without show() they would stay invisible in the new page.
    control->setParent(row);
    control->show();
    column->addWidget(control, 1);
    return row;
}

}  // namespace

// Rebuilds everything from the members. Each widget of the old page and footer is destroyed on the
// way, apart from the kept inputs, so no pointer to one of them may be used across this call.
void ImportDialog::redraw() {
    ++redraws_;
    // Read before anything is hidden: hiding the focused widget moves the focus away, and it could
    // not be found afterwards.
    QWidget* focused = QApplication::focusWidget();
    const kit::KeptFocus kept_keys(this);  // on a control made anew: the one of its name
    // The inputs and the encoding select outlive a redraw: they keep their text and focus.
    std::vector<QWidget*> kept{encoding_};
    if (new_table_) {
        kept.push_back(new_table_->table_name_input);
        for (auto& column : new_table_->columns) {
            kept.push_back(column.name_input);
            kept.push_back(column.type_input);
        }
    }
    // Deleting a widget deletes its children, so the kept ones become children of the dialog
    // first. They are hidden because they lie in no layout there, and they stay hidden if the next
    // page has no place for them.
    for (QWidget* widget : kept)
        if (widget) {
            widget->hide();
            widget->setParent(this);
        }
    delete page_;
    delete footer_;
    page_ = new QWidget;
    auto* column = new QVBoxLayout(page_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(1));
    column->addWidget(task_dialog::target_line(target_.kind, q(target_.connection_name),
                                               q(target_.database), "import-db-tip", page_));
    // The has_value results pick the page. The branches below test the optionals again before they
    // dereference them, and whatever fits neither ends up at the form.
    const auto page = import_page(run_.has_value(), outcome_.has_value());
    if (page == ImportPage::Done && outcome_)
        column->addWidget(build_done(*outcome_, page_));
    else if (page == ImportPage::Progress && run_)
        column->addWidget(build_progress(*run_, page_));
    else
        column->addWidget(build_form(page_));
    column->addStretch(1);
    scroll_->hold(page_);
    // The footer goes into the dialog's own column and not into page_, so it does not scroll away
    // with the form.
    footer_ = build_footer(nullptr);
    column_->addWidget(footer_);
    // A layout shows a new page only once the loop runs again, and a widget not yet shown takes
    // no focus: show it now and give the focus back at once, so no key lands in between.
    if (isVisible()) {
        page_->show();
        footer_->show();
    }
    // A kept input gets the focus back only if the new page really shows it: on the progress page
    // encoding_ still exists but stays hidden. In all other cases the focus goes by name to the
    // control made anew.
    if (focused && std::ranges::find(kept, focused) != kept.end() && focused->isVisible())
        focused->setFocus();
    else
        kept_keys.give_to(this);
    // Another page: the dialog takes that page's height.
    if (page != shown_page_) {
        // Only a change of page resizes the dialog, so a redraw of the same page leaves a size
        // chosen by the user alone. The zero timer waits until the loop has handled the new
        // layout, and with this as its context it does not fire for a destroyed dialog.
        shown_page_ = page;
        QTimer::singleShot(0, this, [this] { adjustSize(); });
    }
}

void ImportDialog::refresh_footer() {
    // The lock of a created table and every check follow the inputs: redraw all of it.
    request_redraw();
}

// Lays out the file line, then the format and write cards beside the columns card, then the
// preview. Whether new_table_ is set decides both which columns card is built and what the write
// card holds.
QWidget* ImportDialog::build_form(QWidget* parent) {
    auto* form = new QWidget(parent);
    form->setObjectName("import-form");
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(0.75));

    // The file and what is known of it.
    auto* header = new QHBoxLayout;
    header->setSpacing(kit::rem_px(0.75));
    header->addWidget(
        new kit::IconLabel("icons/file-text.svg", "muted.foreground", kit::rem_px(1.5), form), 0,
        Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    std::optional<std::string> home;
    // getenv returns null when the variable is not set, and a std::string must not be built from
    // null; home then stays empty and display_path is told of no home folder.
    if (const char* env = std::getenv("HOME")) home = env;
    // One line, cut with an ellipsis when the path is longer than the dialog is wide.
    auto* path = new task_dialog::detail::ElidedLabel(q(display_path(path_, home)), form);
    path->setObjectName("import-path");
    path->setStyleSheet(css(0.875));
    // The visible line may be shortened or cut, so the tooltip carries path_ in full.
    path->setToolTip(q(path_));
    lines->addWidget(path);
    // get_if gives null while the preview is loading or has failed, so short_rows must accept a
    // null pointer here and in build_footer().
    const auto meta = file_meta_text(short_rows(std::get_if<csv::CsvPreview>(&preview_)),
                                     file_size_, csv::encoding_label(options_.encoding));
    lines->addWidget(text_label(q(meta), css(0.75, "muted.foreground"), form, "import-meta"));
    header->addLayout(lines, 1);
    auto* change = new kit::Button(kit::ButtonStyle::Secondary,
                                   kit::tr("admin.import_dialog.change_file"), form);
    change->setObjectName("import-change-file");
    change->setEnabled(!running());
    // Window-modal and answered later: the window keeps drawing while the prompt is open, and a
    // dialog closed meanwhile takes its prompt with it.
    connect(change, &QPushButton::clicked, this, [this] {
        // The prompt is a child of the dialog and not of the button: a redraw while it is open
        // deletes the button, but the prompt and its connection live on.
        auto* prompt = new QFileDialog(this, kit::tr("admin.import_dialog.choose_file_prompt"),
                                       QString::fromStdString(path_));
        prompt->setObjectName("import-file-prompt");
        prompt->setAttribute(Qt::WA_DeleteOnClose);
        prompt->setFileMode(QFileDialog::ExistingFile);
        prompt->setAcceptMode(QFileDialog::AcceptOpen);
        connect(prompt, &QFileDialog::fileSelected, this, [this](const QString& chosen) {
            if (!chosen.isEmpty()) set_file(kit::to_utf8(chosen));
        });
        prompt->open();
    });
    header->addWidget(change, 0, Qt::AlignTop);
    column->addLayout(header);

    // The format and write cards beside the mapping; where the dialog is too narrow for the
    // mapping to keep its least width there, it stands below them at the form's whole width.
    auto* groups = new kit::WeightedRow;
    groups->setSpacing(kit::rem_px(0.75));
    auto* left = new QVBoxLayout;
    left->setSpacing(kit::rem_px(0.75));
    // Used to fix the width of both cards and again to ask for their height below. The numbers
    // have to agree, or the minimum height is worked out for a width the cards do not have.
    const int group_width = kit::scaled_px(320);
    auto* format = build_format_group(form);
    format->setFixedWidth(group_width);
    left->addWidget(format);
    auto* write = build_write_group(form);
    write->setFixedWidth(group_width);
    left->addWidget(write);
    // A fixed-width card is laid out by its size hint, which counts each wrapped description as
    // one line: it takes the height its width needs, so no line lies on the control above it.
    for (QWidget* card : {static_cast<QWidget*>(format), static_cast<QWidget*>(write)}) {
        // Applies the style sheet's fonts first; a height measured with the default font could be
        // too small for the wrapped text.
        card->ensurePolished();
        if (card->hasHeightForWidth()) card->setMinimumHeight(card->heightForWidth(group_width));
    }
    // Takes up the height left over when the columns card is taller, so the two cards stay at the
    // top instead of spreading out.
    left->addStretch(1);
    groups->add_layout(left, 0);
    QWidget* columns =
        new_table_ ? build_new_columns_card(*new_table_, form) : build_mapping_card(form);
    columns->setMinimumWidth(kit::scaled_px(kLeastColumnsWidth));
    groups->add_widget(columns, 1);
    groups->setAlignment(columns, Qt::AlignTop);
    groups->stack_when_short();
    column->addLayout(groups);
    column->addWidget(build_preview_card(form));
    return form;
}

QWidget* ImportDialog::build_format_group(QWidget* parent) {
    auto [group, column] = card("import-format", "icons/settings.svg",
                                kit::tr("admin.import_dialog.format_group"), {}, parent);
    // The encoding number is also the index in the select. A number at or beyond kEncodingCount
    // has no entry there, so the first one is shown.
    encoding_->setCurrentIndex(options_.encoding < csv::kEncodingCount ? options_.encoding : 0);
    encoding_->setEnabled(!running());
    column->addWidget(form_row(kit::tr("admin.import_dialog.encoding"), encoding_, group));

    auto* strip = new kit::SegmentedStrip(group);
    std::vector<kit::SegmentOption<char32_t>> delimiters;
    for (char32_t d : {U',', U'\t', U';'})
        delimiters.push_back(
            {q(csv::delimiter_label(d)), std::nullopt, std::nullopt, std::nullopt, d});
    strip->build<char32_t>(
        "import-delimiter", std::move(delimiters), options_.delimiter,
        [this](const char32_t& d) {
            // The handler changes a copy and passes it on whole, so options_ still holds the old
            // values when set_format() is entered. The check boxes below do the same.
            auto options = options_;
            options.delimiter = d;
            set_format(options);
        },
        true);
    strip->setEnabled(!running());
    column->addWidget(form_row(kit::tr("admin.import_dialog.delimiter"), strip, group));

    // The pointer to member tells one helper which option a box stands for. The toggled handler
    // copies field and this, because it runs long after this function and its locals are gone.
    const auto checkbox = [&, group = group, column = column](const char* id, const char* key,
                                                              bool value,
                                                              bool csv::CsvParseOptions::*field) {
        auto* box = new QCheckBox(kit::tr(key), group);
        box->setObjectName(id);
        // Set before the signal is connected: the other way round, building a checked box would
        // emit toggled and call set_format() in the middle of a redraw.
        box->setChecked(value);
        box->setEnabled(!running());
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            auto options = options_;
            options.*field = on;
            set_format(options);
        });
        column->addWidget(box);
    };
    checkbox("import-header", "admin.import_dialog.first_row_header", options_.has_header,
             &csv::CsvParseOptions::has_header);
    checkbox("import-empty-null", "admin.import_dialog.empty_as_null", options_.empty_as_null,
             &csv::CsvParseOptions::empty_as_null);
    checkbox("import-null-text", "admin.import_dialog.null_text_as_null",
             options_.null_text_as_null, &csv::CsvParseOptions::null_text_as_null);
    return group;
}

// Builds one of two sets of controls. A new table gets its name and the error choice only, since
// it has no existing rows to handle or clear; an existing table gets the conflict policy, the
// clear box and then the error choice.
QWidget* ImportDialog::build_write_group(QWidget* parent) {
    auto [group, column] = card("import-write", "icons/pencil.svg",
                                kit::tr("admin.import_dialog.write_group"), {}, parent);
    // Shared by both kinds of target and called last in each, so the error choice closes the card
    // either way. The captures by value copy the structured bindings, which C++17 does not let a
    // lambda capture directly.
    const auto on_error_select = [&, group = group, column = column] {
        // Both choices are disabled, with an empty reason, while the import runs.
        const auto locked = running() ? std::optional<QString>(QString()) : std::nullopt;
        auto* select = kit::segmented_options<OnErrorChoice>(
            QStringLiteral("import-on-error"),
            {{q(on_error_label(OnErrorChoice::Stop)), locked, std::nullopt, std::nullopt,
              OnErrorChoice::Stop},
             {q(on_error_label(OnErrorChoice::SkipAndContinue)), locked, std::nullopt, std::nullopt,
              OnErrorChoice::SkipAndContinue}},
            on_error_, [this](const OnErrorChoice& choice) { set_on_error(choice); }, true, group);
        column->addWidget(form_row(kit::tr("admin.import_conflict.on_error_label"), select, group));
        // The text depends on undoable() as well as on the choice, so it has to be built again
        // when either of them changes; a redraw does that.
        auto* description =
            text_label(q(on_error_description(on_error_, undoable())),
                       css(0.875, "muted.foreground"), group, "import-on-error-desc");
        description->setWordWrap(true);
        column->addWidget(description);
    };
    if (new_table_) {
        column->addWidget(form_row(kit::tr("admin.import_dialog.table_name"),
                                   new_table_->table_name_input, group));
        // This input outlives the page, so its enabled state is set on each build; otherwise it
        // would keep the one from the last build.
        new_table_->table_name_input->setEnabled(!running());
        on_error_select();
        return group;
    }
    // True only once the column list is there: a read still going on and a failed one both count
    // as not loaded.
    const bool loaded = std::holds_alternative<std::vector<ColumnDescription>>(structure_);
    // Why existing rows cannot be handled: Skip, Insert or update and Replace are then disabled
    // with it as their reason. Unknown until the table's columns are read.
    const auto note = conflict_note(target_.kind, loaded, !key_columns_.empty());
    // A failed read of the table is passed in beside a running import. A read still going on is
    // not: it reaches the choices through loaded and the note.
    const bool locked = policies_locked(running(), std::holds_alternative<Failed>(structure_));
    std::vector<kit::SegmentOption<ConflictPolicy>> policies;
    for (auto p : {ConflictPolicy::Fail, ConflictPolicy::Skip, ConflictPolicy::Update,
                   ConflictPolicy::Replace}) {
        const auto reason = policy_reason(p, locked, note);
        // No reason leaves the choice enabled, while any reason disables it, even an empty one.
        // The optional must therefore be kept and not be replaced by a plain string.
        policies.push_back({q(policy_label(p)), reason ? std::optional(q(*reason)) : std::nullopt,
                            std::nullopt, std::nullopt, p});
    }
    auto* policy = kit::segmented_options<ConflictPolicy>(
        QStringLiteral("import-conflict"), std::move(policies), policy_,
        [this](const ConflictPolicy& chosen) { set_policy(chosen); }, true, group);
    // Four choices, "Insert or update" among them, fit the group only under their label.
    column->addWidget(form_row(kit::tr("admin.import_dialog.existing_rows"), policy, group, true));
    // Gets the same note as the choices above, so the text under the strip and the reasons on the
    // disabled choices come from one source.
    const std::string line = conflict_line(target_.kind, policy_, note);
    auto* description =
        text_label(q(line), css(0.875, "muted.foreground"), group, "import-conflict-desc");
    description->setWordWrap(true);
    column->addWidget(description);

    auto* clear = new QCheckBox(kit::tr("admin.import_dialog.clear_before_import"), group);
    clear->setObjectName("import-clear");
    clear->setChecked(empty_first_);
    clear->setEnabled(!running());
    connect(clear, &QCheckBox::toggled, this, [this](bool on) { set_empty_first(on); });
    column->addWidget(clear);
    // Depends on the error choice too, which stands further down the card: changing that choice
    // has to rebuild this line as well.
    auto* clear_desc = text_label(q(clear_note(undoable(), on_error_)),
                                  css(0.75, "muted.foreground"), group, "import-clear-desc");
    clear_desc->setWordWrap(true);
    column->addWidget(clear_desc);
    on_error_select();
    return group;
}

namespace {

// Caps a mapping row's name at 60 % of its part, whatever the part's width: a shorter name keeps
// its own width, a longer one is cut with an ellipsis.
class NameShare : public QObject {
  public:
    // The part becomes the parent and so deletes this object along with itself; that is why the
    // caller keeps no pointer to it.
    NameShare(QWidget* part, QWidget* name) : QObject(part), name_(name) {
        part->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && name_)
            name_->setMaximumWidth(static_cast<QWidget*>(watched)->width() * 3 / 5);
        // The event is only watched: passing on the base result lets the part handle its own
        // resize as usual.
        return QObject::eventFilter(watched, event);
    }

  private:
    // The name is another child of the part and may be destroyed before this filter, so the
    // pointer has to turn null by itself.
    QPointer<QWidget> name_;
};

}  // namespace

QWidget* ImportDialog::build_mapping_card(QWidget* parent) {
    // Null until the structure is read. The branches for Loading and Failed return before the row
    // loop, which uses the pointer without a check; another alternative in structure_ would need a
    // branch of its own there.
    const auto* columns = std::get_if<std::vector<ColumnDescription>>(&structure_);
    const QString count = columns ? q(mapped_count_text(columns->size(), mapping_)) : QString();
    auto [frame, body] = card("import-mapping-card", "icons/arrow-up-down.svg",
                              kit::tr("admin.import_dialog.mapping_group"), count, parent);
    if (std::holds_alternative<Loading>(structure_)) {
        body->addWidget(
            text_label(kit::tr("admin.import_dialog.reading_table_structure"), css(0.875), frame));
        return frame;
    }
    if (const auto* failed = std::get_if<Failed>(&structure_)) {
        auto* message = text_label(q(failed->message), css(0.875, "danger.background"), frame,
                                   "import-structure-error");
        message->setWordWrap(true);
        body->addWidget(message);
        return frame;
    }
    const auto* preview = std::get_if<csv::CsvPreview>(&preview_);
    // Gives names something lasting to refer to when there is no preview. As both sides of the
    // conditional are lvalues of one type, the column names are not copied either.
    static const std::vector<std::string> kNoNames;
    const std::vector<std::string>& names = preview ? preview->columns : kNoNames;
    // Null when the file has no data rows or is not read yet; mapping_row() then has no example to
    // take.
    const std::vector<std::string>* first_row =
        preview && !preview->rows.empty() ? &preview->rows.front() : nullptr;

    // The header and every row share one line layout, so each part stands in one column.
    auto* header = mapping_line();
    auto* table_header =
        text_label(kit::tr("admin.import_dialog.table_column"), css(0.75, "muted.foreground"),
                   frame, "import-mapping-target-header");
    // Ignored drops the text's own width from the layout, so the two stretching parts share the
    // free space evenly however long their titles are. The target part of each row does the same,
    // which keeps header and rows in line.
    table_header->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(table_header, 1);
    // A widget, not a spacing: the line's spacing stands on both sides of it as of the arrow.
    auto* arrow_slot = new QWidget(frame);
    arrow_slot->setFixedWidth(kMappingArrowWidth);
    header->addWidget(arrow_slot);
    auto* csv_header =
        text_label(kit::tr("admin.import_dialog.csv_column"), css(0.75, "muted.foreground"), frame,
                   "import-mapping-source-header");
    csv_header->setFixedWidth(kit::scaled_px(kMappingSourceWidth));
    header->addWidget(csv_header);
    auto* example_header =
        text_label(kit::tr("admin.import_dialog.example_value"), css(0.75, "muted.foreground"),
                   frame, "import-mapping-example-header");
    example_header->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(example_header, 1);
    body->addLayout(header);

    auto [area, list] = scrolling_rows("import-mapping", frame);
    QWidget* rows = area->widget();
    QFont mono = frame->font();
    mono.setFamily(kit::Theme::global().mono_font_family());
    for (std::size_t i = 0; i < columns->size(); ++i) {
        const ColumnDescription& column = (*columns)[i];
        // mapping_ runs parallel to the table's columns, and each entry is an index into the CSV
        // columns. A row beyond its end counts as unmapped.
        const std::optional<std::size_t> entry = i < mapping_.size() ? mapping_[i] : std::nullopt;
        // An unmapped row gets the largest size_t, which equals no index k below, so only the
        // "skip" item is checked. An entry of 2 checks the third CSV column instead.
        const std::size_t chosen = entry.value_or(static_cast<std::size_t>(-1));
        const MappingRow shown = mapping_row(column, entry, names, first_row);
        auto* row = new QWidget(rows);
        row->setObjectName(QStringLiteral("import-row-%1").arg(i));
        auto* line = mapping_line(row);
        // The column's name and type share the free space with the example.
        auto* target = new QWidget(row);
        target->setObjectName("import-row-target");
        target->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* target_line = new QHBoxLayout(target);
        target_line->setContentsMargins(0, 0, 0, 0);
        target_line->setSpacing(kit::rem_px(0.5));
        // The name on one line at its own width, at most 60 % of the part; the type chip takes
        // the rest, down to nothing.
        auto* name = new kit::ElidedLabel(q(column.name), target);
        name->setObjectName("import-row-name");
        name->setStyleSheet(css(0.875, shown.missing ? "danger.background" : "foreground"));
        name->setFont(mono);
        name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        new NameShare(target, name);
        target_line->addWidget(name);
        auto* type = kit::chip(q(column.data_type), kit::ChipTone::Muted, true, target);
        type->setObjectName("import-row-type");
        // Its whole width when there is room, else down to a sliver (0 would mean "no minimum"),
        // cut at its end rather than about its middle.
        type->setMinimumWidth(1);
        type->elide_at_end();
        target_line->addWidget(type);
        target_line->addStretch(1);
        line->addWidget(target, 1);
        auto* arrow = new kit::IconLabel("icons/arrow-left.svg", "muted.foreground", 14, row);
        arrow->setFixedWidth(kMappingArrowWidth);
        arrow->setAlignment(Qt::AlignCenter);
        line->addWidget(arrow);
        // An unmapped row's plain button stands in a bordered cell, so it still reads as a button.
        auto* cell = new QFrame(row);
        const QString cell_id = QStringLiteral("import-map-cell-%1").arg(i);
        cell->setObjectName(cell_id);
        cell->setFixedWidth(kit::scaled_px(kMappingSourceWidth));
        if (!entry)
            cell->setStyleSheet(
                QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: %3px; }")
                    .arg(cell_id, kit::css_color(kit::Theme::global().color("border")))
                    .arg(std::lround(kit::Theme::global().radius())));
        auto* cell_line = new QHBoxLayout(cell);
        cell_line->setContentsMargins(0, 0, 0, 0);
        auto* button =
            new kit::Button(entry ? kit::ButtonStyle::Secondary : kit::ButtonStyle::Ghost,
                            kit::plain_label(q(shown.source)), cell);
        button->setObjectName(QStringLiteral("import-map-%1").arg(i));
        cell_line->addWidget(button);
        button->setEnabled(!running());
        // The button is the menu's parent because setMenu() does not take ownership; the menu then
        // goes when the row is deleted.
        auto* menu = new QMenu(button);
        menu->setObjectName(QStringLiteral("import-map-menu-%1").arg(i));
        auto* none = menu->addAction(kit::tr("admin.import_dialog.skip_import_default"));
        none->setCheckable(true);
        none->setChecked(!entry);
        // i, and k below, are copied into the handlers: they run after the loop has ended, when
        // references to its counters would be dangling.
        connect(none, &QAction::triggered, this, [this, i] { set_mapping(i, std::nullopt); });
        for (std::size_t k = 0; k < names.size(); ++k) {
            auto* item = menu->addAction(kit::plain_label(q(shown_field(names[k]))));
            item->setCheckable(true);
            item->setChecked(chosen == k);
            connect(item, &QAction::triggered, this, [this, i, k] { set_mapping(i, k); });
        }
        button->setMenu(menu);
        line->addWidget(cell);
        // One line, cut with an ellipsis where the row ends.
        auto* example_label = new kit::ElidedLabel(q(shown.example), row);
        example_label->setObjectName("import-row-example");
        example_label->setStyleSheet(css(0.75, "muted.foreground"));
        example_label->setFont(mono);
        line->addWidget(example_label, 1);
        list->addWidget(row);
    }
    list->addStretch(1);
    // Grows by 32 px a row up to the area's maximum of 260: three rows give 3 * 32 + 4 = 100,
    // eight give exactly 260, and from nine on the list scrolls. The 260 has to match the maximum
    // in scrolling_rows().
    area->setMinimumHeight(std::min(260, static_cast<int>(columns->size()) * 32 + 4));
    // A shown scroll bar narrows the rows: the header gives up the same width.
    QScrollBar* bar = area->verticalScrollBar();
    // A maximum above 0 means that the rows do not all fit and the bar is shown. The frame is the
    // context, so the connection ends with the card that holds both the header and the bar.
    connect(bar, &QScrollBar::rangeChanged, frame, [header, bar](int, int maximum) {
        header->setContentsMargins(0, 0, maximum > 0 ? bar->sizeHint().width() : 0, 0);
    });
    body->addWidget(area);
    return frame;
}

// Moves the name and type inputs that state keeps between redraws into freshly made rows; the
// check boxes, preset buttons and labels are new each time and take their values from state.
QWidget* ImportDialog::build_new_columns_card(NewTableState& state, QWidget* parent) {
    auto [frame, body] = card("import-columns-card", "icons/pencil.svg",
                              kit::tr("admin.import_dialog.column_definition_group"), {}, parent);
    // A message stands in for the whole table, whether it comes from preparing, from a failure
    // there or from a failed preview. The kept inputs then stay hidden in the dialog.
    if (const auto message =
            columns_message(state.status == NewTableState::Status::Preparing,
                            state.status == NewTableState::Status::Failed,
                            std::holds_alternative<Failed>(preview_), state.failure)) {
        using Kind = ColumnsMessage::Kind;
        auto* label = text_label(
            q(message->text),
            css(0.875, message->kind == Kind::Error ? "danger.background" : "muted.foreground"),
            frame,
            message->kind == Kind::Reading ? "import-columns-reading" : "import-columns-error");
        label->setWordWrap(message->kind != Kind::Reading);
        body->addWidget(label);
        return frame;
    }
    // Worked out from the created table and the name now in the input, so typing a name can change
    // it. That is one reason why an edit has to rebuild this card and not just the footer.
    const bool is_locked =
        new_table_locked(state.created_table, input_text(state.table_name_input));
    if (is_locked) {
        auto* hint = text_label(kit::tr("admin.import_dialog.new_table_created_hint",
                                        {{"name", input_text(state.table_name_input)}}),
                                css(0.75, "muted.foreground"), frame, "import-created-hint");
        hint->setWordWrap(true);
        body->addWidget(hint);
    }
    // With this value the card ends here, so the loop that passes the dialect to type_presets() is
    // not reached.
    if (state.dialect == 255) return frame;
    auto* header = new QHBoxLayout;
    header->setSpacing(kit::rem_px(0.5));
    // A narrow cell widens to its header's text (in any language), and the rows follow it.
    const auto head = [&, frame = frame](const char* key, int width, const char* id) {
        auto* label =
            text_label(key ? kit::tr(key) : QString(), css(0.75, "muted.foreground"), frame, id);
        // A width of 0 marks the one column that stretches: it gets no fixed width and a stretch
        // factor of 1. For the others the wider of the two counts, so 56 under a title 70 px wide
        // becomes 70, and the caller gives its rows the returned width.
        if (width) {
            // Without this the title would be measured in the default font and not in the one its
            // style sheet sets.
            label->ensurePolished();
            width = std::max(width, label->sizeHint().width());
            label->setFixedWidth(width);
        }
        header->addWidget(label, width ? 0 : 1);
        return width;
    };
    // The include check boxes stand under an empty cell: their column needs no name.
    const int include_width = head(nullptr, 24, "import-new-include-header");
    head("admin.import_dialog.column_name", 0, "import-new-name-header");
    // The type cells widen to the widest suggested type beside the preset button, so no type
    // shows cut off at its start; the header follows them.
    int type_width = head("admin.import_dialog.column_type", 150, "import-new-type-header");
    const int nullable_width =
        head("admin.import_dialog.nullable", 56, "import-new-nullable-header");
    const int primary_width =
        head("admin.import_dialog.primary_key", 56, "import-new-primary-header");
    body->addLayout(header);

    auto [area, list] = scrolling_rows("import-new-columns", frame);
    QWidget* rows = area->widget();
    std::vector<QWidget*> type_cells;
    for (std::size_t i = 0; i < state.columns.size(); ++i) {
        NewTableColumn& column = state.columns[i];
        // Settles in one place what this row may change, from its own flags, the lock and a
        // running import, so the controls below cannot disagree with each other.
        const auto controls = new_column_controls(column.include, column.nullable,
                                                  column.primary_key, is_locked, running());
        auto* row = new QWidget(rows);
        row->setObjectName(QStringLiteral("new-col-row-%1").arg(i));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(kit::rem_px(0.5));
        // The member function to call comes in as a parameter, so all three boxes of a row share
        // this code. The connected handler copies i and handler, as both are gone when it runs.
        const auto box = [&, row](const char* id, bool checked, bool enabled, auto handler) {
            auto* check = new QCheckBox(row);
            check->setObjectName(QStringLiteral("%1-%2").arg(QString::fromUtf8(id)).arg(i));
            // As in the format card, set before connecting. It matters more here: the nullable box
            // shows a worked-out value, and a signal during the build would write that value into
            // the column's state.
            check->setChecked(checked);
            check->setEnabled(enabled);
            connect(check, &QCheckBox::toggled, this,
                    [this, i, handler](bool on) { (this->*handler)(i, on); });
            return check;
        };
        auto* include = box("new-col-include", column.include, controls.include_enabled,
                            &ImportDialog::set_new_column_include);
        include->setFixedWidth(include_width);
        line->addWidget(include);
        // Takes the input back from the dialog, where redraw() left it hidden; the row places,
        // enables and shows it again with its text intact.
        column.name_input->setParent(row);
        table_forms::input_cell(column.name_input);
        column.name_input->setEnabled(controls.inputs_enabled);
        column.name_input->show();
        line->addWidget(column.name_input, 1);
        auto* type_cell = new QWidget(row);
        auto* type_line = new QHBoxLayout(type_cell);
        type_line->setContentsMargins(0, 0, 0, 0);
        type_line->setSpacing(2);
        column.type_input->setParent(type_cell);
        table_forms::input_cell(column.type_input);
        column.type_input->setEnabled(controls.inputs_enabled);
        column.type_input->show();
        type_line->addWidget(column.type_input, 1);
        auto* preset = preset_menu_button(
            {}, "icons/chevron-down.svg", db::sql::create_table_form::type_presets(state.dialect),
            column.type_input, QStringLiteral("new-col-type-preset-%1").arg(i), type_cell);
        preset->setEnabled(controls.inputs_enabled);
        type_line->addWidget(preset);
        // The final width is known only after the last row, so the cells are collected here and
        // sized together after the loop.
        type_cells.push_back(type_cell);
        // At most a common long type's width: a longer text typed in scrolls in its field, and
        // the check boxes after it stay in sight.
        constexpr int kMostTypeWidth = 220;
        // Adds the text's width, the gap and the preset button, then keeps the largest sum so far.
        // Starting from 150, a sum of 140 changes nothing, 190 raises the width to 190 and 260 is
        // cut to 220. The cap applies to the rows only: a header title wider than 220 keeps its
        // width.
        type_width = std::max(
            type_width,
            std::min(kMostTypeWidth,
                     table_forms::input_width_for(column.type_input, column.type_input->text()) +
                         type_line->spacing() + preset->sizeHint().width()));
        line->addWidget(type_cell);
        // Shows the value from controls and not column.nullable, so the box can differ from the
        // stored flag while other flags of the row decide it.
        auto* nullable = box("new-col-nullable", controls.nullable_checked,
                             controls.nullable_enabled, &ImportDialog::set_new_column_nullable);
        nullable->setFixedWidth(nullable_width);
        line->addWidget(nullable);
        auto* primary = box("new-col-primary", column.primary_key, controls.primary_enabled,
                            &ImportDialog::set_new_column_primary_key);
        primary->setFixedWidth(primary_width);
        line->addWidget(primary);
        // An excluded column is drawn at half strength. This changes the painting only; what can
        // be used in the row still follows controls, and the row owns the effect.
        if (!column.include) {
            auto* dim = new QGraphicsOpacityEffect(row);
            dim->setOpacity(0.5);
            row->setGraphicsEffect(dim);
        }
        list->addWidget(row);
    }
    for (QWidget* cell : type_cells) cell->setFixedWidth(type_width);
    // Replaces the width that head() fixed earlier. The label is looked up by its object name
    // because head() returns only a width, so the name here and the one passed there must match.
    if (auto* header_label = frame->findChild<QWidget*>("import-new-type-header"))
        header_label->setFixedWidth(type_width);
    list->addStretch(1);
    // The same rule as for the mapping list with 34 px a row: seven rows give 242, and eight would
    // give 276 and are held at 260.
    area->setMinimumHeight(std::min(260, static_cast<int>(state.columns.size()) * 34 + 4));
    body->addWidget(area);
    return frame;
}

QWidget* ImportDialog::build_preview_card(QWidget* parent) {
    auto [frame, body] =
        card("import-preview-card", "icons/table.svg",
             kit::tr("admin.import_dialog.preview_first_n", {{"count", kPreviewRows}}), {}, parent);
    if (std::holds_alternative<Loading>(preview_)) {
        body->addWidget(text_label(kit::tr("admin.import_dialog.reading"), css(0.875), frame,
                                   "import-preview-reading"));
        return frame;
    }
    if (const auto* failed = std::get_if<Failed>(&preview_)) {
        auto* message = text_label(q(failed->message), css(0.875, "danger.background"), frame,
                                   "import-preview-error");
        message->setWordWrap(true);
        body->addWidget(message);
        return frame;
    }
    // std::get throws if preview_ holds another alternative, so the branches for Loading and
    // Failed have to come first.
    const auto& preview = std::get<csv::CsvPreview>(preview_);
    // Without columns there is neither a header nor a cell to draw, so a message replaces the
    // grid.
    if (preview.columns.empty()) {
        body->addWidget(text_label(kit::tr("admin.import_dialog.file_empty"),
                                   css(0.875, "muted.foreground"), frame, "import-preview-empty"));
        return frame;
    }
    // The preview grid: a 48 px row number and 120 px cells at the default text size, growing with
    // it, every second row lightly shaded.
    const kit::Theme& theme = kit::Theme::global();
    auto* grid = new QScrollArea(frame);
    grid->setObjectName("import-preview");
    grid->setWidgetResizable(true);
    grid->setMaximumHeight(240);
    grid->setStyleSheet(
        QStringLiteral("QScrollArea#import-preview { border: 1px solid %1; border-radius: %2px; }")
            .arg(kit::css_color(theme.color("border")))
            .arg(std::lround(theme.radius())));
    auto* sheet = new QWidget(grid);
    auto* lines = new QVBoxLayout(sheet);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    // The header's names in medium weight over the rows' plain cells.
    const auto cell = [&](QWidget* row, QHBoxLayout* line, const QString& text, int width,
                          bool muted, int weight = 0) {
        auto* label = new QLabel(row);
        label->setFixedWidth(width);
        label->setContentsMargins(4, 2, 4, 2);
        label->setStyleSheet(css(0.75, muted ? "muted.foreground" : "foreground", weight));
        // Cut by the font the sheet gives it, not the one it starts with.
        label->ensurePolished();
        // The 8 px are the label's left and right margins of 4 each: a cell 120 px wide leaves 112
        // for the text. A change of the margins has to change this too.
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, width - 8));
        // Keeps the text readable in full where the cell cuts it.
        label->setToolTip(text);
        line->addWidget(label);
    };
    // Draws the header as well as the data rows: a null cells pointer means the header, which
    // takes its texts from preview.columns in weight 500.
    const auto grid_row = [&](const QString& id, const QString& number,
                              const std::vector<std::string>* cells, const QString& shade) {
        auto* row = new QWidget(sheet);
        row->setObjectName(id);
        // Makes a plain QWidget paint the border and background that its style sheet sets.
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(
            QStringLiteral("QWidget#%1 { border-top: 1px solid %2; background: %3; }")
                .arg(id, kit::css_color(theme.color("border")), shade));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        cell(row, line, number, kit::scaled_px(48), true);
        // Runs over the header's columns and not the row's cells, so every line has the same
        // number of cells. With three columns, a row of two gets an empty third cell, and of a row
        // of five only the first three are shown.
        for (std::size_t c = 0; c < preview.columns.size(); ++c) {
            const std::string empty;
            const std::string& text =
                cells ? (c < cells->size() ? (*cells)[c] : empty) : preview.columns[c];
            cell(row, line, q(shown_field(text)), kit::scaled_px(120), false, cells ? 0 : 500);
        }
        line->addStretch(1);
        lines->addWidget(row);
    };
    const QString muted = kit::css_color(theme.color("muted.background"));
    const QString light = kit::css_color(kit::with_opacity(theme.color("muted.background"), 0.4));
    grid_row("import-preview-head", QString(), nullptr, muted);
    // Rows are numbered from 1 while r starts at 0, so the shade falls on the rows shown as 2, 4
    // and so on.
    for (std::size_t r = 0; r < preview.rows.size(); ++r)
        grid_row(QStringLiteral("import-preview-row-%1").arg(r), QString::number(r + 1),
                 &preview.rows[r], r % 2 ? light : QStringLiteral("transparent"));
    lines->addStretch(1);
    grid->setWidget(sheet);
    // The added 1 counts the header line. Four data rows give 5 * 22 + 4 = 114; six would give 158
    // and are held at 150, and beyond that the grid may still grow to its maximum of 240.
    grid->setMinimumHeight(std::min(150, static_cast<int>(preview.rows.size() + 1) * 22 + 4));
    body->addWidget(grid);
    return frame;
}

QWidget* ImportDialog::build_progress(const ImportRunState& run, QWidget* parent) {
    // The counters are loaded one after the other while the import may be moving them on, so the
    // row and byte figures can belong to slightly different moments.
    const auto line = progress_line(run.cancel->load(), run.undoable, run.skip,
                                    run.rows_done->load(), run.bytes_read->load(), run.file_size);
    // steady_clock only moves forward, so a change of the system time cannot bend the elapsed
    // time; started_at has to come from the same clock.
    return task_dialog::progress_times(line.fraction, q(line.status),
                                       std::chrono::steady_clock::now() - run.started_at, parent);
}

QWidget* ImportDialog::build_done(const ImportOutcome& outcome, QWidget* parent) {
    task_dialog::DoneSummary summary;
    summary.title = kit::tr("admin.import_dialog.done_title");
    // A cancelled run ends on this page too and keeps its figures; only the subtitle tells it from
    // a complete one.
    if (outcome.cancelled)
        summary.subtitle = kit::tr("admin.import_dialog.done_cancelled_subtitle");
    for (const auto& [label, value] : done_figures(outcome.policy, outcome.rows, outcome.skipped,
                                                   outcome.elapsed, outcome.table))
        summary.stats.push_back(task_dialog::done_stat(q(label), q(value)));
    // With no skipped rows the summary has no issue list at all, not an empty one.
    if (outcome.skipped) {
        // The wording is handed over as functions of a number, so the list code can put in its own
        // counts and row numbers while the translated texts stay here.
        task_dialog::IssueListSpec spec{
            "import-issues",
            [](std::uint64_t n) {
                return kit::tr("admin.import_dialog.issues_title", {{"count", n}});
            },
            [](std::uint64_t n) {
                return kit::tr("admin.import_dialog.issue_row", {{"n", n}});
            },
            [](std::uint64_t n) {
                return kit::tr("admin.import_dialog.issues_more", {{"count", n}});
            },
            [](std::uint64_t n) {
                return kit::tr("admin.import_dialog.issues_server_only", {{"count", n}});
            }};
        summary.extra = task_dialog::issue_list({outcome.issues, outcome.skipped}, spec);
    }
    return task_dialog::done_summary(std::move(summary), parent);
}

QWidget* ImportDialog::build_footer(QWidget* parent) {
    // A finished run needs no note and no import button, so this returns before any of the checks
    // on the form's inputs.
    if (outcome_) {
        auto* done =
            new kit::Button(kit::ButtonStyle::Primary, kit::tr("admin.import_dialog.done_close"));
        done->setObjectName("import-done-close");
        connect(done, &QPushButton::clicked, this, [this] { cancel(); });
        return task_dialog::footer_row(nullptr, done, parent);
    }
    // Collects what the note depends on, so that footer_note() alone decides which of several
    // problems is named; the code after it only picks the look.
    FooterInputs inputs;
    inputs.error = error_text_;
    inputs.new_table = new_table_.has_value();
    // Status and failure exist only for a new table. Without one the two fields keep the defaults
    // of FooterInputs.
    if (new_table_) {
        inputs.new_table_failed = new_table_->status == NewTableState::Status::Failed;
        inputs.new_table_failure = new_table_->failure;
    }
    inputs.preview_failed = std::holds_alternative<Failed>(preview_);
    inputs.new_table_problem = new_table_problem_text();
    inputs.unmapped_keys = unmapped_key_columns();
    inputs.required_unmapped = required_unmapped();
    inputs.transactional = tx_supported_;
    inputs.engine_transactional = engine_tx_;
    inputs.on_error = on_error_;
    const FooterNote note = footer_note(inputs);
    // Either widget is made without a parent and goes to task_footer(), which places it in the
    // row.
    QWidget* left = nullptr;
    if (note.kind == FooterNote::Kind::Error) {
        left = task_dialog::error_box(q(note.text));
    } else {
        auto* label =
            text_label(q(note.text),
                       css(0.875, note.kind == FooterNote::Kind::Warning ? "warning.background"
                                                                         : "muted.foreground"),
                       nullptr, "import-note");
        label->setWordWrap(true);
        left = label;
    }
    // Shows the row count once the preview is there; until then short_rows() gets a null pointer,
    // as in the file line.
    const QString label =
        q(import_button_label(short_rows(std::get_if<csv::CsvPreview>(&preview_))));
    // running() and import_enabled() are read once, while the footer is built. The button does not
    // follow later edits by itself, so each change that affects them has to lead to another
    // redraw, which is what refresh_footer() asks for.
    return task_dialog::task_footer(
        {"import-cancel", "import-close", "import-ok"}, left, running(), label, !import_enabled(),
        [this] { cancel_run(); }, [this] { confirm_and_start(); }, parent);
}

}  // namespace velmo::ui::import_dialog
