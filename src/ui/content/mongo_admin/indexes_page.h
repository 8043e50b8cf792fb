#pragma once

// The Indexes view of a MongoDB collection: the indexes with keys, properties, uses, build state
// and size, the selected one's full definition, and New Index, Delete, Hide/Unhide and Refresh.

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "db/mongo/admin/index_listing.h"
#include "ui/content/mongo_admin/admin_page_state.h"

class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QTableWidget;
class QVBoxLayout;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::content::mongo_admin {

class MongoIndexesPage : public QWidget {
    Q_OBJECT

  public:
    explicit MongoIndexesPage(QWidget* parent = nullptr);

    void set_target(AdminTarget target);
    void reload();
    AdminPageState& state() { return state_; }
    const std::vector<db::mongo::admin::MongoIndexInfo>& indexes() const { return indexes_; }
    const std::optional<std::string>& selected_index() const { return selected_; }
    void select_index(const std::string& name);
    // Shows a listing as a load answers it.
    void apply_listing(db::mongo::admin::MongoIndexListing listing);

    void open_new_index_form();
    void confirm_drop_index();
    void confirm_toggle_hidden();
    // The new-index form's statement: confirmed, run, and the form closed once it succeeded.
    void confirm_create_index(const std::string& statement, QWidget* form_dialog);

    kit::Button* new_button() const { return new_; }
    kit::Button* drop_button() const { return drop_; }
    kit::Button* hide_button() const { return hide_; }
    kit::Button* refresh_button() const { return refresh_; }
    QTableWidget* table() const { return table_; }
    QLabel* body_message() const { return message_; }
    QLabel* error_line() const { return error_; }
    QLabel* definition() const { return definition_; }

  signals:
    void repainted();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fit_keys_column();
    void start_load(std::uint64_t generation);
    const db::mongo::admin::MongoIndexInfo* selected_entry() const;
    void repaint_page();
    void fill_rows();
    void apply_sizes();

    AdminPageState state_;
    QVBoxLayout* column_ = nullptr;
    QHBoxLayout* toolbar_ = nullptr;
    QVBoxLayout* panel_ = nullptr;
    std::vector<db::mongo::admin::MongoIndexInfo> indexes_;
    std::optional<std::string> selected_;
    kit::Button* new_;
    kit::Button* drop_;
    kit::Button* hide_;
    kit::Button* refresh_;
    QLabel* error_;
    QStackedWidget* body_;
    QLabel* message_;
    QTableWidget* table_;
    QWidget* definition_panel_;
    QLabel* definition_;
    bool filling_ = false;
};

}  // namespace velmo::ui::content::mongo_admin
