/*
 * Keeps the load and change cycle of a MongoDB admin page and supplies the styling helpers such
 * pages use. A new target or a finished change leads to a reload, which raises a generation number
 * so that late results of older loads are turned away. A change goes from confirmation through the
 * task slot to finish_change, which reloads on success and otherwise records the error. Loads and
 * changes share that one slot, so the loaded and running flags have to be kept in step with
 * whichever holds it. The page itself is reached only through the hooks and the owner pointer.
 */
#include "ui/content/mongo_admin/admin_page_state.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

#include "db/mongo/driver/mongo_driver.h"
#include "ui/danger_dialog/statement_confirmation.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/font_weight.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::mongo_admin {

namespace {

// Draws the line between rows cell by cell: each cell adds a segment as wide as itself, and the
// segments join across the row.
class RowTopLine : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (index.row() == 0) return;  // the header's own line is above the first row
        // The view paints its cells with one painter, so the pen is put back before the next cell.
        painter->save();
        painter->setPen(kit::with_opacity(kit::Theme::global().color("border"), 0.5));
        painter->drawLine(option.rect.topLeft(), option.rect.topRight());
        painter->restore();
    }
};

}  // namespace

// NotLoaded is never the result; it stands for a page whose kind has not been read yet.
CollectionKind kind_of(db::mongo::CollectionKind kind) {
    switch (kind) {
        case db::mongo::CollectionKind::View:
            return CollectionKind::View;
        case db::mongo::CollectionKind::Timeseries:
            return CollectionKind::TimeSeries;
        case db::mongo::CollectionKind::Collection:
            break;
    }
    return CollectionKind::Collection;
}

std::expected<std::shared_ptr<const db::mongo::MongoDriver>, std::string> mongo_driver_of(
    const std::shared_ptr<db::driver::Driver>& driver) {
    const auto* mongo = driver ? driver->extension<db::mongo::MongoDriver>() : nullptr;
    // A missing driver, one without the MongoDB extension and one without a client all end in the
    // same "disconnected" text.
    if (!mongo || !mongo->client())
        return std::unexpected(lib::i18n::t("connection.storage.mongo_disconnected"));
    // Shares the ownership of the driver handed in, which keeps the engine's driver alive.
    return std::shared_ptr<const db::mongo::MongoDriver>(driver, mongo);
}

std::expected<db::mongo::ClientHandle, std::string> mongo_client(
    const std::shared_ptr<db::driver::Driver>& driver) {
    auto mongo = mongo_driver_of(driver);
    if (!mongo) return std::unexpected(mongo.error());
    return (*mongo)->client();
}

std::expected<void, std::string> run_statements(const db::driver::Driver& driver,
                                                const std::string& database,
                                                const std::vector<std::string>& statements) {
    // Statements that succeeded before a failure stay applied, as nothing here undoes them. An
    // empty list counts as success.
    for (const auto& statement : statements) {
        auto result = driver.execute(database, statement, 1);
        if (!result) return std::unexpected(result.error().display());
    }
    return {};
}

// Replaces the label's whole style sheet, so calling this on a label from style_danger_box removes
// its box. The colour is written with its alpha, which Qt reads as #AARRGGBB.
void tint(QLabel* label, const char* colour_key) {
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; }")
                             .arg(kit::Theme::global().color(colour_key).name(QColor::HexArgb)));
}

void style_danger_box(QLabel* label, bool framed) {
    const auto& theme = kit::Theme::global();
    label->setFont(kit::rem_font(label->font(), framed ? 0.875 : 0.75));
    const QColor danger = theme.color("danger.background");
    QColor wash = danger, edge = danger;
    wash.setAlphaF(0.1);
    // The unframed box keeps its 1-pixel border but makes it fully transparent.
    edge.setAlphaF(framed ? 0.3 : 0.0);
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3;"
                       " border-radius: %4px; padding: %5px; }")
            .arg(kit::css_color(danger), kit::css_color(wash), kit::css_color(edge))
            .arg(theme.radius())
            .arg(kit::rem_px(framed ? 0.75 : 0.5)));
}

QFont title_font(const QFont& font) {
    return kit::with_drawn_weight(kit::rem_font(font, 0.875), QFont::DemiBold);
}

