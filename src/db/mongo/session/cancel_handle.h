#pragma once

// Stops a MongoDB query session's running statement: finds the server operations that carry the
// statement's tag as their comment and kills them, on a client of its own from the pool.

#include <memory>

#include "db/driver/query_session.h"
#include "db/mongo/client_pool.h"
#include "db/mongo/session/mongo_session.h"

namespace velmo::db::mongo::session {

class MongoCancelHandle : public driver::CancelHandle {
  public:
    MongoCancelHandle(ClientHandle client, std::shared_ptr<ActiveOperation> active)
        : client_(std::move(client)), active_(std::move(active)) {}

    // Query cancelled for an interrupted command, the query-failed error otherwise.
    std::expected<void, driver::DbError> cancel() override;

  private:
    ClientHandle client_;
    std::shared_ptr<ActiveOperation> active_;
};

}  // namespace velmo::db::mongo::session
