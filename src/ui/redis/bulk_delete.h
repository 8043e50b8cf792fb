#pragma once

// The bulk delete dialog: counts the keys of one database that match a pattern with a complete
// SCAN, lists the first ten, asks for DELETE, then UNLINKs them 500 to a transaction with
// progress and Stop between transactions.

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/redis/kv_driver.h"
#include "ui/kit/dialog.h"

class QLabel;
class QLineEdit;

namespace velmo::ui::redis::bulk_delete {

struct Counting {
    std::uint64_t found = 0;
};
struct Ready {
    std::vector<std::string> keys;  // ascending bytewise
};
struct Deleting {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};
struct Failed {
    QString message;
};
using BulkDeletePhase = std::variant<Counting, Ready, Deleting, Failed>;

// The confirmation word, trimmed of white space, exactly "DELETE".
bool is_delete_confirmed(std::string_view text);

// Key names in the monospace box of the delete dialogs, one per line; the text is the caller's.
QLabel* key_text_box(QWidget* parent);

class BulkDelete : public kit::Dialog {
    Q_OBJECT

  public:
    BulkDelete(QWidget* window, std::shared_ptr<db::redis::KvDriver> driver, std::uint32_t db,
               std::string pattern, std::function<void(std::uint64_t deleted)> on_done);

    const BulkDeletePhase& phase() const { return phase_; }
    bool ready_to_delete() const;
    void start_delete();
    QLineEdit* confirm_input() const { return confirm_; }
    QLabel* status_label() const { return status_; }
    QLabel* list_label() const { return list_; }
    QLabel* summary_label() const { return summary_; }
    QLabel* title_label() const { return title_; }

  private:
    void count_step(const db::redis::ScanCursor& cursor,
                    const std::shared_ptr<std::set<std::string>>& found);
    void delete_step(const std::shared_ptr<std::vector<std::string>>& keys, std::size_t next,
                     std::uint64_t done);
    void finish_deletion(std::uint64_t done, std::uint64_t total);
    void render();

    std::shared_ptr<db::redis::KvDriver> driver_;
    std::uint32_t db_ = 0;
    std::string pattern_;
    std::function<void(std::uint64_t)> on_done_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    BulkDeletePhase phase_ = Counting{};
    QLabel* title_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* list_ = nullptr;
    QLabel* confirm_label_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QLabel* status_ = nullptr;
};

// Opens the dialog in `window`, starting the count; it deletes itself when closed.
BulkDelete* open_bulk_delete(QWidget* window, std::shared_ptr<db::redis::KvDriver> driver,
                             std::uint32_t db, std::string pattern,
                             std::function<void(std::uint64_t deleted)> on_done);

}  // namespace velmo::ui::redis::bulk_delete
