#pragma once
// The current ClickHouse engine in-process (libchdb from npm, unpacked by scripts/install-deps.sh),
// loaded at run time: it proves that the statement texts the driver writes run on today's engine,
// which the old test server cannot. Only the few C entry points the tests need are declared here.

#include <dlfcn.h>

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
    // Sets each bound parameter for the session (SET param_pN = '...'), then runs the text.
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

}  // namespace velmo::test_chdb
