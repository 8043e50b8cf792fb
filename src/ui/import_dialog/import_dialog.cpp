/*
 * Runs a form that loads a CSV file into a database table, either an existing one with mapped
 * columns or a new one defined from the file. Background reads fill preview_, structure_ and
 * new_table_; setters change the choices and ask for one deferred redraw. Results for the preview
 * and the new table carry a generation number, so answers to outdated requests are dropped.
 * confirm_and_start asks for any confirmation and leads to start_import, which copies the form
 * into a request and hands it to a worker. The form and the worker then share only the counters
 * and the cancel flag, and finish_run turns the result into an outcome or an error text.
 */
#include "ui/import_dialog/import_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "db/driver/driver.h"
#include "db/sql/create_table/dispatch/create_table_statements.h"
#include "db/sql/import_table.h"
#include "transfer/file_stem.h"
#include "ui/danger_dialog/danger_dialog.h"
#include "ui/import_dialog/form_parts.h"
#include "ui/import_dialog/import_task.h"
#include "ui/kit/body_scroll.h"
#include "ui/kit/button.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

namespace velmo::ui::import_dialog {

namespace csv = transfer::csv_import;
using db::driver::ColumnDescription;

namespace {

constexpr int kWidth = 860;
constexpr std::size_t kInferRows = 1000;

// The input is hidden explicitly because Qt shows a child along with its parent unless it was
// hidden by hand; without this it would appear at the dialog's corner before a page places it.
QLineEdit* new_input(const std::string& text, QWidget* parent) {
    auto* input = new QLineEdit(QString::fromStdString(text), parent);
    input->hide();
    return input;
}

using Preparation =
    std::variant<std::string, std::tuple<csv::CsvInference, db::driver::DriverCapabilities, bool,
                                         std::uint8_t, std::string>>;

}  // namespace

ImportDialog::ImportDialog(CsvImportTarget target, std::string path, CsvImportDone done,
                           QWidget* window)
    : kit::Dialog(window),
      target_(std::move(target)),
      path_(std::move(path)),
      done_(std::move(done)),
      window_(kit::window_of(window)) {
    setObjectName("import-dialog");
    set_width_range(kWidth, kWidth);
    // The form's cell widths are set for the text size it was built at: a size chosen while it
    // is open builds it again.
    connect(&kit::Theme::global(), &kit::Theme::changed, this,
            [this, built_at = kit::Theme::global().font_size()]() mutable {
                // The theme signal can fire with the text size unchanged, so the size is compared
                // first. Built at 13, a change that leaves 13 does nothing, while a change to 15
                // is stored and asks for one redraw.
                const double size = kit::Theme::global().font_size();
                if (size == built_at) return;
                built_at = size;
                request_redraw();
            });
    set_title(target_.new_table
                  ? kit::tr("admin.import_dialog.import_as_new_table")
                  : kit::tr("admin.import_dialog.import_to_table", {{"table", target_.table}}));
    // The task footer takes the place of the dialog's own buttons.
    confirm_button()->hide();
    confirm_button()->setEnabled(false);
    set_show_cancel(false);
    // Closed mid-run: the run stops at its next batch.
    connect(this, &kit::Dialog::closed, this, [this] {
        // Only the shared flag is set here. run_ stays until finish_run, so the dialog still
        // counts as running until the worker has answered.
        if (run_) run_->cancel->store(true);
    });

    auto* body = new QWidget(this);
    column_ = new QVBoxLayout(body);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(kit::rem_px(1));
    scroll_ = new kit::BodyScroll(body);
    scroll_->setObjectName("import-page-scroll");
    column_->addWidget(scroll_);
    add_body(body);

    encoding_ = new QComboBox(this);
    encoding_->setObjectName("import-encoding");
    for (const std::string& label : csv::encoding_choices())
        encoding_->addItem(QString::fromStdString(label));
    encoding_->hide();
    // textActivated is emitted only for a user's choice, so setting the current item from code
    // does not start another read of the file.
    connect(encoding_, &QComboBox::textActivated, this,
            [this](const QString& label) { on_encoding_changed(label); });

    if (target_.new_table) {
        new_table_.emplace();
        new_table_->table_name_input =
            new_input(transfer::file_stem_or(path_, "imported_table"), this);
        new_table_->table_name_input->setObjectName("import-table-name");
        connect(new_table_->table_name_input, &QLineEdit::textChanged, this,
                [this] { refresh_footer(); });
        start_preparation(true);
    } else {
        load_table_structure();
    }
    // Both kinds of target need the preview. The reads answer later through the event loop, so the
    // redraw below draws the form in its loading state.
    reload_preview();
    redraw();
}

ImportDialog::~ImportDialog() {
    // A dialog closed while its import runs stops the import.
    if (run_) run_->cancel->store(true);
}

std::string ImportDialog::table_name() const {
    if (new_table_) return input_text(new_table_->table_name_input);
    return target_.table;
}

// --- Background reads.

void ImportDialog::reload_preview() {
    // Each read gets its own number. If the delimiter changes twice quickly, the reads carry 2 and
    // 3 after the constructor's 1, and whichever order they finish in, only the answer carrying 3
    // is accepted.
    const std::uint64_t generation = ++preview_generation_;
    kit::run_in_background(
        this,
        [path = path_, options = options_] {
            // The worker uses copies of the path and options, since set_file and set_format may
            // change the members on the UI thread while it reads.
            auto preview = csv::read_preview(path, options, kPreviewRows);
            // The error_code overload keeps a failed size query from throwing. The size is then
            // unset, and start_import records it as 0, while the preview itself is still used.
            std::error_code ignored;
            const auto size = std::filesystem::file_size(path, ignored);
            return std::make_pair(std::move(preview), ignored ? std::optional<std::uint64_t>()
                                                              : std::optional<std::uint64_t>(size));
        },
        [this, generation](
            std::pair<std::expected<csv::CsvPreview, std::string>, std::optional<std::uint64_t>>
                read) {
            if (generation != preview_generation_) return;
            if (read.first)
                preview_ = std::move(*read.first);
            else
                preview_ = Failed{std::move(read.first.error())};
            file_size_ = read.second;
            // Each accepted, readable preview maps the columns afresh, which also replaces pairs
            // chosen through set_mapping.
            rebuild_mapping();
            request_redraw();
        });
}

// Reads the existing table's columns, keys and transaction support in one go. It depends only on
// target_, which set_file and set_format leave alone, so unlike the preview its result needs no
// generation number.
void ImportDialog::load_table_structure() {
    struct Read {
        std::variant<std::string, db::driver::TableColumns> columns;
        bool transactional = true;
        std::uint8_t dialect = 255;
    };
    kit::run_in_background(
        this,
        [opener = target_.opener, schema = target_.schema, table = target_.table]() -> Read {
            auto driver = opener();
            if (!driver) return {driver.error()};
            auto described = (*driver)->describe_table(schema, table);
            if (!described) return {described.error().display()};
            return {std::move(described->columns), (*driver)->supports_transactions(),
                    (*driver)->dialect()};
        },
        [this](Read read) {
            if (auto* failed = std::get_if<std::string>(&read.columns)) {
                structure_ = Failed{*failed};
                request_redraw();
                return;
            }
            auto& info = std::get<db::driver::TableColumns>(read.columns);
            tx_supported_ = read.transactional;
            target_dialect_ = read.dialect;
            // Kept apart from tx_supported_ because a connection can offer transactions while the
            // table's own engine does not. undoable() asks for both.
            engine_tx_ = engine_is_transactional(info.engine);
            key_columns_ = info.primary_key;
            std::vector<ColumnDescription> columns;
            // Generated columns are left out here, so the indexes of mapping_ count the kept
            // columns and not the table's own positions. With columns a, b (generated) and c,
            // index 1 means c.
            for (auto& column : info.columns)
                if (!is_generated_column(column)) columns.push_back(std::move(column));
            structure_ = std::move(columns);
            rebuild_mapping();
            request_redraw();
        });
}

void ImportDialog::rebuild_mapping() {
    const auto* preview = std::get_if<csv::CsvPreview>(&preview_);
    const auto* columns = std::get_if<std::vector<ColumnDescription>>(&structure_);
    // The preview and the structure arrive in either order. The first to arrive finds the other
    // missing and returns here; the second one builds the mapping.
    if (!preview || !columns) return;
    mapping_ = auto_map_columns(*columns, preview->columns, options_.has_header);
}

// Starts the column definitions of a new table over: drops the old rows and their inputs, then
// infers names and types from the file in the background. reset_name is true for a new file and
// false for a change of format, which keeps the typed table name.
void ImportDialog::start_preparation(bool reset_name) {
    if (!new_table_) return;
    new_table_->status = NewTableState::Status::Preparing;
    const std::uint64_t generation = ++new_table_->generation;
    for (auto& column : new_table_->columns) {
        // The inputs are children of the dialog and clearing the vector would only drop the
        // QPointers, so they are deleted by hand; otherwise each preparation would leave a hidden
        // set behind.
        delete column.name_input;
        delete column.type_input;
    }
    new_table_->columns.clear();
    // On a change of format the record of an already created table survives, because start_import
    // consults it through locked() to decide whether to create the table.
    if (reset_name) new_table_->created_table.reset();
    kit::run_in_background(
        this,
        [opener = target_.opener, path = path_, options = options_]() -> Preparation {
            auto driver = opener();
            if (!driver) return driver.error();
            const std::uint8_t dialect = (*driver)->dialect();
            // Tested before the file is read, so a connection that cannot take a new table fails
            // with its own message and no inference is done.
            if (dialect == 255)
                return kit::to_utf8(kit::tr("admin.import_dialog.new_table_needs_sql"));
            auto inference = csv::infer_columns(path, options, kInferRows);
            if (!inference) return inference.error();
            // ClickHouse's proposed types depend on the server's version.
            std::string version;
            // The version is asked for this dialect alone. A failed query leaves it empty and does
            // not fail the preparation.
            if (dialect == db::driver::kDialectClickHouse)
                version = (*driver)->server_version().value_or("");
            return std::make_tuple(std::move(*inference), (*driver)->capabilities(),
                                   (*driver)->supports_transactions(), dialect, std::move(version));
        },
        [this, generation, reset_name](Preparation result) {
            apply_preparation(generation, reset_name, std::move(result));
        });
    request_redraw();
}

void ImportDialog::apply_preparation(std::uint64_t generation, bool reset_name,
                                     Preparation result) {
    // A newer start_preparation has raised the generation and deleted the inputs, so a late answer
    // must not add its rows to the newer set.
    if (!new_table_ || generation != new_table_->generation) return;
    if (auto* failed = std::get_if<std::string>(&result)) {
        new_table_->status = NewTableState::Status::Failed;
        new_table_->failure = *failed;
        request_redraw();
        return;
    }
    auto& [inference, capabilities, transactional, dialect, version] =
        std::get<std::tuple<csv::CsvInference, db::driver::DriverCapabilities, bool, std::uint8_t,
                            std::string>>(result);
    new_table_->dialect = dialect;
    new_table_->capabilities = capabilities;
    // Names and guesses are paired by position and the shorter list sets the end: 5 names with 4
    // guesses give 4 rows.
    for (std::size_t p = 0; p < inference.names.size() && p < inference.guesses.size(); ++p) {
        const auto& guess = inference.guesses[p];
        NewTableColumn column;
        column.name_input = new_input(inference.names[p], this);
        // A column without a guessed kind is treated as text. The cast carries the number of one
        // enum into the other, so CsvColumnType and ImportTypeClass must keep matching values.
        column.type_input = new_input(
            db::sql::import_column_type(dialect,
                                        static_cast<db::sql::ImportTypeClass>(
                                            guess.kind.value_or(csv::CsvColumnType::Text)),
                                        guess.max_chars, version),
            this);
        column.name_input->setObjectName(QStringLiteral("new-col-name-%1").arg(p));
        column.type_input->setObjectName(QStringLiteral("new-col-type-%1").arg(p));
        connect(column.name_input, &QLineEdit::textChanged, this, [this] { refresh_footer(); });
        connect(column.type_input, &QLineEdit::textChanged, this, [this] { refresh_footer(); });
        // The row remembers its position in the file, so leaving out other rows does not shift
        // which CSV column it reads.
        column.source_column = p;
        new_table_->columns.push_back(std::move(column));
    }
    // Ready is set before the table name is filled in: setText emits textChanged, whose handler
    // refreshes the footer at once and should find the finished state.
    new_table_->status = NewTableState::Status::Ready;
    if (reset_name && new_table_->table_name_input)
        new_table_->table_name_input->setText(
            QString::fromStdString(transfer::file_stem_or(path_, "imported_table")));
    // There is no existing table whose engine could differ, so both flags take the connection's
    // answer.
    tx_supported_ = transactional;
    engine_tx_ = transactional;
    request_redraw();
}

// --- Options and edits.

void ImportDialog::set_format(const csv::CsvParseOptions& options) {
    if (options == options_) return;
    // Only these three settings cause the preview to be read again. A new table is prepared again
    // on any change, since inference receives the whole set of options.
    const bool reread = options.delimiter != options_.delimiter ||
                        options.has_header != options_.has_header ||
                        options.encoding != options_.encoding;
    // Must come before the two reads are started, because each copies options_ at its start.
    options_ = options;
    if (reread) reload_preview();
    if (new_table_) start_preparation(false);
    request_redraw();
}

void ImportDialog::on_encoding_changed(const QString& label) {
    const std::string text = kit::to_utf8(label);
    for (csv::CsvEncoding i = 0; i < csv::kEncodingCount; ++i) {
        // The label is matched back to its index by text; a label that matches none leaves the
        // format as it is.
        if (csv::encoding_label(i) != text) continue;
        auto options = options_;
        options.encoding = i;
        set_format(options);
        return;
    }
}

void ImportDialog::set_file(const std::string& path) {
    if (running()) return;
    path_ = path;
    file_size_.reset();
    // Going back to Loading at once turns import_enabled() off for an existing table until the new
    // file's preview has arrived. A new table is held back in the same way by its Preparing
    // status.
    preview_ = Loading{};
    error_text_.reset();
    reload_preview();
    if (new_table_) start_preparation(true);
    request_redraw();
}

void ImportDialog::set_mapping(std::size_t table_column, std::optional<std::size_t> csv_column) {
    const auto* columns = std::get_if<std::vector<ColumnDescription>>(&structure_);
    if (!columns || table_column >= columns->size()) return;
    // The mapping is still empty before both reads have arrived. With 3 columns and an empty
    // mapping, pairing column 1 with CSV column 4 gives none, 4, none.
    if (mapping_.size() < columns->size()) mapping_.resize(columns->size());
    mapping_[table_column] = csv_column;
    request_redraw();
}

void ImportDialog::set_policy(ConflictPolicy policy) {
    // A running import works from the request copied in start_import, so a change made now could
    // not reach it; the other two choices below are held back likewise.
    if (running() || policy == policy_) return;
    policy_ = policy;
    request_redraw();
}

void ImportDialog::set_on_error(OnErrorChoice choice) {
    if (running() || choice == on_error_) return;
    on_error_ = choice;
    request_redraw();
}

void ImportDialog::set_empty_first(bool on) {
    if (running() || on == empty_first_) return;
    empty_first_ = on;
    request_redraw();
}

namespace {

bool locked(const NewTableState& state) {
    return new_table_locked(state.created_table, input_text(state.table_name_input));
}

}  // namespace

void ImportDialog::set_new_column_include(std::size_t row, bool on) {
    if (!new_table_ || row >= new_table_->columns.size()) return;
    new_table_->columns[row].include = on;
    request_redraw();
}

void ImportDialog::set_new_column_nullable(std::size_t row, bool on) {
    if (!new_table_ || row >= new_table_->columns.size()) return;
    new_table_->columns[row].nullable = on;
    request_redraw();
}

void ImportDialog::set_new_column_primary_key(std::size_t row, bool on) {
    if (!new_table_ || row >= new_table_->columns.size()) return;
    new_table_->columns[row].primary_key = on;
    // A primary key column is made non-nullable at once. Taking the key mark off again does not
    // restore the earlier nullable choice.
    if (on) new_table_->columns[row].nullable = false;
    request_redraw();
}

// --- What an import would do.

std::vector<ImportDialog::MappedColumn> ImportDialog::mapped_columns() const {
    std::vector<MappedColumn> mapped;
    if (new_table_) {
        for (const auto& column : new_table_->columns)
            if (column.include)
                mapped.push_back({input_text(column.name_input), column.source_column});
        return mapped;
    }
    const auto* columns = std::get_if<std::vector<ColumnDescription>>(&structure_);
    if (!columns) return mapped;
    for (std::size_t i = 0; i < columns->size() && i < mapping_.size(); ++i)
        if (const auto& entry = mapping_[i])
            mapped.push_back(
                {(*columns)[i].name, *entry,
                 csv::value_kind_for_column(target_dialect_, (*columns)[i].data_type)});
    return mapped;
}

std::vector<std::string> ImportDialog::unmapped_key_columns() const {
    const auto* columns = std::get_if<std::vector<ColumnDescription>>(&structure_);
    if (!columns) return {};
    return key_unmapped_columns(policy_, key_columns_, *columns, mapping_);
}

std::vector<std::string> ImportDialog::required_unmapped() const {
    const auto* columns = std::get_if<std::vector<ColumnDescription>>(&structure_);
    if (!columns) return {};
    ColumnMapping mapping = mapping_;
    // Padding the copy gives the rule one entry per table column, with the added ones unmapped;
    // mapping_ itself is left as it is.
    mapping.resize(columns->size());
    return required_unmapped_columns(*columns, mapping);
}

std::optional<std::string> ImportDialog::new_table_problem_text() const {
    if (!new_table_) return std::nullopt;
    // A present but empty text blocks the import without a message: import_enabled() only asks
    // whether there is a text, and start_import shows it only when it is not empty.
    if (new_table_->status == NewTableState::Status::Preparing) return std::string();
    if (new_table_->status == NewTableState::Status::Failed) return new_table_->failure;
    std::vector<NewColumnCheck> checks;
    for (const auto& column : new_table_->columns)
        checks.push_back(
            {input_text(column.name_input), input_text(column.type_input), column.include});
    return new_table_problem(input_text(new_table_->table_name_input), checks);
}

bool ImportDialog::import_enabled() const {
    if (running()) return false;
    if (new_table_) return !new_table_problem_text().has_value();
    // For an existing table both reads must have succeeded. An import with no mapped column can
    // still pass these checks, and confirm_and_start answers that case with its own message.
    return std::holds_alternative<csv::CsvPreview>(preview_) &&
           std::holds_alternative<std::vector<ColumnDescription>>(structure_) &&
           required_unmapped().empty() && unmapped_key_columns().empty();
}

// --- Start and run.

void ImportDialog::confirm_and_start() {
    if (running()) return;
    if (mapped_columns().empty()) {
        error_text_ = kit::to_utf8(kit::tr("admin.import_dialog.select_one_column"));
        request_redraw();
        return;
    }
    // The confirmation calls back later, when this dialog may already be gone, so the callback
    // holds a guarded pointer and then does nothing.
    QPointer<ImportDialog> self(this);
    const auto start = [self](QWidget*) {
        if (self) self->start_import();
        return true;
    };
    // This question takes the place of the general write confirmation, so a target with
    // confirm_writes is asked once and not twice. A new table has nothing to empty, so the choice
    // is ignored for it.
    if (empty_first_ && !new_table_) {
        auto* confirm = danger_dialog::confirm(
            this, kit::tr("admin.import_dialog.clear_confirm_title", {{"table", table_name()}}),
            kit::tr("admin.import_dialog.clear_confirm_ok"),
            kit::tr("admin.import_dialog.clear_confirm_body"), start);
        confirm->setObjectName("import-clear-confirm");
        return;
    }
    if (!target_.confirm_writes) {
        start_import();
        return;
    }
    std::string description =
        confirm_description(on_error_ == OnErrorChoice::SkipAndContinue, tx_supported_, engine_tx_);
    if (new_table_)
        description += " " + kit::to_utf8(kit::tr("admin.import_dialog.confirm_desc_new_table",
                                                  {{"table", table_name()}}));
    auto* confirm = danger_dialog::confirm(
        this, kit::tr("admin.import_dialog.confirm_import_data", {{"table", table_name()}}),
        kit::tr("admin.import_dialog.import"), QString::fromStdString(description), start);
    confirm->setObjectName("import-write-confirm");
    confirm->set_confirm_style(kit::ButtonStyle::Primary);
}

void ImportDialog::start_import() {
    const auto mapped = mapped_columns();
    // Checked again because the form can change between opening a confirmation and accepting it.
    if (running() || mapped.empty()) return;
    ImportRequest request;
    request.opener = target_.opener;
    request.schema = target_.schema;
    request.path = path_;
    request.options = options_;
    if (new_table_) {
        if (auto problem = new_table_problem_text()) {
            if (!problem->empty()) error_text_ = *problem;
            request_redraw();
            return;
        }
        request.table = table_name();
        // A table created by an earlier run that then failed or was stopped still exists. In the
        // locked state no create statements are sent, and the rows go into that table.
        if (!locked(*new_table_)) {
            std::vector<db::sql::ImportColumn> columns;
            std::vector<std::string> key;
            for (const auto& column : new_table_->columns) {
                if (!column.include) continue;
                columns.push_back({input_text(column.name_input), input_text(column.type_input),
                                   column.nullable});
                if (column.primary_key) key.push_back(input_text(column.name_input));
            }
            auto statements = db::sql::create_table_form::import_table_statements(
                new_table_->dialect, new_table_->capabilities, target_.schema, request.table,
                columns, key);
            if (!statements) {
                error_text_ = statements.error().display();
                request_redraw();
                return;
            }
            for (auto& statement : *statements)
                request.create_statements.push_back(std::move(statement.sql));
            request.new_names.push_back({"Table name", request.table});
            for (const auto& column : columns)
                request.new_names.push_back({"Column name", column.name});
        }
    } else {
        request.table = target_.table;
    }
    // The three lists run in parallel: entry i of each describes the same column, so they must be
    // filled together.
    for (const auto& column : mapped) {
        request.sources.push_back(column.source);
        request.kinds.push_back(column.kind);
        request.columns.push_back(column.name);
    }
    const bool skip = on_error_ == OnErrorChoice::SkipAndContinue;
    // The key of Skip, Update and Replace is the primary key; Replace resets what is not imported.
    using db::driver::ConflictPolicy;
    ConflictPolicy conflict;
    switch (policy_) {
        // The using declaration above hides the form's own ConflictPolicy within this function,
        // hence the qualified names in the cases.
        case import_dialog::ConflictPolicy::Skip:
            conflict.value = ConflictPolicy::Skip{key_columns_};
            break;
        case import_dialog::ConflictPolicy::Update:
            conflict.value = ConflictPolicy::Update{key_columns_};
            break;
        case import_dialog::ConflictPolicy::Replace: {
            ConflictPolicy::Replace replace{key_columns_, {}};
            // Unmapped columns are listed with their defaults. With id and name mapped and note
            // not, only note is listed. A new table never loads structure_, so its list stays
            // empty.
            if (const auto* columns = std::get_if<std::vector<ColumnDescription>>(&structure_))
                for (std::size_t i = 0; i < columns->size(); ++i)
                    if (i >= mapping_.size() || !mapping_[i])
                        replace.reset_columns.push_back(
                            {(*columns)[i].name, (*columns)[i].default_value});
            conflict.value = std::move(replace);
            break;
        }
        // Fail leaves the driver's policy at its default value.
        case import_dialog::ConflictPolicy::Fail:
            break;
    }
    request.import_options.conflict = std::move(conflict);
    request.import_options.skip_failed_rows = skip;
    request.import_options.empty_first = empty_first_ && !new_table_;
    // Skipping failing rows is never undoable here; otherwise both the connection and the table's
    // engine must support transactions.
    request.undoable = !skip && undoable();

    run_.emplace();
    // The fresh run state gives up its own counters and flag for those of the request. Without
    // this the progress would stay at 0 and Stop would set a flag the worker does not read. It
    // must happen before the request is moved away.
    run_->bytes_read = request.bytes_read;
    run_->rows_done = request.rows_done;
    run_->cancel = request.cancel;
    run_->file_size = file_size_.value_or(0);
    run_->skip = skip;
    run_->undoable = request.undoable;
    error_text_.reset();
    outcome_.reset();
    auto done = task_dialog::new_flag();
    task_dialog::spawn_ticker(
        this, [this] { redraw(); }, done, request.cancel);
    redraw();

    // Copied out first, because the call below moves the request into the worker while the
    // completion handler still needs these values.
    const std::string table = request.table;
    const bool undoable_run = request.undoable;
    const auto policy = policy_;
    QPointer<ImportDialog> self(this);
    // The window carries the outcome, so a dialog closed meanwhile still tells how it ended.
    QObject* owner = window_ ? static_cast<QObject*>(window_.data()) : static_cast<QObject*>(this);
    kit::run_in_background(
        owner, [request = std::move(request)] { return import_task(request); },
        [self, done, table, undoable_run, policy, window = window_, on_done = done_,
         new_table = new_table_.has_value(), database = target_.database](TaskResult result) {
            done->store(true);
            std::string cancel_text = cancelled_message(undoable_run);
            const std::string kept =
                lib::i18n::t("admin.import_dialog.new_table_kept", {{"table", table}});
            // A new table stays behind when its import stops or fails, so that is added to the
            // message. The error text is extended before finish_run, so the form shows it too.
            if (result.table_created && new_table) cancel_text = sentence_join(cancel_text, kept);
            if (auto* text = std::get_if<std::string>(&result.value);
                text && !text->empty() && result.table_created && new_table)
                *text = sentence_join(*text, kept);
            // finish_run gets a copy, so result can still be read below for the callback and the
            // toast.
            if (self) self->finish_run(result, table, undoable_run, policy);
            const auto* summary = std::get_if<db::driver::ImportSummary>(&result.value);
            // Also called after a failed or stopped run that created the table, since the table
            // now exists, and even when the dialog has been closed.
            if ((summary || (result.table_created && new_table)) && on_done) on_done(table);
            if (!window) return;
            if (summary) {
                // Being cancelled outranks skipped rows: a run stopped after skipping 5 rows
                // reports the stop. A non-empty error gives no toast; it goes to the form through
                // finish_run.
                if (summary->cancelled)
                    kit::push_notification(
                        window, kit::make_notification(
                                    kit::ToastKind::Info,
                                    kit::tr("admin.import_dialog.done_cancelled_subtitle")));
                else if (summary->skipped)
                    kit::push_notification(
                        window, kit::make_notification(
                                    kit::ToastKind::Warning,
                                    kit::tr("admin.import_dialog.toast_skipped",
                                            {{"count", std::to_string(summary->skipped)}})));
                else {
                    auto toast = kit::make_notification(
                        kit::ToastKind::Success,
                        kit::tr("admin.import_dialog.imported_rows_count",
                                {{"count", std::to_string(summary->written)}}));
                    toast.title = QString::fromStdString(database);
                    kit::push_notification(window, std::move(toast));
                }
            } else if (std::get<std::string>(result.value).empty()) {
                kit::push_notification(window,
                                       kit::make_notification(kit::ToastKind::Info,
                                                              QString::fromStdString(cancel_text)));
            }
        });
}

void ImportDialog::finish_run(TaskResult result, const std::string& table, bool,
                              ConflictPolicy policy) {
    // The time must be taken before run_ is reset, as the start time is kept there.
    const auto elapsed =
        run_ ? std::chrono::steady_clock::now() - run_->started_at : std::chrono::nanoseconds{};
    run_.reset();
    // Recorded even when the import itself failed, so that the next start can tell that the table
    // is already there.
    if (new_table_ && result.table_created) new_table_->created_table = table;
    if (auto* summary = std::get_if<db::driver::ImportSummary>(&result.value)) {
        ImportOutcome outcome;
        for (const auto& failure : summary->failures)
            outcome.issues.push_back({failure.message, failure.line});
        outcome.rows = summary->written;
        outcome.skipped = summary->skipped;
        outcome.cancelled = summary->cancelled;
        outcome.table = table;
        outcome.elapsed = elapsed;
        outcome.policy = policy;
        outcome_ = std::move(outcome);
    } else if (const auto& text = std::get<std::string>(result.value); !text.empty()) {
        error_text_ = text;
    }
    redraw();
}

void ImportDialog::cancel_run() {
    if (run_) {
        run_->cancel->store(true);
        redraw();
        return;
    }
    cancel();
}

void ImportDialog::request_redraw() {
    // Requests made before the event loop runs again share one redraw: set_file on a new table
    // asks twice and the form is drawn once. The zero timer is tied to the dialog, so it does not
    // fire after the dialog is destroyed.
    if (redraw_pending_) return;
    redraw_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before drawing, so a request made during the redraw schedules another one and is
        // not lost.
        redraw_pending_ = false;
        redraw();
    });
}

