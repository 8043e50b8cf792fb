#pragma once

// The home page of a connection's database while no tab is active: its name, server and session
// security, four figures (tables or collections, estimated rows or documents, size, the largest
// one), the sample database's tour, the largest tables, the connection's recent queries and the
// engine's actions. It loads its figures in the background when made and on `load`.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "ui/connection_status/connection_security.h"
#include "ui/content/overview/er_thumb.h"
#include "ui/kit/background_task.h"
#include "ui/query_library/query_library.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmo::ui::kit {
class MetricCard;
class StatCard;
class WeightedRow;
}  // namespace velmo::ui::kit

namespace velmo::ui::content::overview {

struct OverviewSource {
    std::string connection_id;
    std::shared_ptr<db::driver::Driver> driver;
    std::string database;
    std::string schema;  // where the database's tables are listed
    std::optional<std::string> kind_label;
    bool read_only = false;
    bool via_ssh_tunnel = false;
    // Where the recent queries come from; none lists none.
    QPointer<query_library::QueryLibrary> library;
};

class OverviewPage : public QWidget {
    Q_OBJECT

  public:
    explicit OverviewPage(OverviewSource source, QWidget* parent = nullptr);

    const OverviewSource& source() const { return source_; }
    // Starts a load; an older one still running is dropped.
    void load();
    bool loading() const { return loading_; }
    db::driver::SqlDialect dialect() const { return dialect_; }
    bool tour_dismissed() const { return tour_dismissed_; }
    // Closes the sample database's tour for the life of this page.
    void dismiss_tour();
    const std::optional<std::vector<db::driver::TableSizeRow>>& table_sizes() const {
        return sizes_;
    }

    QLabel* title() const { return title_; }
    QLabel* meta() const { return meta_; }
    std::vector<kit::MetricCard*> stat_cards() const;
    // The rows of the largest-tables list, in order.
    std::vector<QWidget*> largest_rows() const;
    std::vector<QWidget*> recent_rows() const;
    std::vector<QWidget*> action_rows() const;
    QWidget* tour() const;  // null while it is not shown
    QPushButton* er_button() const { return er_button_; }
    QWidget* relationship_card() const { return relationship_card_; }  // null while it is not shown
    const std::optional<RelationshipSummary>& relationships() const { return relationships_; }

  signals:
    void open_table(const QString& name);
    void new_query();
    // A recent query to open in a new tab, not run.
    void open_query(const QString& title, const QString& sql);
    // A ready-made query to open in a new tab and run.
    void run_query(const QString& title, const QString& sql);
    void open_er_diagram();
    void loaded();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    struct Summary {
        std::optional<std::vector<db::driver::TableSizeRow>> sizes;
        std::optional<std::string> version;
        std::optional<connection_status::ConnectionSecurity> security;
        std::optional<RelationshipSummary> relationships;
    };
    // The margins, gaps and header texts, all sized in rem.
    void size_frame();
    void redraw();
    void clear_layout(QVBoxLayout* layout);
    QWidget* tour_card();
    QWidget* recent_card();

    OverviewSource source_;
    std::optional<std::vector<db::driver::TableSizeRow>> sizes_;
    std::optional<std::string> version_;
    std::optional<connection_status::ConnectionSecurity> security_;
    std::optional<RelationshipSummary> relationships_;
    db::driver::SqlDialect dialect_ = 0;
    bool loading_ = false;
    bool tour_dismissed_ = false;
    // The library changed while the page was hidden: drawn again when shown.
    bool library_stale_ = false;
    kit::TaskSlot load_task_;

    QHBoxLayout* centre_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* names_ = nullptr;
    QHBoxLayout* new_query_inside_ = nullptr;
    kit::WeightedRow* columns_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* meta_ = nullptr;
    QPushButton* er_button_ = nullptr;
    QPointer<QWidget> tour_;
    QPointer<QWidget> relationship_card_;
    QWidget* stats_ = nullptr;
    QVBoxLayout* left_ = nullptr;
    QVBoxLayout* right_ = nullptr;
};

}  // namespace velmo::ui::content::overview
