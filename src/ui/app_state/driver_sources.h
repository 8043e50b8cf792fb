#pragma once

// The callables views hand to tabs, pages and dialogs to reach a connection's driver from a
// background job. Both are shared and may be called from any thread any number of times: a call
// only reads the source's own copies and goes through the connection manager, which locks its own
// state. A source keeps the record it was made with; a later edit reaches only a new source.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "storage/connection_manager.h"
#include "storage/connection_record.h"
#include "storage/engine_openers.h"

namespace velmo::ui::app_state {

// Gives the connection's shared MongoDB driver, or the failure's display text. Opens nothing
// itself: the manager opens or reuses the client.
class MongoDriverSource {
  public:
    MongoDriverSource(storage::StoredConnectionConfig record,
                      std::shared_ptr<storage::ConnectionManager> manager);

    std::expected<storage::MongoDriverHandle, std::string> operator()() const;

    const storage::StoredConnectionConfig& record() const { return record_; }

  private:
    storage::StoredConnectionConfig record_;
    std::shared_ptr<storage::ConnectionManager> manager_;
};

// Gives a new handle to one SQL driver; never fails.
class DriverSource {
  public:
    explicit DriverSource(storage::DriverHandle driver);

    storage::DriverHandle operator()() const { return driver_; }

  private:
    storage::DriverHandle driver_;
};

using SharedMongoDriverSource = std::shared_ptr<const MongoDriverSource>;
using SharedDriverSource = std::shared_ptr<const DriverSource>;

// The MongoDB driver source over `record`, or none for a record of any other kind (or no record).
SharedMongoDriverSource mongo_driver_source_for(
    const std::optional<storage::StoredConnectionConfig>& record,
    std::shared_ptr<storage::ConnectionManager> manager);

}  // namespace velmo::ui::app_state