void style_caption(QLabel* label, double size) {
    kit::follow_rem_font(label, size);
    tint(label, "muted.foreground");
}

void style_caption_header(QHeaderView* header, double padding_y, double padding_x) {
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Captures by value, because the theme signal runs it long after this function has returned.
    const auto apply = [header, padding_y, padding_x] {
        const auto& theme = kit::Theme::global();
        header->setFont(kit::with_drawn_weight(kit::rem_font(header->font(), 0.75), QFont::Medium));
        // The section's own font too: under a style sheet a section is drawn with the rule's.
        header->setStyleSheet(
            QStringLiteral("QHeaderView::section { color: %1; background: %2; border: none;"
                           " border-bottom: 1px solid %3; padding: %4px %5px;"
                           " font-size: %6px; font-weight: 500; }")
                .arg(kit::css_color(theme.color("muted.foreground")),
                     kit::css_color(theme.color("table.head.background")),
                     kit::css_color(kit::with_opacity(theme.color("border"), 0.5)))
                .arg(kit::rem_px(padding_y))
                .arg(kit::rem_px(padding_x))
                .arg(kit::rem_px(0.75)));
    };
    apply();
    // With the header as context object, Qt drops the connection when the header is destroyed, so
    // the captured pointer is not used after that.
    QObject::connect(&kit::Theme::global(), &kit::Theme::changed, header, apply);
}

void part_rows(QTableView* table) {
    table->setShowGrid(false);
    // The view does not take ownership of a delegate; the table as parent is what frees it.
    table->setItemDelegate(new RowTopLine(table));
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fit_rows(table);
}

void fit_rows(QTableView* table) {
    const auto* bar = table->horizontalScrollBar();
    // For example, a 30-pixel header, five rows of 24 and a 1-pixel frame give 30 + 120 + 2 = 152,
    // plus the horizontal bar's height while that bar shows. The height is fixed, so it goes stale
    // when rows are added, removed or resized until this is called again.
    table->setFixedHeight(table->horizontalHeader()->sizeHint().height() +
                          table->verticalHeader()->length() + 2 * table->frameWidth() +
                          (bar->isVisible() ? bar->sizeHint().height() : 0));
}

// The page must not have a layout yet, as Qt refuses a second one on the same widget.
QVBoxLayout* scrolled_column(QWidget* page, const char* id, double spacing) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(id);
    // Lets the content follow the scroll area's width instead of staying at its own size hint.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    const auto apply = [column, spacing] {
        const int padding = kit::rem_px(1);
        column->setContentsMargins(padding, padding, padding, padding);
        column->setSpacing(kit::rem_px(spacing));
    };
    apply();
    QObject::connect(&kit::Theme::global(), &kit::Theme::changed, content, apply);
    return column;
}

// A statement ending in a line break adds an empty last line, and an empty statement gives one
// empty line.
QStringList statement_lines(const std::vector<std::string>& statements) {
    QStringList lines;
    for (const auto& statement : statements) {
        QString text = QString::fromStdString(statement);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        lines += text.split(QLatin1Char('\n'));
    }
    return lines;
}

// The repaint and start_load hooks are called without a check and must be set; reset and
// after_success may be empty.
AdminPageState::AdminPageState(QObject* owner, Hooks hooks)
    : owner_(owner), hooks_(std::move(hooks)) {}

// Only stores the text; showing it is up to the caller's next repaint.
void AdminPageState::set_action_error(std::optional<QString> text) {
    action_error_ = std::move(text);
}

void AdminPageState::set_target(AdminTarget target) {
    // Two targets without a connection do not count as the same, so they take the reset path,
    // where reload then only repaints.
    const bool same =
        target_.connection && target.connection && *target_.connection == *target.connection &&
        target_.database == target.database && target_.collection == target.collection;
    // Assigned even for the same target, so that a new driver object or protection callback takes
    // effect.
    target_ = std::move(target);
    if (same) {
        hooks_.repaint();
        return;
    }
    kind_ = CollectionKind::NotLoaded;
    loaded_ = false;
    load_error_.reset();
    action_error_.reset();
    if (hooks_.reset) hooks_.reset();
    reload();
}

