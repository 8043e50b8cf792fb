#include "db/clickhouse/engine/chdb_engine.h"

#include <fmt/core.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "storage/temp_folder.h"

namespace velmo::test_chdb {

std::expected<Engine*, std::string> Engine::shared() {
    static std::expected<Engine*, std::string> engine =
        []() -> std::expected<Engine*, std::string> {
        const char* path = std::getenv("VELMO_CHDB_LIB");
        const std::string lib = path && *path ? path : VELMO_CHDB_DEFAULT_LIB;
        if (!std::filesystem::exists(lib))
            return std::unexpected("libchdb not found at " + lib + "; run scripts/install-deps.sh");
        void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return std::unexpected(std::string("dlopen: ") + dlerror());
        auto* e = new Engine();
        auto connect = reinterpret_cast<Connect>(dlsym(handle, "chdb_connect"));
        e->query_ = reinterpret_cast<Query>(dlsym(handle, "chdb_query"));
        e->destroy_ = reinterpret_cast<Destroy>(dlsym(handle, "chdb_destroy_query_result"));
        e->buffer_ = reinterpret_cast<Buffer>(dlsym(handle, "chdb_result_buffer"));
        e->length_ = reinterpret_cast<Length>(dlsym(handle, "chdb_result_length"));
        e->error_ = reinterpret_cast<Error>(dlsym(handle, "chdb_result_error"));
        if (!connect || !e->query_ || !e->destroy_ || !e->buffer_ || !e->length_ || !e->error_)
            return std::unexpected(std::string("libchdb lacks an entry point"));
        // Kept to the end of the process, as the engine that works in it is.
        static const auto* scratch = new storage::testing::TempFolder;
        static std::string dir = scratch->path().string();
        static std::string path_arg = "--path=" + dir;
        // The default user may read the account tables (system.users, grants and the like), so
        // the users tab's reads can run too.
        static std::string config = dir + "/velmo-config.xml";
        {
            std::ofstream out(config);
            out << "<clickhouse><users><default><password></password><networks><ip>::/0</ip>"
                   "</networks><profile>default</profile><quota>default</quota>"
                   "<access_management>1</access_management></default></users>"
                   "<profiles><default/></profiles><quotas><default/></quotas>"
                   "<user_directories><users_xml><path>"
                << config << "</path></users_xml></user_directories></clickhouse>";
        }
        static std::string config_arg = "--config-file=" + config;
        static char arg0[] = "velmo-tests";
        char* argv[] = {arg0, path_arg.data(), config_arg.data()};
        void** conn = connect(3, argv);
        if (!conn || !*conn) return std::unexpected(std::string("chdb_connect failed"));
        e->connection_ = *conn;
        // The engine's worker threads outlive main(): left running they race the library's own
        // static destructors at exit (a crash after every test passed), and closing the engine
        // first can wait on them for good (a hang after every test passed). So the process ends
        // at exit with the tests' verdict, before any of the library's teardown. Registered after
        // the library's statics and the test runner's, so it runs before them.
        std::atexit([] {
            std::fflush(nullptr);
            _exit(::testing::UnitTest::GetInstance()->Passed() ? EXIT_SUCCESS : EXIT_FAILURE);
        });
        return e;
    }();
    return engine;
}

std::expected<std::string, std::string> Engine::run(const std::string& sql) {
    return run_in(sql, "TabSeparated");
}

std::expected<std::string, std::string> Engine::run_in(const std::string& sql, const char* format) {
    Result* result = query_(connection_, sql.c_str(), format);
    if (!result) return std::unexpected(std::string("no result"));
    std::expected<std::string, std::string> out;
    if (const char* error = error_(result); error && *error) {
        out = std::unexpected(std::string(error));
    } else {
        const char* data = buffer_(result);
        out = data ? std::string(data, length_(result)) : std::string();
    }
    destroy_(result);
    return out;
}

std::expected<std::string, std::string> Engine::run(const db::clickhouse::Statement& statement) {
    for (const auto& [name, value] : statement.params.pairs) {
        // The parameter's text as a string literal; the engine parses it with the placeholder's
        // type.
        std::string literal = "'";
        for (char c : value.value_or("\\N")) {
            if (c == '\\' || c == '\'') literal += '\\';
            literal += c;
        }
        literal += "'";
        auto set = run("SET param_" + name + " = " + literal);
        if (!set) return std::unexpected("SET param_" + name + ": " + set.error());
    }
    if (!statement.defaults_for_omitted_fields) return run(statement.sql);
    // The driver sends this setting with the one request; the engine's session keeps a SET, so
    // the value before goes back after.
    constexpr std::string_view kSetting = "input_format_defaults_for_omitted_fields";
    auto before = run(fmt::format("SELECT getSetting('{}')", kSetting));
    if (!before) return std::unexpected(before.error());
    auto set = run(fmt::format("SET {} = 1", kSetting));
    if (!set) return std::unexpected(set.error());
    auto answer = run(statement.sql);
    auto restored =
        run(fmt::format("SET {} = {}", kSetting, before->substr(0, before->find('\n'))));
    if (!restored) return std::unexpected(restored.error());
    return answer;
}

}  // namespace velmo::test_chdb
