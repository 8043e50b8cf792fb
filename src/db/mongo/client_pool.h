#pragma once

// The MongoDB client of one connection: a pool of the client library's clients. A library client
// is not safe to share between threads, so every operation borrows one for its duration; a cancel
// borrows its own and never touches the client of the statement it stops.

#include <expected>
#include <memory>
#include <string>

#include "db/driver/db_error.h"
#include "db/driver/mongo_client_options.h"

typedef struct _mongoc_client_t mongoc_client_t;
typedef struct _mongoc_client_pool_t mongoc_client_pool_t;

namespace velmo::db::mongo {

class ClientPool;

// One borrowed client, given back to its pool when the lease ends.
class PooledClient {
  public:
    PooledClient(PooledClient&& other) noexcept;
    PooledClient& operator=(PooledClient&&) = delete;
    PooledClient(const PooledClient&) = delete;
    ~PooledClient();

    mongoc_client_t* get() const { return client_; }

  private:
    friend class ClientPool;
    PooledClient(mongoc_client_pool_t* pool, mongoc_client_t* client)
        : pool_(pool), client_(client) {}

    mongoc_client_pool_t* pool_;
    mongoc_client_t* client_;
};

class ClientPool {
  public:
    // Applies the options to the parsed connection string and creates the pool without contacting
    // the server; every failure is a connection error carrying the library's text.
    static std::expected<std::shared_ptr<ClientPool>, driver::DbError> create(
        const driver::MongoClientOptions& options);
    // create, then {ping: 1} on "admin"; a failed ping drops the pool.
    static std::expected<std::shared_ptr<ClientPool>, driver::DbError> connect(
        const driver::MongoClientOptions& options);

    ClientPool(const ClientPool&) = delete;
    ClientPool& operator=(const ClientPool&) = delete;
    ~ClientPool();

    // Waits while every client of the pool is lent out.
    PooledClient lease() const;

  private:
    explicit ClientPool(mongoc_client_pool_t* pool) : pool_(pool) {}

    mongoc_client_pool_t* pool_;
};

using ClientHandle = std::shared_ptr<ClientPool>;

}  // namespace velmo::db::mongo
