// The AI checks of ClickHouse statement text against the current ClickHouse engine's own parser
// (in a helper process, see chdb_parser.cpp): a text the read-only check lets through is never
// read by the engine as two statements, and where the engine parses it, it is a query, SHOW,
// DESCRIBE, EXISTS or EXPLAIN; a change the change check lets through is never two statements to
// the engine.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/change_check.h"
#include "db/sql_split/read_only_check.h"
#include "support/fuzz_check.h"

extern char** environ;

namespace {

using namespace velmo::db;

class Parser {
  public:
    Parser() { start(); }

    // "ok <the statement as the engine writes it>", "error <message>", or none when the engine
    // died on the text (its own fault, not the guard's): it is started again for the next one.
    std::optional<std::string> parse(std::string_view text) {
        if (auto answer = ask(text)) return answer;
        stop();
        start();
        std::fprintf(stderr, "the ClickHouse engine ended on a text of %zu bytes; started again\n",
                     text.size());
        return std::nullopt;
    }

  private:
    void start() {
        const char* env = std::getenv("VELMO_CHDB_LIB");
        std::string lib = env && *env ? env : VELMO_CHDB_DEFAULT_LIB;
        int to_child[2], from_child[2];
        if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        char* argv[] = {const_cast<char*>(VELMO_CHDB_PARSER), lib.data(), nullptr};
        if (posix_spawn(&pid_, VELMO_CHDB_PARSER, &actions, nullptr, argv, environ) != 0) {
            std::fprintf(stderr, "cannot start %s\n", VELMO_CHDB_PARSER);
            std::abort();
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);
        out_ = to_child[1];
        in_ = ::fdopen(from_child[0], "r");
    }

    void stop() {
        ::close(out_);
        std::fclose(in_);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    std::optional<std::string> ask(std::string_view text) {
        const auto size = static_cast<std::uint32_t>(text.size());
        std::string request(reinterpret_cast<const char*>(&size), sizeof size);
        request.append(text);
        for (std::string_view rest = request; !rest.empty();) {
            const ssize_t n = ::write(out_, rest.data(), rest.size());
            if (n <= 0) return std::nullopt;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        std::string line;
        for (int c; (c = std::fgetc(in_)) != '\n';) {
            if (c == EOF) return std::nullopt;
            line.push_back(static_cast<char>(c));
        }
        return line;
    }

    pid_t pid_ = 0;
    int out_ = -1;
    std::FILE* in_ = nullptr;
};

Parser& parser() {
    static Parser p;
    return p;
}

// The engine's own words, before any part of the text it quotes.
bool two_statements(const std::string& answer) {
    return answer.starts_with(
        "error Code: 62. DB::Exception: Syntax error (Multi-statements are not allowed)");
}

// The engine's statement with its quoted names and strings left out: the answer comes as a
// tab-separated value (a backslash is written doubled), and in the statement a quote ends at its
// unescaped, undoubled twin. A name may hold any words, " INTO OUTFILE " among them.
std::string unquoted(std::string_view answer) {
    std::string text;
    for (std::size_t i = 0; i < answer.size(); ++i) {
        if (answer[i] == '\\' && i + 1 < answer.size()) {
            const char c = answer[++i];
            text += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == '0' ? '\0' : c;
        } else {
            text += answer[i];
        }
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char quote = text[i];
        if (quote != '`' && quote != '"' && quote != '\'') {
            out += quote;
            continue;
        }
        out += ' ';
        for (++i; i < text.size(); ++i) {
            if (text[i] == '\\') {
                ++i;
            } else if (text[i] == quote) {
                if (i + 1 < text.size() && text[i + 1] == quote)
                    ++i;
                else
                    break;
            }
        }
    }
    return out;
}

// The statement as the engine writes it back: a query, SHOW, DESCRIBE, EXISTS or EXPLAIN, and
// no file written on the way.
bool reads(const std::string& answer) {
    if (unquoted(answer).find(" INTO OUTFILE ") != std::string::npos) return false;
    for (const std::string_view start : {"ok SELECT ", "ok WITH ", "ok (SELECT ", "ok SHOW ",
                                         "ok DESCRIBE ", "ok EXISTS ", "ok EXPLAIN "})
        if (answer.starts_with(start)) return true;
    return false;
}

}  // namespace

// An engine that died leaves a closed pipe: the write fails instead of ending the fuzzer. The
// engine starts here, outside the time of the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::signal(SIGPIPE, SIG_IGN);
    (void)parser().parse("SELECT 1");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr auto kClickHouse = driver::kDialectClickHouse;
    if (sql_split::check_read_only_query(kClickHouse, text, "default")) {
        const std::string answer = parser().parse(text).value_or("");
        if (two_statements(answer) || (answer.starts_with("ok") && !reads(answer))) {
            std::fprintf(stderr, "the engine read: %s\n", answer.c_str());
            velmo::fuzz::fail("a read the guard let through", __FILE__, __LINE__);
        }
    }
    // A change runs as the statement the check gives back, not as the text it was given.
    if (const auto change = sql_split::statement_risks(kClickHouse, text, "default")) {
        const std::string answer = parser().parse(change->statement).value_or("");
        if (two_statements(answer)) {
            std::fprintf(stderr, "the engine read: %s\n", answer.c_str());
            velmo::fuzz::fail("a change the guard let through", __FILE__, __LINE__);
        }
    }
    return 0;
}
