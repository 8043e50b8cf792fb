/*
 * Runs the registration of Velmo as an MCP server in AI clients against a throwaway home folder.
 * Clients set up through a config file are checked by writing that file, adding or removing the
 * entry and reading the bytes back; Claude Code and Codex are checked through stub shell scripts
 * that log how they were called. The fixture ties this together: its environment map is the source
 * of both the user folders and the search for command lines, so stubs must be written before
 * locate_cli_tools is called. The remaining checks cover entry states, error texts and the snippet
 * for manual setup.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include "mcp/clients/client_config.h"
#include "mcp/clients/registration.h"
#include "storage/temp_folder.h"

namespace velmo::mcp::clients {
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string, so a test that must tell the two apart asks fs::exists
// as well.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
// An existing file is overwritten in place and keeps its permissions. The stream is a temporary,
// so the text is flushed and the file closed when the statement ends.
void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A home folder of its own, with stub command lines in ~/.local/bin that record their arguments.
struct ClientHome : ::testing::Test {
    // Must stay declared before home, which refers to the folder's path and is initialised after
    // it.
    storage::testing::TempFolder scratch;
    const fs::path& home = scratch.path();
    std::map<std::string, std::string> environment;

    // PATH is set but empty, so a claude or codex installed on the machine is not found through
    // it.
    void SetUp() override { environment = {{"HOME", home.string()}, {"PATH", ""}}; }

    platform::EnvironmentReader env() const {
        // The reader holds its own copy of the map, so it stays valid after this call and does not
        // see later changes to environment. An unset name gives nullopt, which differs from PATH,
        // set to an empty string.
        return [env = environment](std::string_view name) -> std::optional<std::string> {
            auto it = env.find(std::string(name));
            if (it == env.end()) return std::nullopt;
            return it->second;
        };
    }
    std::optional<UserFolders> folders() const { return user_folders(env()); }
    fs::path log(std::string_view name) const { return home / (std::string(name) + ".log"); }

    // The stub appends "<args>" and its RUST_BACKTRACE to <name>.log, then runs `body`.
    void stub(std::string_view name, std::string_view body) {
        const fs::path path = home / ".local/bin" / std::string(name);
        // ${RUST_BACKTRACE-unset} prints "unset" only when the variable does not exist; one set to
        // nothing would print nothing. The script goes on after logging, so the exit status is
        // that of `body`.
        write(path, "#!/bin/sh\necho \"$*|${RUST_BACKTRACE-unset}\" >> '" + log(name).string() +
                        "'\n" + std::string(body) + "\n");
        ::chmod(path.c_str(), 0755);
    }
};

TEST_F(ClientHome, AMissingCursorFileIsCreatedInItsWrittenForm) {
    ASSERT_TRUE(add_client(Client::Cursor, {}, "/opt/velmo/velmo", folders()));
    // The exact bytes matter: two spaces of indent and a newline at the end.
    EXPECT_EQ(read(home / ".cursor/mcp.json"),
              "{\n  \"mcpServers\": {\n    \"velmo\": {\n      \"command\": \"/opt/velmo/velmo\",\n"
              "      \"args\": [\n        \"--mcp\"\n      ]\n    }\n  }\n}\n");
    EXPECT_EQ(mcp_entry_state(Client::Cursor, read(home / ".cursor/mcp.json"), "/opt/velmo/velmo"),
              RegistrationState::Current);
}

TEST_F(ClientHome, FilesAreChangedOnlyWhenPlainJsonAndKeepEverythingElse) {
    const fs::path cursor = home / ".cursor/mcp.json";
    struct Case {
        std::string before;
        std::string after;  // empty: refused and left byte for byte
        std::optional<ConfigProblem> problem;
    };
    // A file of only a byte order mark and blanks counts as empty, and the mark is kept. Comments
    // and trailing commas are refused as not plain JSON; valid JSON of the wrong shape, a null
    // "mcpServers" included, as an unexpected structure. In the last case the old entry is
    // replaced whole, its "env" gone, but keeps its place between "x" and "y".
    const Case cases[] = {
        {"\xEF\xBB\xBF  \n",
         "\xEF\xBB\xBF{\n  \"mcpServers\": {\n    \"velmo\": {\n      \"command\": "
         "\"/v\",\n      \"args\": [\n        \"--mcp\"\n      ]\n    }\n  }\n}\n",
         std::nullopt},
        {"{ // comment\n}", "", ConfigProblem::NotPlainJson},
        {R"({"mcpServers": {},})", "", ConfigProblem::NotPlainJson},
        {"[1]", "", ConfigProblem::UnexpectedStructure},
        {R"({"mcpServers": []})", "", ConfigProblem::UnexpectedStructure},
        {R"({"mcpServers": null})", "", ConfigProblem::UnexpectedStructure},
        {R"({"a":1,"mcpServers":{"x":{},"velmo":{"command":"old","env":{"A":"1"}},"y":{}},"z":2})",
         "{\n  \"a\": 1,\n  \"mcpServers\": {\n    \"x\": {},\n    \"velmo\": {\n      "
         "\"command\": "
         "\"/v\",\n      \"args\": [\n        \"--mcp\"\n      ]\n    },\n    \"y\": {}\n  },\n  "
         "\"z\": 2\n}\n",
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case starts from its own text, so nothing the case before wrote carries over.
        write(cursor, c.before);
        const auto added = add_client(Client::Cursor, {}, "/v", folders());
        if (c.problem) {
            ASSERT_FALSE(added) << c.before;
            EXPECT_EQ(added.error().kind, ClientError::Kind::Unchangeable);
            EXPECT_EQ(added.error().problem, *c.problem);
            EXPECT_EQ(read(cursor), c.before);
        } else {
            ASSERT_TRUE(added) << c.before << config_file_error(added.error());
            EXPECT_EQ(read(cursor), c.after);
        }
    }
    EXPECT_EQ(config_file_error({ClientError::Kind::Unchangeable, {}, ConfigProblem::NotPlainJson}),
              "the config file is not plain JSON");
    EXPECT_EQ(config_file_error(
                  {ClientError::Kind::Unchangeable, {}, ConfigProblem::UnexpectedStructure}),
              "the config file has an unexpected structure");
}

TEST_F(ClientHome, VsCodeGetsTheStdioEntryUnderServersAppendedLast) {
    const fs::path file = home / ".config/Code/User/mcp.json";
    write(file, R"({"inputs": []})");
    ASSERT_TRUE(add_client(Client::VsCode, {}, "/v", folders()));
    const auto document = ConfigJson::parse(read(file));
    // begin() is the first member in file order, so this shows that the client's own member was
    // not moved behind the new one. The same test on the entry wants "type" written first.
    EXPECT_EQ(document.begin().key(), "inputs");
    EXPECT_EQ(document.at("servers").at("velmo").begin().key(), "type");
    EXPECT_EQ(document.at("servers").at("velmo").at("type"), "stdio");
}

TEST_F(ClientHome, RemovingLeavesTheRestAndWritesNothingWhenThereIsNothing) {
    const fs::path file = home / ".codeium/windsurf/mcp_config.json";
    // Nothing to remove counts as success, not as an error.
    EXPECT_TRUE(remove_client(Client::Windsurf, {}, folders()));
    EXPECT_FALSE(fs::exists(file));  // no file is created
    write(file, R"({"mcpServers":{"velmo":{"command":"/v"}}})");
    ASSERT_TRUE(remove_client(Client::Windsurf, {}, folders()));
    // The emptied "mcpServers" object is kept rather than removed with its last entry.
    EXPECT_EQ(read(file), "{\n  \"mcpServers\": {}\n}\n");
    const auto written = fs::last_write_time(file);
    write(file, R"({"mcpServers":{"other":{}}})");
    ASSERT_TRUE(remove_client(Client::Windsurf, {}, folders()));
    // Any rewrite would have indented this compact text, as the one above was, so finding it
    // unchanged shows that the file was not written.
    EXPECT_EQ(read(file), R"({"mcpServers":{"other":{}}})");
    (void)written;
}

TEST_F(ClientHome, AFifoOrFolderAsTheConfigFileIsRefusedAndLeftThere) {
    const fs::path cursor = home / ".cursor/mcp.json";
    fs::create_directories(cursor.parent_path());
    // Opening a FIFO to read normally waits for a writer, and none comes here, so an add_client
    // that opened it that way would hang and not just fail.
    ASSERT_EQ(::mkfifo(cursor.c_str(), 0600), 0);
    auto added = add_client(Client::Cursor, {}, "/opt/velmo/velmo", folders());
    ASSERT_FALSE(added);
    EXPECT_TRUE(fs::is_fifo(cursor));
    // The FIFO has to go first, as a folder cannot be created where another kind of file stands.
    fs::remove(cursor);
    fs::create_directories(cursor);
    EXPECT_FALSE(add_client(Client::Cursor, {}, "/opt/velmo/velmo", folders()));
    EXPECT_TRUE(fs::is_directory(cursor));
}

TEST_F(ClientHome, AnUpdatedFileKeepsItsPermissions) {
    const fs::path cursor = home / ".cursor/mcp.json";
    write(cursor, "{}\n");
    ASSERT_EQ(::chmod(cursor.c_str(), 0600), 0);
    ASSERT_TRUE(add_client(Client::Cursor, {}, "/opt/velmo/velmo", folders()));
    struct stat info {};
    ASSERT_EQ(::stat(cursor.c_str(), &info), 0);
    // st_mode also carries the file type; the mask leaves the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Shows that the file was really updated; otherwise the permissions would hold simply because
    // nothing was written.
    EXPECT_NE(read(cursor).find("/opt/velmo/velmo"), std::string::npos);
}

TEST_F(ClientHome, EntryStates) {
    const auto state = [](std::string_view text, std::string_view exe = "C:\\Apps\\Velmo.exe") {
        return mcp_entry_state(Client::Cursor, text, exe);
    };
    EXPECT_EQ(state(R"({"mcpServers":{"velmo":{"command":"c:/apps/VELMO.exe"}}})"),
              RegistrationState::Current);
    EXPECT_EQ(state(R"({"mcpServers":{"velmo":{"command":"\\\\?\\C:\\Apps\\Velmo.exe"}}})"),
              RegistrationState::Current);
    EXPECT_EQ(state(R"({"mcpServers":{"velmo":{"command":"C:\\Other\\Velmo.exe"}}})"),
              RegistrationState::Stale);
    // An entry that exists but has no usable command is Stale, not Absent.
    EXPECT_EQ(state(R"({"mcpServers":{"velmo":{"command":5}}})"), RegistrationState::Stale);
    EXPECT_EQ(state(R"({"mcpServers":{"velmo":{}}})"), RegistrationState::Stale);
    EXPECT_EQ(state(R"({"mcpServers":{}})"), RegistrationState::Absent);
    // A file that cannot be parsed counts as having no entry.
    EXPECT_EQ(state("{bad"), RegistrationState::Absent);
    // For Codex the state is read from the JSON its command line prints, and nullopt stands for
    // having no such text.
    EXPECT_EQ(codex_entry_state(std::nullopt, "/v"), RegistrationState::Absent);
    EXPECT_EQ(codex_entry_state("nope", "/v"), RegistrationState::Absent);
    EXPECT_EQ(codex_entry_state(R"({"transport":{}})", "/v"), RegistrationState::Stale);
    EXPECT_EQ(codex_entry_state(R"({"transport":{"command":"/v"}})", "/v"),
              RegistrationState::Current);
}

TEST_F(ClientHome, CommandLinesRunWithArgumentsAndWithoutRustBacktrace) {
    ::setenv("RUST_BACKTRACE", "1", 1);
    stub("claude", "exit 0");
    // The stub prints an entry for exactly this query; for other arguments it prints nothing and
    // still exits with 0.
    stub("codex",
         R"(case "$*" in "mcp get velmo --json") echo '{"transport":{"command":"/v"}}';; esac)");
    const CliTools tools = locate_cli_tools(env());
    ASSERT_TRUE(tools.claude && tools.codex);
    // "--" keeps the path an argument however it is spelled.
    ASSERT_TRUE(add_client(Client::ClaudeCode, tools, "/v dir/$(x);velmo", folders()));
    // Adding first removes an older entry, then adds the new one. The $(x) and the semicolon
    // arrive unchanged, so no shell has interpreted the path, and "unset" shows that the variable
    // set above was not passed on.
    EXPECT_EQ(read(log("claude")),
              "mcp remove velmo --scope user|unset\n"
              "mcp add velmo --scope user -- /v dir/$(x);velmo --mcp|unset\n");
    ASSERT_TRUE(remove_client(Client::Codex, tools, folders()));
    // Compared before detect_clients runs, because that asks codex for its entry and so adds to
    // the log.
    EXPECT_EQ(read(log("codex")), "mcp remove velmo|unset\n");

    // Claude Code's state is read from this file, while for Cursor the bare folder is enough to
    // count as installed, with its entry still Absent.
    write(home / ".claude.json", R"({"mcpServers":{"velmo":{"command":"/v"}}})");
    fs::create_directories(home / ".cursor");
    const auto statuses = detect_clients("/v", tools, folders());
    // The results come in a fixed order, which the indexes below rely on.
    ASSERT_EQ(statuses.size(), 7U);
    EXPECT_EQ(statuses[0], (ClientStatus{Client::ClaudeCode, true, RegistrationState::Current}));
    EXPECT_EQ(statuses[1], (ClientStatus{Client::Codex, true, RegistrationState::Current}));
    EXPECT_EQ(statuses[2], (ClientStatus{Client::ClaudeDesktop, false, RegistrationState::Absent}));
    EXPECT_EQ(statuses[3], (ClientStatus{Client::Cursor, true, RegistrationState::Absent}));
    ::unsetenv("RUST_BACKTRACE");
}

TEST_F(ClientHome, FailedCommandLinesSayWhy) {
    // Blank lines are skipped and the first line with text is trimmed, so only "boom: it broke" is
    // reported. The codex stub writes nothing to stderr, and its stdout is used instead.
    stub("claude", "printf '\\n   \\n  boom: it broke  \\nsecond line\\n' >&2; exit 3");
    stub("codex", "echo 'from stdout'; exit 1");
    CliTools tools = locate_cli_tools(env());
    auto added = add_client(Client::ClaudeCode, tools, "/v", folders());
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), (ClientError{ClientError::Kind::CliFailed, "boom: it broke",
                                          ConfigProblem::NotPlainJson}));
    EXPECT_EQ(remove_client(Client::Codex, tools, folders()).error().message, "from stdout");
    // The first text is empty, so the line comes from the second, cut from 300 to 200 bytes.
    EXPECT_EQ(first_message_line("", std::string(300, 'x')).size(), 200U);

    // The script is replaced at the same path, so tools need not be located again. It sleeps well
    // past the limit of 200 ms, so the call has to end by the timeout.
    stub("codex", "sleep 5");
    const auto slow = run_client_cli(tools, Client::Codex, {}, std::chrono::milliseconds(200));
    EXPECT_EQ(slow.error().message, "timed out");
    // With no path in CliTools there is nothing to run, which is reported as a kind of its own and
    // not as a failed command.
    const auto missing = run_client_cli({}, Client::Codex, {});
    EXPECT_EQ(missing.error().kind, ClientError::Kind::CliNotFound);
    EXPECT_EQ(config_file_error(missing.error()), "Codex could not be found");
    // Without its command line Claude Code is not detected, whatever its file says.
    write(home / ".claude.json", R"({"mcpServers":{"velmo":{"command":"/v"}}})");
    EXPECT_FALSE(detect_clients("/v", {}, folders())[0].detected);
}

TEST_F(ClientHome, ALinkedFileIsWrittenAtItsTargetAndStaysALink) {
    write(home / "real/mcp.json", R"({"keep": true})");
    fs::create_directories(home / ".cursor");
    fs::create_symlink(home / "real/mcp.json", home / ".cursor/mcp.json");
    ::chmod((home / "real/mcp.json").c_str(), 0600);
    // Replacing the file at the link's own path would turn the link into a plain file, so the
    // write has to go to the target. The checks below cover the link, the target's other content
    // and its permissions.
    ASSERT_TRUE(add_client(Client::Cursor, {}, "/v", folders()));
    EXPECT_TRUE(fs::is_symlink(home / ".cursor/mcp.json"));
    EXPECT_NE(read(home / "real/mcp.json").find("\"keep\": true"), std::string::npos);
    struct stat mode {};
    ::stat((home / "real/mcp.json").c_str(), &mode);
    EXPECT_EQ(mode.st_mode & 0777, 0600U);
    for (const auto& entry : fs::directory_iterator(home / "real"))
        EXPECT_EQ(entry.path().filename(), "mcp.json");  // no temporary file left
    // A folder that cannot be made: the error names the path and nothing is left behind.
    write(home / "blocker", "x");
    // "blocker" is a plain file, so no folder can be made beneath it.
    const auto failed = write_config_file(home / "blocker/sub/mcp.json", "{}");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with((home / "blocker/sub/mcp.json").string() + ": "));
}

TEST(ServerEntry, TheManualSnippet) {
    // The snippet has the layout of a newly created file but no newline at the end.
    EXPECT_EQ(server_entry_json("/usr/bin/velmo"),
              "{\n  \"mcpServers\": {\n    \"velmo\": {\n      \"command\": \"/usr/bin/velmo\",\n"
              "      \"args\": [\n        \"--mcp\"\n      ]\n    }\n  }\n}");
}

}  // namespace
}  // namespace velmo::mcp::clients