void AdminPageState::reload() {
    if (!has_connection()) {
        hooks_.repaint();
        return;
    }
    // If load 3 is still running, this makes the current number 4, and apply_loaded refuses the
    // result that carries 3.
    ++generation_;
    loaded_ = false;
    load_error_.reset();
    // The load takes the one slot: a change still running there is dropped, and its busy mark
    // with it, so the page's buttons do not stay disabled.
    running_ = false;
    // Called after the flags are cleared, so a reader that answers at once does not have its
    // result overwritten here.
    hooks_.start_load(generation_);
    hooks_.repaint();
}

// False means either an outdated result or a failed load; in both cases the page must not apply
// data. After a failure the repaint happens here, while after a success it is left to the caller,
// which has the data to fill in first.
bool AdminPageState::apply_loaded(std::uint64_t generation,
                                  const std::optional<std::string>& error) {
    if (generation != generation_) return false;
    loaded_ = true;
    load_error_ = error;
    if (error) hooks_.repaint();
    return !error;
}

void AdminPageState::confirm_change(const QString& title, const QString& detail,
                                    const QString& confirm_label, kit::ButtonStyle style,
                                    std::vector<std::string> statements, QWidget* window,
                                    const QPointer<QWidget>& close_after) {
    danger_dialog::DangerDialogRequest request;
    // The preview is taken before the list is moved into the callback below, so what is shown and
    // what runs come from the same statements.
    request.statements = statement_lines(statements);
    request.title = title;
    request.description = detail;
    request.confirm_label = confirm_label;
    request.confirm_style = style;
    request.preview_id = "mongo-admin-preview";
    // The dialog can outlast the page. The callback touches this object only while the owner
    // exists, so the object must live as long as its owner.
    QPointer<QObject> owner(owner_);
    request.on_confirm = [this, owner, statements = std::move(statements), close_after](QWidget*) {
        if (owner) run_change(statements, close_after);
    };
    danger_dialog::build_danger_dialog(std::move(request), window);
}

void AdminPageState::run_change(std::vector<std::string> statements,
                                const QPointer<QWidget>& close_after) {
    if (!has_connection()) return;
    // The protection may have changed while the confirmation was open.
    if (read_only()) {
        action_error_ = kit::tr("table.msg.read_only_data");
        hooks_.repaint();
        return;
    }
    // Set before the repaint below, so that editable() is already false when the page redraws its
    // buttons.
    running_ = true;
    action_error_.reset();
    // The work holds its own copies of the driver pointer, database name and statements and reads
    // no member, so a new target set meanwhile cannot redirect a change under way.
    slot_.run(
        owner_,
        [driver = target_.driver, database = target_.database,
         statements = std::move(statements)]() -> std::expected<void, std::string> {
            // A target can carry a connection id and still have no driver, which the connection
            // check above does not notice.
            if (!driver)
                return std::unexpected(lib::i18n::t("connection.storage.mongo_disconnected"));
            return run_statements(*driver, database, statements);
        },
        [this, close_after](std::expected<void, std::string> outcome) {
            finish_change(outcome, close_after);
        });
    hooks_.repaint();
}

void AdminPageState::finish_change(const std::expected<void, std::string>& outcome,
                                   const QPointer<QWidget>& close_after) {
    running_ = false;
    if (outcome) {
        // The dialog may have been closed and destroyed during the run; the QPointer is then null.
        if (close_after) close_after->close();
        if (hooks_.after_success) hooks_.after_success();
        reload();
        return;
    }
    action_error_ =
        kit::tr("admin.mongo_indexes.action_execution_failed", {{"err", outcome.error()}});
    // A failed change keeps what the page shows, so the user's draft can be corrected and sent
    // again; only a change that took the slot from a load reloads, or the page stays loading.
    if (!loaded_) {
        // reload() clears the read error but not the change's error, so the message set above
        // survives it.
        reload();
        return;
    }
    hooks_.repaint();
}

// A read error hides a change's error, which is kept and shows again once a later load clears the
// read error.
QString AdminPageState::error_text() const {
    if (load_error_) return kit::tr("admin.mongo_indexes.read_failed", {{"e", *load_error_}});
    return action_error_.value_or(QString());
}

void AdminPageState::show_error_line(QLabel* line) const {
    const QString text = error_text();
    line->setText(text);
    tint(line, "danger.background");
    line->setVisible(!text.isEmpty());
}

}  // namespace velmo::ui::content::mongo_admin
