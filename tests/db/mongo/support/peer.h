#pragma once

// The MongoDB test peers as tests use them: the wire-protocol server that test-servers.sh starts
// (a fresh database per test, dropped afterwards), and the scripted server of mockupdb for what
// that peer cannot answer.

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
#include "servers/test_servers.h"
#include "storage/temp_folder.h"

namespace velmo::db::mongo::test {

inline Document json(const std::string& text) {
    bson_error_t error;
    bson_t* document = bson_new_from_json(reinterpret_cast<const uint8_t*>(text.data()),
                                          static_cast<ssize_t>(text.size()), &error);
    EXPECT_NE(document, nullptr) << text << ": " << error.message;
    return Document::adopt(document);
}

inline std::string to_json(const bson_t& document) {
    char* text = bson_as_relaxed_extended_json(&document, nullptr);
    std::string result = text ? text : "";
    bson_free(text);
    return result;
}

inline driver::MongoClientOptions options_for(const std::string& uri) {
    driver::MongoClientOptions options;
    options.uri = uri;
    options.server_selection_timeout = std::chrono::milliseconds(3000);
    options.connect_timeout = std::chrono::milliseconds(3000);
    return options;
}

inline std::string unique_name(const char* prefix) {
    static std::atomic<int> counter{0};
    return std::string(prefix) + "_" + std::to_string(getpid()) + "_" +
           std::to_string(counter.fetch_add(1));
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
        if (!pool_) return;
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

    std::vector<std::string> stored(const std::string& collection, const std::string& filter = "{}") {
        auto lease = pool_->lease();
        mongoc_collection_t* c =
            mongoc_client_get_collection(lease.get(), database_.c_str(), collection.c_str());
        auto query = json(filter);
        bson_t* options = BCON_NEW("sort", "{", "_id", BCON_INT32(1), "}");
        mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(c, query.get(), options, nullptr);
        std::vector<std::string> result;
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

// mockupdb answering from a script (tests/servers/mongo/scripted_server.py); the commands it
// received are read back from its log.
class ScriptedServer {
  public:
    explicit ScriptedServer(const std::string& script_json) {
        folder_ = scratch_.path();
        std::ofstream(folder_ / "script.json") << script_json;
        // Everything the child needs is made before the fork: in a process with threads the
        // child may only make system calls until it runs the server.
        const std::string script = (folder_ / "script.json").string();
        const std::string log = (folder_ / "commands.log").string();
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            execl("/usr/bin/python3", "python3", VELMO_MONGO_SCRIPTED_SERVER, script.c_str(),
                  log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        port_ = std::atoi(line.c_str());
    }
    ~ScriptedServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool running() const { return port_ > 0; }
    std::string uri() const {
        return "mongodb://127.0.0.1:" + std::to_string(port_) + "/?directConnection=true";
    }
    // The commands received so far, one relaxed Extended JSON text each.
    std::vector<std::string> commands() const {
        std::vector<std::string> lines;
        std::ifstream in(folder_ / "commands.log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The received commands whose text contains `word`.
    std::vector<std::string> commands_with(const std::string& word) const {
        std::vector<std::string> found;
        for (auto& line : commands()) {
            if (line.find(word) != std::string::npos) found.push_back(line);
        }
        return found;
    }

  private:
    storage::testing::TempFolder scratch_;  // removed after the server is stopped
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace velmo::db::mongo::test
