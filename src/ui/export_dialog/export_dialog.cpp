#include "ui/export_dialog/export_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "db/driver/statement_bytes.h"
#include "db/sql/clickhouse_float_literal.h"
#include "platform/desktop_open.h"
#include "platform/known_folders.h"
#include "ui/export_dialog/table_export.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/icons.h"
#include "ui/kit/kept_focus.h"
#include "ui/kit/key_activation.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/task_dialog/task_dialog.h"

namespace velmo::ui::export_dialog {

namespace {

constexpr int kWidth = 520;

QString muted_css(double rem_size) {
    return QStringLiteral("color: %1; font-size: %2px;")
        .arg(kit::css_color(kit::Theme::global().color("muted.foreground")))
        .arg(kit::rem_px(rem_size));
}

// A format card: its whole face is the click target. An unchosen card takes the kit's hover fill
// under the pointer, as an outline button does.
class FormatCard : public QFrame {
  public:
    FormatCard(bool chosen, QWidget* parent) : QFrame(parent), chosen_(chosen) {
        setCursor(Qt::PointingHandCursor);
    }
    std::function<void()> on_click;

    void restyle() {
        const kit::Theme& theme = kit::Theme::global();
        QString fill = QStringLiteral("transparent");
        if (chosen_)
            fill = kit::css_color(kit::with_opacity(theme.color("primary.background"), 0.12));
        else if (hovered_ && isEnabled())
            fill = kit::css_color(theme.color("secondary.hover.background"));
        setStyleSheet(QStringLiteral(
                          "QFrame#%1 { border: 1px solid %2; border-radius: %3px; background: %4; }"
                          "QLabel { border: none; background: transparent; }")
                          .arg(objectName(), kit::css_color(theme.color(
                                                 chosen_ ? "primary.background" : "border")))
                          .arg(std::lround(theme.radius()))
                          .arg(fill));
    }

  protected:
    void enterEvent(QEnterEvent* event) override {
        hovered_ = true;
        restyle();
        QFrame::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        hovered_ = false;
        restyle();
        QFrame::leaveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            on_click)
            on_click();
    }

  private:
    bool chosen_;
    bool hovered_ = false;
};

// Downloads, else Documents, else the home folder: the first of them that is there.
QString start_folder() {
    for (const auto& folder :
         {platform::downloads_folder(), platform::documents_folder(), platform::profile_folder()}) {
        std::error_code error;
        if (folder && std::filesystem::is_directory(*folder, error))
            return QString::fromStdString(folder->string());
    }
    return {};
}

struct CardText {
    const char* name;
    const char* icon;
    const char* description;
};

CardText card_text(transfer::FormatKind kind) {
    switch (kind) {
        case transfer::FormatKind::Json:
            return {"JSON", "icons/file-braces.svg", "admin.export_dialog.format_desc_json"};
        case transfer::FormatKind::Sql:
            return {"SQL", "icons/file-code.svg", "admin.export_dialog.format_desc_sql"};
        case transfer::FormatKind::Csv:
            break;
    }
    return {"CSV", "icons/file-spreadsheet.svg", "admin.export_dialog.format_desc_csv"};
}

}  // namespace

const std::string& ExportSource::display_name() const {
    if (const auto* t = table()) return t->table;
    return rows()->name;
}

std::uint8_t ExportSource::dialect() const {
    if (const auto* t = table()) return t->dialect;
    return rows()->dialect;
}

