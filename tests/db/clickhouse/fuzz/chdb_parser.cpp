// Reads statement texts from standard input (a 4-byte little-endian length, then the bytes) and
// answers, one line each, how the embedded ClickHouse engine parses each as one statement: "ok"
// and the statement as the engine writes it back on one line, or "error" and the first line of
// its message. Nothing of the text is run: it goes to formatQuerySingleLine as a string literal.
// Argument: the path of libchdb.so.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Result;
using Connect = void** (*)(int, char**);
using Query = Result* (*)(void*, const char*, const char*);
using Destroy = void (*)(Result*);
using Buffer = char* (*)(Result*);
using Length = std::size_t (*)(Result*);
using Error = const char* (*)(Result*);

bool read_exact(void* into, std::size_t n) {
    auto* p = static_cast<char*>(into);
    while (n > 0) {
        const ssize_t got = ::read(0, p, n);
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

std::string first_line(const char* text, std::size_t size) {
    std::string line(text, size);
    if (const auto end = line.find('\n'); end != std::string::npos) line.resize(end);
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    auto connect = reinterpret_cast<Connect>(dlsym(lib, "chdb_connect"));
    auto query = reinterpret_cast<Query>(dlsym(lib, "chdb_query"));
    auto destroy = reinterpret_cast<Destroy>(dlsym(lib, "chdb_destroy_query_result"));
    auto buffer = reinterpret_cast<Buffer>(dlsym(lib, "chdb_result_buffer"));
    auto length = reinterpret_cast<Length>(dlsym(lib, "chdb_result_length"));
    auto error = reinterpret_cast<Error>(dlsym(lib, "chdb_result_error"));
    if (!connect || !query || !destroy || !buffer || !length || !error) return 2;
    char scratch[] = "/tmp/velmo-chdb-XXXXXX";
    if (!::mkdtemp(scratch)) return 2;
    std::string path = std::string("--path=") + scratch;
    char arg0[] = "velmo-chdb-parser";
    char* args[] = {arg0, path.data()};
    void** conn = connect(2, args);
    if (!conn || !*conn) return 2;
    for (;;) {
        std::uint32_t size = 0;
        if (!read_exact(&size, sizeof size)) return 0;
        std::string text(size, '\0');
        if (!read_exact(text.data(), size)) return 0;
        std::string sql = "SELECT formatQuerySingleLine('";
        for (const char c : text) {
            if (c == '\\' || c == '\'') sql += '\\';
            sql += c;
        }
        sql += "')";
        Result* result = query(*conn, sql.c_str(), "TabSeparated");
        std::string answer;
        if (!result) {
            answer = "error no result";
        } else if (const char* e = error(result); e && *e) {
            answer = "error " + first_line(e, std::char_traits<char>::length(e));
        } else {
            const char* data = buffer(result);
            answer = "ok " + (data ? first_line(data, length(result)) : std::string());
        }
        if (result) destroy(result);
        answer += '\n';
        if (::write(1, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
            return 0;
    }
}
