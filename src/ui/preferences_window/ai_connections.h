#pragma once

// The Accessible Connections list of the MCP page: every stored connection with its AI access
// level and the control that changes it, with an All / Open / Closed filter, the open count, and a
// search once there are more than eight connections.

#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "storage/connection_record.h"

class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;

namespace velmo::ui::preferences_window {

using storage::AiAccess;
using storage::StoredConnectionConfig;
using storage::WriteProtection;

// Stable, by the name's full lower-case form compared as UTF-8 bytes.
std::vector<const StoredConnectionConfig*> sort_by_name(
    const std::vector<StoredConnectionConfig>& records);
// `query` is already trimmed and lower-cased; name, then host, then the database when set.
bool matches_search(std::string_view query, const StoredConnectionConfig& record);
// The note that write protection holds the level lower, or none.
std::optional<std::string> clamp_notice(AiAccess level, WriteProtection protection);
std::string level_description(AiAccess level);
std::string level_label(AiAccess level);
// "host:port · database", or the file name of a file connection.
std::string connection_summary(const StoredConnectionConfig& record);
// The reason a level cannot be chosen for the connection, or none.
std::optional<std::string> unavailable_reason(AiAccess level, WriteProtection protection);

enum class AiConnectionFilter { All, Open, Closed };

// Where the panel reads and changes the connections.
struct AiConnectionSource {
    std::function<std::vector<StoredConnectionConfig>()> records;
    std::function<void(const std::string& id, AiAccess level, QWidget* window)> set_level;
    QObject* notifier = nullptr;  // its changed() signal redraws the panel
    std::function<std::set<std::string>()> querying;
};
// The application's connection list.
AiConnectionSource app_connection_source();

class AiConnectionsPanel : public QWidget {
    Q_OBJECT

  public:
    explicit AiConnectionsPanel(AiConnectionSource source, QWidget* parent = nullptr);
    void set_filter(AiConnectionFilter filter);
    // Picks a level, asking first before "auto_writes".
    void choose_level(const std::string& id, AiAccess level);
    QLineEdit* search() const { return search_; }

  public slots:
    void render();

  private:
    AiConnectionSource source_;
    AiConnectionFilter filter_ = AiConnectionFilter::All;
    std::string query_;
    QLineEdit* search_ = nullptr;
    QHBoxLayout* header_ = nullptr;  // the filter and the caption
    QVBoxLayout* body_ = nullptr;
};

}  // namespace velmo::ui::preferences_window