ExportDialog::ExportDialog(ExportSource source, QWidget* window)
    : kit::Dialog(window), source_(std::move(source)), window_(kit::window_of(window)) {
    setObjectName("export-dialog");
    format_.sql.table = source_.display_name();
    format_.sql.dialect = source_.dialect();
    format_.csv.dialect = source_.dialect();
    filtered_scope_ = source_.table() && source_.table()->filter.has_value();
    // A table's driver tells this when the export runs.
    if (const auto* rows = source_.rows()) {
        format_.sql.overriding_system_value = rows->overriding_system_value;
        format_.sql.floats_as_bytes =
            rows->driver && db::sql::clickhouse_floats_as_bytes(*rows->driver);
    }
    set_width_range(kWidth, kWidth);
    set_title(kit::tr("admin.export_dialog.export_object_title", {{"p0", source_.display_name()}}));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(1));
    // The scope and the file-name lines stay on one line, cut with an ellipsis.
    scope_ = new kit::ElidedLabel({}, body);
    scope_->setObjectName("export-scope-line");
    scope_->setStyleSheet(muted_css(0.875));
    column->addWidget(scope_);
    cards_ = new QWidget(body);
    auto* card_row = new QHBoxLayout(cards_);
    card_row->setContentsMargins(0, 0, 0, 0);
    card_row->setSpacing(kit::rem_px(0.5));
    column->addWidget(cards_);
    options_ = new QWidget(body);
    options_->setObjectName("export-options");
    new QVBoxLayout(options_);
    options_->layout()->setContentsMargins(0, 0, 0, 0);
    options_->layout()->setSpacing(kit::rem_px(0.75));
    column->addWidget(options_);
    note_ = new QLabel(body);
    note_->setWordWrap(true);
    note_->setStyleSheet(muted_css(0.75));
    column->addWidget(note_);
    // The state of the export: the spinner turns beside the row count while it runs.
    status_row_ = new QWidget(body);
    auto* status_line = new QHBoxLayout(status_row_);
    status_line->setContentsMargins(0, 0, 0, 0);
    status_line->setSpacing(kit::rem_px(0.5));
    spinner_ = task_dialog::spinner(kit::rem_px(0.875), status_row_);
    spinner_->hide();
    status_line->addWidget(spinner_, 0, Qt::AlignVCenter);
    status_ = new kit::ElidedLabel({}, status_row_);
    status_->setObjectName("export-status");
    status_line->addWidget(status_, 1);
    footer_area_ = new QWidget(body);
    new QVBoxLayout(footer_area_);
    footer_area_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(footer_area_);
    add_body(body);

    // The task footer starts and stops; the frame's own buttons stay hidden. Escape or the close
    // button close the dialog even while it runs: the ticker then finds it gone and cancels the
    // run, and the window tells how it ended.
    set_show_cancel(false);
    confirm_button()->hide();
    redraw();
}

ExportDialog::~ExportDialog() {
    // A dialog closed while its export runs stops the export.
    if (cancel_) cancel_->store(true);
}

std::string ExportDialog::default_file_name() const {
    return transfer::default_file_name(source_.display_name(), format_);
}

std::vector<transfer::FormatKind> ExportDialog::offered_formats() const {
    if (source_.dialect() == kNoSqlDialect)
        return {transfer::FormatKind::Csv, transfer::FormatKind::Json};
    return {transfer::FormatKind::Csv, transfer::FormatKind::Json, transfer::FormatKind::Sql};
}

