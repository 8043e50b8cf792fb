/*
 * Gives tests a MongoDB database of their own and helpers that move documents in and out as JSON
 * text. The fixture connects a pool in SetUp and picks a unique database name. Its insert and read
 * helpers each lease a client from that pool for the length of one call, and TearDown drops the
 * database through the same pool.
 */
#pragma once

// The MongoDB test peers as tests use them: the wire-protocol server that test-servers.sh starts
// (a fresh database per test, dropped afterwards), and the scripted server of mockupdb for what
// that peer cannot answer (scripted_server.h).

#include <gtest/gtest.h>
#include <mongoc/mongoc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "db/mongo/bson_document.h"
#include "db/mongo/client_pool.h"
#include "db/mongo/support/scripted_server.h"
#include "servers/test_servers.h"

namespace velmo::db::mongo::test {

inline Document json(const std::string& text) {
    bson_error_t error;
    bson_t* document = bson_new_from_json(reinterpret_cast<const uint8_t*>(text.data()),
                                          static_cast<ssize_t>(text.size()), &error);
    EXPECT_NE(document, nullptr) << text << ": " << error.message;
    return Document::adopt(document);
}

// Gives an empty string when libbson cannot convert the document. The text is copied first because
// the buffer belongs to the caller and must be released with bson_free.
inline std::string to_json(const bson_t& document) {
    char* text = bson_as_relaxed_extended_json(&document, nullptr);
    std::string result = text ? text : "";
    bson_free(text);
    return result;
}

// Three seconds keeps a test from waiting out the driver's much longer default server selection
// when nothing answers.
inline driver::MongoClientOptions options_for(const std::string& uri) {
    driver::MongoClientOptions options;
    options.uri = uri;
    options.server_selection_timeout = std::chrono::milliseconds(3000);
    options.connect_timeout = std::chrono::milliseconds(3000);
    return options;
}

// A test on the wire-protocol peer with a database of its own.
class PeerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(server, test_servers::mongo());
        auto pool = ClientPool::connect(options_for(server.uri));
        ASSERT_TRUE(pool) << pool.error().display();
        pool_ = *pool;
        database_ = unique_name("velmo");
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after SetUp failed or skipped, and then there is no pool
        // to lease from.
        if (!pool_) return;
        // Declared before the database handle, which works through this client, so the lease
        // outlives it.
        auto lease = pool_->lease();
        mongoc_database_t* db = mongoc_client_get_database(lease.get(), database_.c_str());
        mongoc_database_drop(db, nullptr);
        mongoc_database_destroy(db);
    }

    void insert(const std::string& collection, const std::vector<std::string>& documents) {
        auto lease = pool_->lease();
        mongoc_collection_t* c =
            mongoc_client_get_collection(lease.get(), database_.c_str(), collection.c_str());
        for (const auto& text : documents) {
            auto document = json(text);
            bson_error_t error;
            EXPECT_TRUE(mongoc_collection_insert_one(c, document.get(), nullptr, nullptr, &error))
                << error.message;
        }
        mongoc_collection_destroy(c);
    }

    // Sorting by _id makes the order of the returned texts independent of how the server stores
    // the documents, so tests can compare the whole vector.
    std::vector<std::string> stored(const std::string& collection,
                                    const std::string& filter = "{}") {
        auto lease = pool_->lease();
        mongoc_collection_t* c =
            mongoc_client_get_collection(lease.get(), database_.c_str(), collection.c_str());
        auto query = json(filter);
        bson_t* options = BCON_NEW("sort", "{", "_id", BCON_INT32(1), "}");
        mongoc_cursor_t* cursor =
            mongoc_collection_find_with_opts(c, query.get(), options, nullptr);
        std::vector<std::string> result;
        // The cursor owns this document and may reuse it on the next step, so each one is turned
        // into text before advancing.
        const bson_t* document;
        while (mongoc_cursor_next(cursor, &document)) result.push_back(to_json(*document));
        mongoc_cursor_destroy(cursor);
        bson_destroy(options);
        mongoc_collection_destroy(c);
        return result;
    }

    ClientHandle pool_;
    std::string database_;
};

}  // namespace velmo::db::mongo::test
