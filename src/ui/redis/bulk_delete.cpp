/*
 * Runs a bulk delete as a small state machine held in phase_: Counting turns into Ready, Ready
 * into Deleting, and an error in either task into Failed. count_step and delete_step each do one
 * round in the background and start the next from its result callback, so at most one request of
 * the dialog is in flight. Both look at stop_ before a round, which is the only place where a stop
 * takes effect. The widgets hold no state of their own beyond the typed word: render() derives
 * them from phase_, so it has to follow each phase change while the dialog stays open.
 */
#include "ui/redis/bulk_delete.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "db/redis/display_key.h"
#include "lib/white_space.h"
#include "ui/kit/background_task.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/mono_font.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/text_color_sheet.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

namespace velmo::ui::redis::bulk_delete {

namespace {

constexpr std::uint64_t kScanCount = 500;
// Upper bound of one transaction, and so of the work that still goes through after Stop: a batch
// already sent is not interrupted.
constexpr std::size_t kBatch = 500;
constexpr std::size_t kListed = 10;

}  // namespace

// Plain text format matters here: a QLabel left to detect the format could render a key named
// "<b>x</b>" as markup instead of showing its characters. Callers replace the object name with
// their own.
QLabel* key_text_box(QWidget* parent) {
    auto* box = new QLabel(parent);
    box->setObjectName("key-text-box");
    box->setTextFormat(Qt::PlainText);
    QFont font = kit::mono_font();
    font.setPixelSize(kit::rem_px(0.875));
    kit::set_sheet_and_font(
        box,
        QStringLiteral("QLabel { background: %1; border-radius: %2px; padding: %3px; }")
            .arg(kit::css_color(kit::Theme::global().color("muted.background")))
            .arg(kit::Theme::global().radius())
            .arg(kit::rem_px(0.5)),
        font);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return box;
}

// Case counts, white space around the word does not: " DELETE " passes, "delete" and "DELETE all"
// do not.
bool is_delete_confirmed(std::string_view text) {
    return lib::trim_white_space(text) == "DELETE";
}

BulkDelete::BulkDelete(QWidget* window, std::shared_ptr<db::redis::KvDriver> driver,
                       std::uint32_t db, std::string pattern,
                       std::function<void(std::uint64_t)> on_done)
    : kit::Dialog(window),
      driver_(std::move(driver)),
      db_(db),
      pattern_(std::move(pattern)),
      on_done_(std::move(on_done)) {
    setObjectName("bulk-delete-dialog");
    setFixedWidth(520);
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The title, the pattern's label and the pattern, close together.
    auto* header = new QVBoxLayout;
    title_ = new QLabel(body);
    title_->setObjectName("bulk-delete-title");
    title_->setWordWrap(true);
    header->addWidget(title_);
    auto* pattern_label = new QLabel(body);
    kit::set_text_following_language(pattern_label, "redis.bulk_delete.match_pattern");
    kit::use_text_color(pattern_label, "muted.foreground");
    header->addWidget(pattern_label);
    auto* pattern_box = key_text_box(body);
    pattern_box->setObjectName("bulk-delete-pattern");
    // Only the label gets the display form. The scan uses pattern_ itself, and the deletion uses
    // the key names as the scan returned them.
    pattern_box->setText(QString::fromStdString(db::redis::display_key(pattern_)));
    header->addWidget(pattern_box);
    column->addLayout(header);
    // What the count found, 1 rem below.
    auto* found = new QVBoxLayout;
    summary_ = new QLabel(body);
    summary_->setObjectName("bulk-delete-summary");
    found->addWidget(summary_);
    list_ = key_text_box(body);
    list_->setObjectName("bulk-delete-keys");
    found->addWidget(list_);
    confirm_label_ = new QLabel(body);
    confirm_label_->setObjectName("bulk-delete-confirm-label");
    kit::set_text_following_language(confirm_label_, "redis.bulk_delete.type_delete_confirm");
    kit::use_text_color(confirm_label_, "danger.background");
    found->addWidget(confirm_label_);
    confirm_ = new QLineEdit(body);
    confirm_->setObjectName("bulk-delete-confirm");
    confirm_->setPlaceholderText(QStringLiteral("DELETE"));
    found->addWidget(confirm_);
    column->addLayout(found);
    status_ = new QLabel(this);
    status_->setObjectName("bulk-delete-status");
    status_->setWordWrap(true);
    set_footer_status(status_);
    add_body(body);
    // Pixel sizes are fixed at the moment they are set, so this runs once now and again on each
    // theme change. It ends in render(), which touches the labels, the input and both footer
    // buttons, so it must not run before all of them exist. Starting from the label's own font
    // keeps its family.
    const auto apply_sizes = [this, header, found, pattern_label] {
        header->setSpacing(kit::rem_px(0.25));
        found->setContentsMargins(0, kit::rem_px(1), 0, 0);
        found->setSpacing(kit::rem_px(0.75));
        const auto sized = [](QLabel* label, double rem, bool bold) {
            QFont font = label->font();
            font.setPixelSize(kit::rem_px(rem));
            font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
            label->setFont(font);
        };
        sized(title_, 1, true);
        sized(pattern_label, 0.75, false);
        sized(confirm_label_, 0.875, false);
        sized(status_, 0.875, false);
        render();
    };

    // Typing DELETE and Enter deletes nothing, nor does Enter anywhere else: only the button.
    confirm_by_click_only();
    set_confirm_style(kit::ButtonStyle::Danger);
    confirm_button()->setObjectName("bulk-delete-ok");
    cancel_button()->setObjectName("bulk-delete-cancel");
    // The click starts the work and leaves the dialog open, because progress and errors are shown
    // in it; finish_deletion closes it later.
    set_confirm_handler([this] {
        start_delete();
        return false;
    });
    // Stop keeps the dialog open until the transaction in flight has ended; every other way out
    // closes it at once. Both stop the tasks at their next check.
    set_cancel_handler([this] {
        stop_->store(true);
        return !std::holds_alternative<Deleting>(phase_);
    });
    connect(confirm_, &QLineEdit::textChanged, this, [this] { render(); });
    apply_sizes();
    connect(&kit::Theme::global(), &kit::Theme::changed, this, apply_sizes);
    kit::follow_language(this, [this] {
        title_->setText(kit::tr("redis.bulk_delete.bulk_delete_keys_title", {{"p0", db_}}));
        set_confirm_text(kit::tr("redis.bulk_delete.delete"));
        render();
    });
    // Comes last because the results are drawn into the widgets built above. The set starts empty
    // and is handed from round to round.
    count_step({}, std::make_shared<std::set<std::string>>());
}

// Enables the button and also guards start_delete, so a deletion can't begin while counting, with
// zero matches, without the word, or a second time once phase_ has left Ready.
bool BulkDelete::ready_to_delete() const {
    const auto* ready = std::get_if<Ready>(&phase_);
    return ready && !ready->keys.empty() && is_delete_confirmed(kit::to_utf8(confirm_->text()));
}

void BulkDelete::count_step(const db::redis::ScanCursor& cursor,
                            const std::shared_ptr<std::set<std::string>>& found) {
    // After a stop the chain simply ends here: no further page is requested and phase_ stays as it
    // was.
    if (stop_->load()) return;
    // The work captures copies of the driver, database, cursor and pattern and not the dialog, so
    // it reads no member that the UI may change or destroy meanwhile.
    kit::run_in_background(
        this,
        [driver = driver_, db = db_, cursor, pattern = pattern_] {
            return driver->scan_keys(db, cursor, pattern, std::nullopt, kScanCount);
        },
        [this, found](db::redis::KvResult<db::redis::ScanPage> page) {
            if (!page) {
                phase_ = Failed{kit::tr("redis.bulk_delete.count_keys_failed",
                                        {{"err", page.error().display()}})};
                render();
                return;
            }
            // SCAN may return the same key more than once, and the set keeps one of each. Without
            // it the count shown would be too high and a key could be sent for deletion twice.
            found->insert(std::make_move_iterator(page->keys.begin()),
                          std::make_move_iterator(page->keys.end()));
            // Only the cursor tells the end. A page without keys is no sign of it, since SCAN may
            // return empty pages midway.
            if (page->next.done()) {
                // Reached with no keys as well: Ready then holds an empty list, for which render()
                // shows the "no matching keys" text and hides the confirmation.
                phase_ = Ready{std::vector<std::string>(found->begin(), found->end())};
                found->clear();
                render();
                return;
            }
            phase_ = Counting{found->size()};
            render();
            count_step(page->next, found);
        });
}

void BulkDelete::start_delete() {
    if (!ready_to_delete()) return;
    // The keys have to be moved out before phase_ is assigned, as the assignment destroys the
    // Ready value that owns them. From here on the batches share this one vector through the
    // pointer.
    auto keys = std::make_shared<std::vector<std::string>>(std::move(std::get<Ready>(phase_).keys));
    phase_ = Deleting{0, keys->size()};
    render();
    delete_step(keys, 0, 0);
}

// Deletes keys[next, end) and calls itself with end as the new next. With 1200 keys the rounds are
// 0 to 500, 500 to 1000 and 1000 to 1200, then next equals the size and the run finishes. As a
// round continues only after full success, done equals next at each call.
void BulkDelete::delete_step(const std::shared_ptr<std::vector<std::string>>& keys,
                             std::size_t next, std::uint64_t done) {
    const auto total = static_cast<std::uint64_t>(keys->size());
    // A stop pressed during the second of those three rounds is seen here with done at 1000, so
    // finish_deletion reports 1000 of 1200. Pressed during the last round it changes nothing,
    // since the keys are all done by then.
    if (next >= keys->size() || stop_->load()) {
        finish_deletion(done, total);
        return;
    }
    const auto end = std::min(keys->size(), next + kBatch);
    std::vector<db::redis::KeyEdit> edits;
    edits.reserve(end - next);
    for (auto i = next; i < end; ++i) edits.emplace_back(db::redis::edit::Delete{(*keys)[i]});
    kit::run_in_background(
        this,
        [driver = driver_, db = db_, edits = std::move(edits)] {
            return driver->run_key_edits(db, edits);
        },
        [this, keys, next, end, done](db::redis::KeyEditsRun run) {
            if (!run.outcome) {
                // On a cluster the slots before the failing one were unlinked: they count.
                const auto deleted = done + run.applied;
                phase_ =
                    Failed{kit::tr("redis.bulk_delete.delete_keys_failed_partial",
                                   {{"done", deleted}, {"err", run.outcome.error().display()}})};
                render();
                if (on_done_) on_done_(deleted);
                return;
            }
            // Counts the keys of the batch, not how many of them still existed on the server.
            const auto now_done = done + (end - next);
            phase_ = Deleting{now_done, keys->size()};
            render();
            delete_step(keys, end, now_done);
        });
}

// Ends a run that finished or was stopped, but not a failed one. Closing can destroy the dialog,
// so the window, the callback and the texts are taken into locals first and no member is used
// after cancel(). The QPointer turns null if the window is gone, in which case the toast is
// skipped but on_done still runs.
void BulkDelete::finish_deletion(std::uint64_t done, std::uint64_t total) {
    QPointer<QWidget> window_ref(parentWidget());
    auto on_done = on_done_;
    const auto text = done < total
                          ? kit::tr("redis.bulk_delete.canceled_partial_keys_deleted",
                                    {{"done", done}, {"total", total}})
                          : kit::tr("redis.bulk_delete.deleted_keys_count", {{"done", done}});
    const auto kind = done < total ? kit::ToastKind::Info : kit::ToastKind::Success;
    phase_ = Failed{};  // closing: the cancel handler lets it go
    set_cancel_handler({});
    cancel();
    if (window_ref) kit::push_notification(window_ref, kit::make_notification(kind, text));
    if (on_done) on_done(done);
}

// Safe to call at any time after construction of the widgets, and called on each keystroke in the
// confirmation input, which is how the delete button follows the typed word.
void BulkDelete::render() {
    const auto* ready = std::get_if<Ready>(&phase_);
    const bool with_keys = ready && !ready->keys.empty();
    summary_->setVisible(ready != nullptr);
    // The count in weight 600; "No matching keys" in the plain weight.
    QFont summary_font = summary_->font();
    summary_font.setPixelSize(kit::rem_px(0.875));
    summary_font.setWeight(with_keys ? QFont::DemiBold : QFont::Normal);
    summary_->setFont(summary_font);
    list_->setVisible(with_keys);
    confirm_label_->setVisible(with_keys);
    confirm_->setVisible(with_keys);
    if (ready) {
        summary_->setText(with_keys
                              ? kit::tr("redis.bulk_delete.will_delete_keys_count",
                                        {{"p0", static_cast<std::uint64_t>(ready->keys.size())}})
                              : kit::tr("redis.bulk_delete.no_matching_keys"));
        QStringList lines;
        for (std::size_t i = 0; i < ready->keys.size() && i < kListed; ++i) {
            lines << QString::fromStdString(db::redis::display_key(ready->keys[i]));
        }
        // With 13 keys, ten names are listed and the extra line says 3 more. With exactly ten
        // there is no extra line.
        if (ready->keys.size() > kListed) {
            lines << kit::tr("redis.bulk_delete.and_more_keys_count",
                             {{"count", static_cast<std::uint64_t>(ready->keys.size() - kListed)}});
        }
        list_->setText(lines.join('\n'));
    }
    QString status;
    std::string_view color = "muted.foreground";
    if (const auto* counting = std::get_if<Counting>(&phase_)) {
        status = kit::tr("redis.bulk_delete.counting_keys_progress", {{"found", counting->found}});
    } else if (const auto* deleting = std::get_if<Deleting>(&phase_)) {
        status = kit::tr("redis.bulk_delete.deleting_keys_progress",
                         {{"done", deleting->done}, {"total", deleting->total}});
        color = "foreground";
    } else if (const auto* failed = std::get_if<Failed>(&phase_)) {
        status = failed->message;
        color = "danger.background";
    }
    // Kept when empty: it holds the buttons at the footer's right.
    status_->setText(status);
    kit::use_text_color(status_, color);
    const bool deleting = std::holds_alternative<Deleting>(phase_);
    cancel_button()->setText(kit::tr(deleting ? "common.stop" : "common.cancel"));
    // Failed offers no retry: the key list was moved out or never completed, so only Cancel
    // remains.
    confirm_button()->setVisible(!std::holds_alternative<Failed>(phase_));
    confirm_button()->setEnabled(ready_to_delete());
}

BulkDelete* open_bulk_delete(QWidget* window, std::shared_ptr<db::redis::KvDriver> driver,
                             std::uint32_t db, std::string pattern,
                             std::function<void(std::uint64_t)> on_done) {
    auto* dialog =
        new BulkDelete(window, std::move(driver), db, std::move(pattern), std::move(on_done));
    dialog->open();
    return dialog;
}

}  // namespace velmo::ui::redis::bulk_delete