void ExportDialog::redraw() {
    // The cards and options are built anew: the keys stay on the control that had them.
    const kit::KeptFocus kept(this);
    const RowsSource* rows = source_.rows();
    const std::size_t count = rows && rows->rows ? rows->rows->row_count() : 0;
    const bool truncated = rows && rows->truncated;
    if (const auto* table = source_.table()) {
        scope_->set_full_text(
            QString::fromStdString(table->schema + "." + table->table + " \u00b7 ") +
            kit::tr(table->filter && filtered_scope_
                        ? "admin.export_dialog.current_filtered_results"
                        : "admin.export_dialog.all_rows_option"));
    } else {
        scope_->set_full_text(kit::tr(
            "admin.export_dialog.query_results_count",
            {{"count", std::to_string(count)},
             {"suffix", truncated ? kit::to_utf8(kit::tr("admin.export_dialog.suffix_truncated"))
                                  : std::string()}}));
    }

    auto* card_row = static_cast<QHBoxLayout*>(cards_->layout());
    while (QLayoutItem* item = card_row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto formats = offered_formats();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const transfer::FormatKind kind = formats[i];
        const CardText text = card_text(kind);
        const bool chosen = kind == format_.kind;
        auto* card = new FormatCard(chosen, cards_);
        card->setObjectName(QStringLiteral("export-format%1").arg(i));
        card->setProperty("chosen", chosen);
        auto* lines = new QVBoxLayout(card);
        const int pad = kit::rem_px(0.75);
        lines->setContentsMargins(pad, pad, pad, pad);
        lines->setSpacing(kit::rem_px(0.25));
        auto* icon = new kit::IconLabel(
            text.icon, chosen ? "primary.background" : "muted.foreground", kit::rem_px(1.5), card);
        lines->addWidget(icon, 0, Qt::AlignHCenter);
        auto* name = new QLabel(QString::fromUtf8(text.name), card);
        name->setAlignment(Qt::AlignCenter);
        name->setStyleSheet(
            QStringLiteral("font-size: %1px; font-weight: 500;").arg(kit::rem_px(0.875)));
        lines->addWidget(name);
        auto* description = new QLabel(kit::tr(text.description), card);
        description->setAlignment(Qt::AlignCenter);
        description->setWordWrap(true);
        description->setStyleSheet(muted_css(0.75));
        lines->addWidget(description);
        for (auto* label : card->findChildren<QLabel*>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        card->setEnabled(!running());
        card->restyle();
        if (running()) {
            // Faded while a run works: the format cannot change under it.
            auto* fade = new QGraphicsOpacityEffect(card);
            fade->setOpacity(0.5);
            card->setGraphicsEffect(fade);
        } else {
            card->on_click = [this, kind] {
                if (running() || format_.kind == kind) return;
                format_.kind = kind;
                // The last run's failure was that format's: it would stand for this one.
                error_.reset();
                kit::post_to(this, [this] { redraw(); });
            };
        }
        // Chosen by Enter or Space as by a click.
        kit::activate_on_keys(card, [card] {
            if (card->on_click) card->on_click();
        });
        card_row->addWidget(card, 1);
    }

    auto* column = static_cast<QVBoxLayout*>(options_->layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QLayout* inner = item->layout()) {
            while (QLayoutItem* child = inner->takeAt(0)) {
                delete child->widget();
                delete child;
            }
        }
        delete item->widget();
        delete item;
    }
    build_options(column);

    const bool table_script = source_.table() && format_.kind == transfer::FormatKind::Sql;
    note_->setVisible(truncated || table_script);
    if (truncated)
        note_->setText(
            kit::tr("admin.export_dialog.truncated_warning", {{"count", std::to_string(count)}}));
    else if (table_script)
        note_->setText(kit::tr("admin.export_dialog.generated_columns_note"));
    redraw_status();
    kept.give_to(this);
    // As tall as the chosen format's page: a shorter page would leave its spare height on the
    // screen as an empty band.
    if (isVisible()) fit_contents();
}

void ExportDialog::redraw_status() {
    // A style set again costs a polish of the label, ten times a second while a run works.
    const auto style = [this](const QString& css) {
        if (status_->styleSheet() != css) status_->setStyleSheet(css);
    };
    spinner_->setVisible(running());
    // A failed run's error box stands in for the line.
    status_row_->setVisible(running() || !error_);
    if (running()) {
        style(QStringLiteral("font-size: %1px;").arg(kit::rem_px(0.875)));
        status_->set_full_text(cancel_->load()
                                   ? kit::tr("admin.export_dialog.export_canceling_state")
                                   : kit::tr("admin.export_dialog.progress_exported_rows",
                                             {{"rows", std::to_string(progress_->load())}}));
    } else {
        style(muted_css(0.875));
        status_->set_full_text(
            kit::tr("admin.export_dialog.will_save_as_path", {{"p0", default_file_name()}}));
    }
    redraw_footer();
}

