#pragma once

// Owners of the client library's database, collection and cursor handles.

#include <mongoc/mongoc.h>

#include <memory>

namespace velmo::db::mongo {

struct DatabaseDeleter {
    void operator()(mongoc_database_t* db) const { mongoc_database_destroy(db); }
};
struct CollectionDeleter {
    void operator()(mongoc_collection_t* c) const { mongoc_collection_destroy(c); }
};
struct CursorDeleter {
    void operator()(mongoc_cursor_t* c) const { mongoc_cursor_destroy(c); }
};
using DatabaseHandle = std::unique_ptr<mongoc_database_t, DatabaseDeleter>;
using CollectionHandle = std::unique_ptr<mongoc_collection_t, CollectionDeleter>;
using CursorHandle = std::unique_ptr<mongoc_cursor_t, CursorDeleter>;

}  // namespace velmo::db::mongo
