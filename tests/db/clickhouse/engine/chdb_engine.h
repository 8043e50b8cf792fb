#pragma once
// The current ClickHouse engine in-process (libchdb from npm, unpacked by scripts/install-deps.sh),
// loaded at run time: it proves that the statement texts the driver writes run on today's engine,
// which the old test server cannot. Only the few C entry points the tests need are declared here.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <expected>
#include <string>

#include "db/clickhouse/statements.h"

namespace velmo::test_chdb {

class Engine {
  public:
    // The library path is VELMO_CHDB_LIB, else the build's default.
    static std::expected<Engine*, std::string> shared();

    // Runs one statement; the answer as TabSeparated text, or the engine's error.
    std::expected<std::string, std::string> run(const std::string& sql);
    // The answer in the named output format ("Native", "TabSeparatedWithNamesAndTypes"...).
    std::expected<std::string, std::string> run_in(const std::string& sql, const char* format);
    // Sets each bound parameter for the session (SET param_pN = '...'), then runs the text, with
    // the input setting the statement asks for.
    std::expected<std::string, std::string> run(const db::clickhouse::Statement& statement);

  private:
    struct Result {
        void* internal;
    };
    using Connect = void** (*)(int, char**);
    using Query = Result* (*)(void*, const char*, const char*);
    using Destroy = void (*)(Result*);
    using Buffer = char* (*)(Result*);
    using Length = std::size_t (*)(Result*);
    using Error = const char* (*)(Result*);

    void* connection_ = nullptr;
    Query query_ = nullptr;
    Destroy destroy_ = nullptr;
    Buffer buffer_ = nullptr;
    Length length_ = nullptr;
    Error error_ = nullptr;
};

// The shared engine; in CI a missing library fails the test.
inline Engine* engine_or_skip() {
    auto engine = Engine::shared();
    if (!engine) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") ADD_FAILURE() << engine.error();
        return nullptr;
    }
    return *engine;
}

}  // namespace velmo::test_chdb

#define VELMO_REQUIRE_ENGINE(var)                                       \
    velmo::test_chdb::Engine* var = velmo::test_chdb::engine_or_skip(); \
    if (!var) GTEST_SKIP() << "libchdb is not installed";