void ExportDialog::redraw_footer() {
    // Built again only when a run starts or ends or its error goes, not at every tick.
    const bool shows_error = error_.has_value() && !running();
    if (footer_running_ == running() && footer_error_ == shows_error) return;
    footer_running_ = running();
    footer_error_ = shows_error;
    // The status line rides in the footer's left part; it is lifted out before the old footer
    // goes, and a failed run's error box takes its place.
    status_row_->setParent(footer_area_);
    status_row_->setVisible(running() || !error_);
    while (QLayoutItem* item = footer_area_->layout()->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    QWidget* left = status_row_;
    if (shows_error) left = task_dialog::error_box(QString::fromStdString(*error_));
    footer_ = task_dialog::task_footer(
        {"export-cancel", "export-close", "export-ok"}, left, running(),
        kit::tr("admin.export_dialog.export_ellipsis"), false,
        [this] {
            // Stop at once (the footer stays while running); a close waits for the click to end.
            if (running())
                request_cancel();
            else
                kit::post_to(this, [this] { cancel(); });
        },
        [this] {
            if (!running()) kit::post_to(this, [this] { choose_target(); });
        },
        footer_area_);
    footer_area_->layout()->addWidget(footer_);
    footer_->show();
}

QPushButton* ExportDialog::footer_button(const char* id) const {
    return footer_ ? footer_->findChild<QPushButton*>(id) : nullptr;
}

void ExportDialog::build_options(QVBoxLayout* column) {
    const bool disabled = running();
    // The labels share one column, as wide as the widest of them reads at the text size.
    std::vector<QLabel*> labels;
    const auto fit_labels = qScopeGuard([&labels] {
        int width = 96;
        for (QLabel* label : labels) {
            label->ensurePolished();
            width = std::max(width, label->sizeHint().width());
        }
        for (QLabel* label : labels) label->setFixedWidth(width);
    });
    const auto labelled = [&](const char* label_key, QWidget* field) {
        auto* row = new QHBoxLayout;
        row->setSpacing(kit::rem_px(0.75));
        auto* label = new QLabel(kit::tr(label_key), options_);
        labels.push_back(label);
        // Level with a choice strip's texts; at the top of a column of checkboxes, by the first.
        const bool one_line = qobject_cast<kit::SegmentedStrip*>(field) != nullptr;
        row->addWidget(label, 0, one_line ? Qt::AlignVCenter : Qt::AlignTop);
        // At the start of the field column: a choice strip keeps its size and, unaligned, would
        // be centred in the row's free space with the label pushed along.
        row->addWidget(field, 1, Qt::AlignLeft);
        column->addLayout(row);
    };
    // A compact segmented strip, one option per value; `pick` answers whether the value changed.
    // While the dialog is busy every option is disabled, with an empty reason.
    const auto choice_list = [&](const char* id, std::size_t count,
                                 const std::function<const char*(std::size_t)>& key,
                                 const std::function<bool(std::size_t)>& current,
                                 const std::function<bool(std::size_t)>& pick) {
        std::vector<kit::SegmentOption<std::size_t>> options;
        std::size_t chosen = count;  // none
        for (std::size_t i = 0; i < count; ++i) {
            if (current(i)) chosen = i;
            options.push_back({kit::tr(key(i)),
                               disabled ? std::optional<QString>(QString()) : std::nullopt,
                               std::nullopt, std::nullopt, i});
        }
        return kit::segmented_options<std::size_t>(
            QString::fromUtf8(id), std::move(options), chosen,
            [this, pick](const std::size_t& i) {
                if (!running() && pick(i)) kit::post_to(this, [this] { redraw(); });
            },
            true, options_);
    };
    const auto checkbox_column =
        [&](std::initializer_list<std::tuple<const char*, const char*, bool*>> checks) {
            auto* boxes = new QWidget(options_);
            auto* box_column = new QVBoxLayout(boxes);
            box_column->setContentsMargins(0, 0, 0, 0);
            box_column->setSpacing(kit::rem_px(0.375));
            for (const auto& [id, key, field] : checks) {
                auto* box = new QCheckBox(kit::tr(key), boxes);
                box->setObjectName(id);
                box->setChecked(*field);
                box->setEnabled(!disabled);
                connect(box, &QCheckBox::toggled, this, [this, field = field](bool on) {
                    if (running()) return;
                    *field = on;
                    kit::post_to(this, [this] { redraw(); });
                });
                box_column->addWidget(box);
            }
            return boxes;
        };

    // A choice list over a static table of (value, text key) that sets `field`.
    const auto value_choices = [&](const char* id, const auto& table, auto& field) {
        return choice_list(
            id, std::size(table), [&table](std::size_t i) { return table[i].second; },
            [&table, &field](std::size_t i) { return field == table[i].first; },
            [&table, &field](std::size_t i) {
                if (field == table[i].first) return false;
                field = table[i].first;
                return true;
            });
    };

    if (const auto* table = source_.table(); table && table->filter) {
        static constexpr std::pair<bool, const char*> kScopes[] = {
            {true, "admin.export_dialog.scope_filtered"}, {false, "admin.export_dialog.scope_all"}};
        labelled("admin.export_dialog.scope",
                 value_choices("export-scope", kScopes, filtered_scope_));
    }
    if (format_.kind == transfer::FormatKind::Json) {
        auto* text = new QLabel(kit::tr("admin.export_dialog.json_export_desc"), options_);
        text->setWordWrap(true);
        text->setStyleSheet(muted_css(0.875));
        column->addWidget(text);
        return;
    }
    if (format_.kind == transfer::FormatKind::Sql) {
        static constexpr std::pair<std::uint64_t, const char*> kPerInsert[] = {
            {1, "admin.export_dialog.insert_1_row"},
            {100, "admin.export_dialog.insert_100_rows"},
            {1000, "admin.export_dialog.insert_1000_rows"}};
        labelled("admin.export_dialog.per_insert",
                 value_choices("export-per-insert", kPerInsert, format_.sql.rows_per_insert));
        if (source_.table())
            labelled("admin.export_dialog.options",
                     checkbox_column({{"export-create", "admin.export_dialog.sql_create_table",
                                       &include_create_table_},
                                      {"export-drop", "admin.export_dialog.sql_drop_table",
                                       &format_.sql.drop_table}}));
        else
            labelled("admin.export_dialog.options",
                     checkbox_column({{"export-drop", "admin.export_dialog.sql_drop_table",
                                       &format_.sql.drop_table}}));
        return;
    }
    static constexpr std::pair<char, const char*> kDelimiters[] = {
        {',', "admin.export_dialog.delimiter_comma"},
        {'\t', "admin.export_dialog.delimiter_tab"},
        {';', "admin.export_dialog.delimiter_semicolon"}};
    labelled("admin.export_dialog.delimiter",
             value_choices("export-delimiter", kDelimiters, format_.csv.delimiter));
    labelled(
        "admin.export_dialog.options",
        checkbox_column(
            {{"export-header", "admin.export_dialog.csv_header", &format_.csv.header},
             {"export-null-text", "admin.export_dialog.csv_null_text", &format_.csv.null_as_text},
             {"export-bom", "admin.export_dialog.csv_bom", &format_.csv.bom}}));
}

void ExportDialog::choose_target() {
    const QString folder = start_folder();
    // Not a nested event loop: the dialog may close while the prompt is open, and the prompt,
    // its child, goes with it without an answer.
    auto* prompt = new QFileDialog(this, title());
    prompt->setObjectName("export-target-prompt");
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setAcceptMode(QFileDialog::AcceptSave);
    prompt->setFileMode(QFileDialog::AnyFile);
    if (!folder.isEmpty()) prompt->setDirectory(folder);
    prompt->selectFile(QString::fromStdString(default_file_name()));
    connect(prompt, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (!path.isEmpty()) start_export(path.toStdString());
    });
    prompt->open();
}