void ImportDialog::fit_to_screen(bool first_show) {
    if (first_show) layout()->activate();
    fit_page();
}

void ImportDialog::fit_page() {
    if (!page_) return;
    const QScreen* shown_on = shown_screen();
    // Without a known screen the room counts as unlimited, so no screen height limits the page.
    const int room = shown_on ? shown_on->availableGeometry().height() : QWIDGETSIZE_MAX;
    // The least height the layouts give it, or the height its wrapped texts need, if more.
    const auto needed = [](const QLayout& layout, int width) {
        // With a least height of 400 and wrapped texts that need 460 at this width, the result is
        // 460; a layout without wrapping gives 400.
        const int least = layout.totalMinimumSize().height();
        return layout.hasHeightForWidth() ? std::max(least, layout.totalHeightForWidth(width))
                                          : least;
    };
    int page = page_->minimumSizeHint().height();
    if (page_->hasHeightForWidth()) page = std::max(page, page_->heightForWidth(body_width()));
    if (!scroll_->fit(needed(*layout(), width()), page, room)) layout()->invalidate();
    // Its wrapped texts may need more than the least height the layouts give it.
    if (isVisible()) grow_to(needed(*layout(), width()));
}

void open_for_table(CsvImportTarget target, const std::string& path, CsvImportDone done,
                    QWidget* window) {
    // The caller gets no handle to the dialog and hears of the import only through done, which may
    // be empty, as it is tested before it is called.
    auto* dialog = new ImportDialog(std::move(target), path, std::move(done), window);
    dialog->open();
}

}  // namespace velmo::ui::import_dialog
