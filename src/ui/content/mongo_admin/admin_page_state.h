#pragma once

// What the Indexes and Validation pages share: the collection they point at, one background task
// slot for a load or a change, the load generation and the one error line. A change is a list of
// shell statements, confirmed with the statements shown and run one by one through the driver.

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/mongo/catalogue_reads.h"
#include "db/mongo/client_pool.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"

class QHeaderView;
class QLabel;
class QTableView;
class QVBoxLayout;
class QWidget;

namespace velmo::db::mongo {
class MongoDriver;
}

namespace velmo::ui::content::mongo_admin {

enum class CollectionKind : std::uint8_t { NotLoaded, Collection, View, TimeSeries };
CollectionKind kind_of(db::mongo::CollectionKind kind);

struct AdminTarget {
    std::optional<std::string> connection;  // the connection's id; none: nothing to load or change
    std::string database;
    std::string collection;
    std::shared_ptr<db::driver::Driver> driver;
    // The connection's write protection, asked at each render and again when a change runs.
    std::function<bool()> read_only;
};

// The MongoDB driver behind the application's logging wrapper, or why there is none.
std::expected<std::shared_ptr<const db::mongo::MongoDriver>, std::string> mongo_driver_of(
    const std::shared_ptr<db::driver::Driver>& driver);

// The client of a MongoDB driver, or the text saying why there is none.
std::expected<db::mongo::ClientHandle, std::string> mongo_client(
    const std::shared_ptr<db::driver::Driver>& driver);

// Runs each statement in order on the database; the first failure stops and is the result.
std::expected<void, std::string> run_statements(const db::driver::Driver& driver,
                                                const std::string& database,
                                                const std::vector<std::string>& statements);

class AdminPageState {
  public:
    struct Hooks {
        std::function<void()> reset;  // a different target: drop the page's data
        std::function<void()> repaint;
        std::function<void()> after_success;
        // Starts the page's reader; it calls `apply_loaded` with the generation it was given.
        std::function<void(std::uint64_t generation)> start_load;
    };
    AdminPageState(QObject* owner, Hooks hooks);

    const AdminTarget& target() const { return target_; }
    bool has_connection() const { return target_.connection.has_value(); }
    bool read_only() const { return target_.read_only && target_.read_only(); }
    // A connection, no change running, not read-only.
    bool editable() const { return has_connection() && !running_ && !read_only(); }
    bool loaded() const { return loaded_; }
    bool running() const { return running_; }
    CollectionKind kind() const { return kind_; }
    void set_kind(CollectionKind kind) { kind_ = kind; }
    std::uint64_t generation() const { return generation_; }
    const std::optional<std::string>& load_error() const { return load_error_; }
    const std::optional<QString>& action_error() const { return action_error_; }
    void set_action_error(std::optional<QString> text);

    // A same target (connection, database, collection) only repaints, but its driver and
    // write protection are taken over; another one resets the page and loads.
    void set_target(AdminTarget target);
    void reload();
    // True when the result belongs to the newest load (the page then applies its data).
    bool apply_loaded(std::uint64_t generation, const std::optional<std::string>& error);

    void confirm_change(const QString& title, const QString& detail, const QString& confirm_label,
                        kit::ButtonStyle style, std::vector<std::string> statements,
                        QWidget* window, const QPointer<QWidget>& close_after = {});
    void run_change(std::vector<std::string> statements, const QPointer<QWidget>& close_after = {});

    // "Failed to read: …" for a load error, else the change's error; empty without either.
    QString error_text() const;
    // The error line: shows the text in the danger colour, hidden without one.
    void show_error_line(QLabel* line) const;

    kit::TaskSlot& slot() { return slot_; }

  private:
    void finish_change(const std::expected<void, std::string>& outcome,
                       const QPointer<QWidget>& close_after);

    QObject* owner_;
    Hooks hooks_;
    AdminTarget target_;
    std::optional<std::string> load_error_;
    std::optional<QString> action_error_;
    kit::TaskSlot slot_;
    std::uint64_t generation_ = 0;
    bool loaded_ = false;
    bool running_ = false;
    CollectionKind kind_ = CollectionKind::NotLoaded;
};

// Colours a label's text with a theme colour; a style sheet, which the application's own style
// sheet does not override as it does a palette.
void tint(QLabel* label, const char* colour_key);
// The error box of the users, server status and user dialog views: danger text on a 10 % wash
// of it; a framed box (the tabs') has a 30 % border, larger text and more padding than a
// dialog's.
void style_danger_box(QLabel* label, bool framed);
// The titles of the admin views and their parts: 0.875 rem, weight 600.
QFont title_font(const QFont& font);
// A label's text at `size` rem in the muted colour (captions, notes and hints).
void style_caption(QLabel* label, double size);
// The column header of the admin tables: 0.75 rem at weight 500 in the muted colour, labels at
// the left unless a column aligns its own, padded by `padding_y` rem above and below and
// `padding_x` rem at the sides; again at each theme change.
void style_caption_header(QHeaderView* header, double padding_y, double padding_x);
// Rows parted by a 1-pixel line at their top in the theme's border colour at 50 %, no grid;
// the table is as tall as its header and rows (the page around it scrolls).
void part_rows(QTableView* table);
// Makes the table as tall as its header and rows again, after its rows changed.
void fit_rows(QTableView* table);

// Fills `page` with a frameless scroll area (object name `id`) and answers the column inside,
// padded by 1 rem with `spacing` rem between its parts; again at each theme change.
QVBoxLayout* scrolled_column(QWidget* page, const char* id, double spacing);

// The statements' lines as the confirmation shows them ("\n" and "\r\n" both end a line).
QStringList statement_lines(const std::vector<std::string>& statements);

}  // namespace velmo::ui::content::mongo_admin