void ExportDialog::start_export(const std::string& path) {
    const RowsSource* rows = source_.rows();
    if (running() || (rows && !rows->rows)) return;
    progress_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    cancel_ = task_dialog::new_flag();
    done_ = task_dialog::new_flag();
    error_.reset();
    redraw();
    QPointer<ExportDialog> self(this);
    // Only the row count and the Stop state change while a run works: the cards and options,
    // disabled for the run, are drawn again when it ends. A dialog gone mid-run stops its job.
    task_dialog::spawn_ticker(
        this,
        [self] {
            if (self) self->redraw_status();
        },
        done_, cancel_);
    // The window carries the outcome, so a dialog closed meanwhile still tells how it ended.
    QObject* owner = window_ ? static_cast<QObject*>(window_.data()) : static_cast<QObject*>(this);
    kit::run_in_background(
        owner,
        [source = source_, format = format_, create = include_create_table_,
         filtered = filtered_scope_, path, progress = progress_, cancel = cancel_] {
            if (const auto* table = source.table()) {
                // All rows: the table in its own order, without the tab's filter or sort.
                TableSource read = *table;
                if (!filtered) read.filter.reset();
                return write_table_export(read, format, create, path, *progress, *cancel);
            }
            const RowsSource& rows = *source.rows();
            transfer::ExportFormat written = format;
            // The limit may ask the server: here, off the window's thread.
            if (rows.driver && written.kind == transfer::FormatKind::Sql)
                written.sql.statement_bytes_most = db::driver::statement_bytes_most(*rows.driver);
            return transfer::write_export(*rows.rows, written, path, *progress, *cancel,
                                          transfer::engine_rows_check(rows.driver, written));
        },
        [self, window = window_, path](transfer::ExportOutcome outcome) {
            if (self) self->finish(outcome, path);
            if (!window) return;
            if (const auto* done = std::get_if<transfer::outcome::Done>(&outcome)) {
                const QString name = QFileInfo(QString::fromStdString(path)).fileName();
                auto toast = kit::make_notification(
                    kit::ToastKind::Success,
                    kit::tr("admin.export_dialog.exported_rows_to_file",
                            {{"count", std::to_string(done->rows)}, {"name", kit::to_utf8(name)}}));
                toast.action = kit::Notification::Action{
                    "reveal-export", kit::tr("admin.export_dialog.show_in_finder_windows"),
                    [path] { (void)platform::reveal_path(std::filesystem::path(path)); }};
                kit::push_notification(window, std::move(toast));
            } else if (std::holds_alternative<transfer::outcome::Cancelled>(outcome)) {
                kit::push_notification(
                    window,
                    kit::make_notification(kit::ToastKind::Info,
                                           kit::tr("admin.export_dialog.export_canceled_notify")));
            }
        });
}

void ExportDialog::finish(transfer::ExportOutcome outcome, const std::string&) {
    if (done_) done_->store(true);
    progress_.reset();
    cancel_.reset();
    if (const auto* failed = std::get_if<transfer::outcome::Failed>(&outcome))
        error_ = failed->message;
    redraw();
    if (std::holds_alternative<transfer::outcome::Done>(outcome)) close();
}

void ExportDialog::request_cancel() {
    if (!cancel_) return;
    cancel_->store(true);
    redraw_status();
}

ExportDialog* open_for_object(ExportSource source, QWidget* window) {
    auto* dialog = new ExportDialog(std::move(source), window);
    dialog->open();
    return dialog;
}

ExportDialog* open_for_object(const std::string& schema, const std::string& table,
                              std::uint8_t dialect, storage::DriverOpener opener, QWidget* window) {
    return open_for_object({TableSource{schema, table, std::move(opener), dialect}}, window);
}

ExportDialog* open_for_rows(RowsSource source, QWidget* window) {
    return open_for_object({std::move(source)}, window);
}

}  // namespace velmo::ui::export_dialog
