#include "db/sql_split/statement_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace velmo::db::sql_split {
namespace {

constexpr std::uint8_t kMySql = 0, kPostgres = 1, kSqlServer = 5;
constexpr std::size_t kLimit = 67108864;

// Hands out the input in the given pieces, one per read, then reports the end (or an error).
class PieceSource final : public ByteSource {
  public:
    explicit PieceSource(std::vector<std::string> pieces, std::string error = {})
        : pieces_(std::move(pieces)), error_(std::move(error)) {}

    std::expected<std::size_t, std::string> read(char* buffer, std::size_t capacity) override {
        while (next_ < pieces_.size() && offset_ == pieces_[next_].size()) {
            ++next_;
            offset_ = 0;
        }
        if (next_ == pieces_.size()) {
            if (!error_.empty()) return std::unexpected(error_);
            return 0;
        }
        const std::string& piece = pieces_[next_];
        const std::size_t n = std::min(capacity, piece.size() - offset_);
        piece.copy(buffer, n, offset_);
        offset_ += n;
        return n;
    }

  private:
    std::vector<std::string> pieces_;
    std::string error_;
    std::size_t next_ = 0;
    std::size_t offset_ = 0;
};

struct Outcome {
    std::vector<std::string> statements;
    std::string failure;
};

Outcome read_all(StatementReader& reader) {
    Outcome outcome;
    for (int guard = 0; guard < 100000; ++guard) {
        auto next = reader.next();
        if (!next) {
            EXPECT_TRUE(outcome.failure.empty()) << "a failure is reported once";
            outcome.failure = next.error();
            continue;
        }
        if (!*next) break;
        // The restore stops at a failure: what the reader read before it must come first.
        EXPECT_TRUE(outcome.failure.empty()) << "a statement after the failure: " << **next;
        outcome.statements.push_back(std::move(**next));
    }
    return outcome;
}

// Read whole and one statement at a time (as a restore that follows its session's quoting
// reads), which must agree on statements and failure alike.
Outcome read_pieces(std::uint8_t dialect, std::vector<std::string> pieces,
                    std::size_t limit = kLimit, std::string error = {}) {
    StatementReader reader(std::make_unique<PieceSource>(pieces, error), dialect, ";", limit);
    StatementReader one_by_one(std::make_unique<PieceSource>(std::move(pieces), std::move(error)),
                               dialect, ";", limit);
    one_by_one.read_one_at_a_time();
    Outcome outcome = read_all(reader);
    const Outcome each = read_all(one_by_one);
    EXPECT_EQ(each.statements, outcome.statements) << "read one at a time";
    EXPECT_EQ(each.failure, outcome.failure) << "read one at a time";
    return outcome;
}

struct ScriptCase {
    std::uint8_t dialect;
    std::string script;
    std::vector<std::string> statements;
};

// Every cut of the input into two and into three pieces: byte order marks, multi-byte characters,
// delimiters, DELIMITER and GO lines all land on a boundary somewhere.
TEST(StatementReader, SameStatementsWhereverTheReadsAreCut) {
    const ScriptCase cases[] = {
        {kPostgres,
         "\xEF\xBB\xBFSELECT '\xC3\xA9';\nSELECT '\xE6\x97\xA5\xF0\x9F\x98\x80'; SELECT $$;$$",
         {"SELECT '\xC3\xA9'", "SELECT '\xE6\x97\xA5\xF0\x9F\x98\x80'", "SELECT $$;$$"}},
        {kMySql,
         "\xEF\xBB\xBFSELECT 1;\nDELIMITER $$\nSELECT '\xC3\xA9;'$$\nDELIMITER ;\nSELECT 2;",
         {"SELECT 1", "SELECT '\xC3\xA9;'", "SELECT 2"}},
        // DELIMITER after a statement on the same line is ordinary text, wherever the read ends.
        {kMySql, "SELECT 1; DELIMITER $$\nSELECT 2;", {"SELECT 1", "DELIMITER $$\nSELECT 2"}},
        // A delimiter found inside the word DELIMITER itself where a read cuts it short.
        {kMySql, "DELIMITER MI\nDELIMITER ;\nSELECT 1;", {"SELECT 1"}},
        {kSqlServer,
         "SELECT N'\xC3\xA9'\nGO 2\nSELECT 2\ngo",
         {"SELECT N'\xC3\xA9'", "SELECT N'\xC3\xA9'", "SELECT 2"}},
    };
    for (const ScriptCase& c : cases) {
        const std::string& s = c.script;
        for (std::size_t i = 0; i <= s.size(); ++i) {
            const Outcome two = read_pieces(c.dialect, {s.substr(0, i), s.substr(i)});
            EXPECT_EQ(two.statements, c.statements) << "cut at " << i << " of " << s;
            EXPECT_EQ(two.failure, "");
            for (std::size_t j = i; j <= s.size(); ++j) {
                const Outcome three =
                    read_pieces(c.dialect, {s.substr(0, i), s.substr(i, j - i), s.substr(j)});
                ASSERT_EQ(three.statements, c.statements)
                    << "cuts at " << i << ", " << j << " of " << s;
            }
        }
    }
}

TEST(StatementReader, RemovesOnlyALeadingByteOrderMark) {
    EXPECT_EQ(read_pieces(kPostgres, {"\xEF\xBB\xBF"}).statements, std::vector<std::string>{});
    EXPECT_EQ(read_pieces(kPostgres, {"SELECT '\xEF\xBB\xBF'"}).statements,
              std::vector<std::string>{"SELECT '\xEF\xBB\xBF'"});
}

struct FailureCase {
    std::string name;
    std::vector<std::string> pieces;
    std::vector<std::string> statements_before;
    std::string failure;
    std::string read_error = {};
};

TEST(StatementReader, ReportsBadInputOnceAndKeepsWhatCameBefore) {
    const FailureCase cases[] = {
        {"cut character",
         {"SELECT 1;\nSELECT '", "\xE6\x97"},
         {"SELECT 1"},
         "File does not end with a complete UTF-8 character"},
        {"invalid byte",
         {"SELECT 1;\n", "SELECT '\xFF'"},
         {"SELECT 1"},
         "File is not valid UTF-8 text (only UTF-8 encoding is supported)"},
        {"bad continuation",
         {"SELECT '\xC3\x28'"},
         {},
         "File is not valid UTF-8 text (only UTF-8 encoding is supported)"},
        {"overlong form",
         {"SELECT '\xC0\xAF'"},
         {},
         "File is not valid UTF-8 text (only UTF-8 encoding is supported)"},
        {"surrogate",
         {"SELECT '\xED\xA0\x80'"},
         {},
         "File is not valid UTF-8 text (only UTF-8 encoding is supported)"},
        {"read error",
         {"SELECT 1; SELECT 2"},
         {"SELECT 1"},
         "Failed to read file: disk gone",
         "disk gone"},
    };
    for (const FailureCase& c : cases) {
        const Outcome outcome = read_pieces(kPostgres, c.pieces, kLimit, c.read_error);
        EXPECT_EQ(outcome.statements, c.statements_before) << c.name;
        EXPECT_EQ(outcome.failure, c.failure) << c.name;
    }
}

// A NUL byte anywhere stops the reading at its statement, naming its line: a server that reads
// the text as a C string would run only what comes before it. Nothing after it comes out, in
// every dialect and however the reads are cut.
TEST(StatementReader, ANulByteStopsTheScriptAtItsStatementNamingItsLine) {
    using namespace std::string_literals;
    struct NulCase {
        std::string name;
        std::string script;
        std::vector<std::string> statements_before;
        std::uint64_t line;
    };
    const NulCase cases[] = {
        {"cuts a WHERE", "DELETE FROM n\0 WHERE id = 2;\nSELECT 1;"s, {}, 1},
        {"after two lines",
         "INSERT INTO n VALUES (1);\nINSERT INTO n\nVALUES (2);\nDELETE FROM n\0 WHERE id = 2;"s,
         {"INSERT INTO n VALUES (1)", "INSERT INTO n\nVALUES (2)"},
         4},
        {"in a string", "SELECT 1;\r\nSELECT 'a\0b';\nSELECT 3;"s, {"SELECT 1"}, 2},
        {"in a comment", "SELECT 1;\n-- x\0\nDELETE FROM n;"s, {"SELECT 1"}, 2},
        {"in the last, unended statement", "SELECT 1;\nSELECT\n\n2\0"s, {"SELECT 1"}, 4},
        {"alone at the end", "SELECT 1;\n\0"s, {"SELECT 1"}, 2},
    };
    for (const std::uint8_t dialect :
         {kMySql, kPostgres, std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{4}, kSqlServer}) {
        for (const NulCase& c : cases) {
            const std::string failure =
                "Line " + std::to_string(c.line) +
                ": the statement holds a NUL byte, which would cut it short; nothing from there on "
                "was run";
            // A SQL Server batch ends at GO only: these scripts are one batch, refused whole.
            const auto before =
                dialect == kSqlServer ? std::vector<std::string>{} : c.statements_before;
            for (std::size_t cut = 0; cut < c.script.size(); ++cut) {
                const Outcome outcome =
                    read_pieces(dialect, {c.script.substr(0, cut), c.script.substr(cut)});
                EXPECT_EQ(outcome.statements, before)
                    << c.name << ", dialect " << int(dialect) << ", cut " << cut;
                EXPECT_EQ(outcome.failure, failure)
                    << c.name << ", dialect " << int(dialect) << ", cut " << cut;
            }
        }
    }
    const Outcome batches = read_pieces(
        kSqlServer, {"SELECT 1\nGO\nSELECT 2\nGO\nDELETE FROM n\0 WHERE id = 2\nGO\n"s});
    EXPECT_EQ(batches.statements, (std::vector<std::string>{"SELECT 1", "SELECT 2"}));
    EXPECT_EQ(batches.failure.substr(0, 7), "Line 5:");
    // Lines are counted across reads of a long script.
    std::string script;
    for (int i = 0; i < 50000; ++i)
        script += "SELECT " + std::to_string(i) + " AS a_name_long_enough;\n";
    script += "DELETE FROM n\0 WHERE id = 2;\n"s;
    const Outcome long_script = read_pieces(kPostgres, {script});
    ASSERT_GT(script.size(), 1u << 20) << "more than one read";
    EXPECT_EQ(long_script.statements.size(), 50000u);
    EXPECT_EQ(long_script.failure.substr(0, 11), "Line 50001:");
}

// A carriage return alone inside a line comment is refused only where, read as a line end, it
// would end a statement the server then reads as comment (by the split's own state: the delimiter
// in force, not inside a body; a GO line of SQL Server; a last statement of the file), and the
// file's lines end in returns alone there. What the server stored so (a body's comment under
// DELIMITER ;;, a trigger body) passes, wherever the reads are cut.
TEST(StatementReader, ALoneReturnIsRefusedWhereItHidesAStatementEnd) {
    struct ReturnCase {
        std::uint8_t dialect;
        std::string script;
        std::string failure;  // the line it names; empty: read whole
    };
    const ReturnCase cases[] = {
        {kMySql, "SELECT 1;\r# a\rSELECT 2;\nSELECT 3;\n", "Line 1"},
        // Lines ending in line feeds: the server's reading, comment, is the split's too.
        {kMySql, "SELECT 1;\n# a\rSELECT 2;\nSELECT 3;\n", ""},
        {kMySql,
         "DELIMITER ;;\nCREATE PROCEDURE p() BEGIN -- n\r SELECT 1;\n SELECT 2; END;;\nDELIMITER "
         ";\nSELECT 3;\n",
         ""},
        {kMySql, "DELIMITER ;;\nSELECT 0;;\rSELECT 1 -- n\r;;\n;;\nDELIMITER ;\n", "Line 2"},
        {kMySql, "DELIMITER ;;\nSELECT 1 -- n\r;;\n;;\nDELIMITER ;\n", ""},
        {kMySql, "SELECT 1;\nSELECT 2 -- n\r x\n;\n", ""},
        {std::uint8_t{2}, "SELECT 1;\r-- end\rSELECT 2\n", "Line 1"},
        {std::uint8_t{2}, "SELECT 1;\n-- end\rSELECT 2", "Line 2"},
        {std::uint8_t{2}, "SELECT 1;\n-- end\rSELECT 2\n", ""},
        {std::uint8_t{2}, "CREATE TRIGGER r AFTER INSERT ON a BEGIN -- x\r SELECT 1;\n END;\r", ""},
        {std::uint8_t{2}, "SELECT 1;\n-- end\r-- | more\n", ""},
        {kSqlServer, "SELECT 1\n-- a\rGO\nSELECT 2\nGO\n", "Line 2"},
        // SQL Server sends a batch whole: what its server reads in it is its own reading.
        {kSqlServer, "SELECT 1 -- a\r; SELECT 2\nGO\n", ""},
        {kSqlServer, "SELECT 1\n-- a\rSELECT 2\n", ""},
        {kPostgres, "SELECT 1;\n-- a\rSELECT 2;\n", ""},
    };
    for (const ReturnCase& c : cases) {
        for (std::size_t cut = 0; cut < c.script.size(); ++cut) {
            StatementReader reader(std::make_unique<PieceSource>(std::vector<std::string>{
                                       c.script.substr(0, cut), c.script.substr(cut)}),
                                   c.dialect, ";", kLimit);
            const Outcome outcome = read_all(reader);
            EXPECT_EQ(outcome.failure.substr(0, c.failure.size()), c.failure)
                << c.script << ", cut " << cut << ": " << outcome.failure;
            EXPECT_EQ(outcome.failure.empty(), c.failure.empty()) << c.script << ", cut " << cut;
            EXPECT_EQ(reader.return_hid_end(), !c.failure.empty()) << c.script << ", cut " << cut;
        }
    }
}

// The statements after a change of quote reading are read under it, wherever the reads end; the
// ones before it stay as they were read.
TEST(StatementReader, FollowsTheQuoteReadingFromTheNextStatementOn) {
    using driver::QuoteReading;
    struct Case {
        QuoteReading after;  // from the second statement on
        std::string script;
        std::vector<std::string> statements;
    };
    const Case cases[] = {
        {{.backslash_escapes = false, .double_quoted_names = false},
         "SET a = 'x\\'';\nINSERT INTO t VALUES ('x\\'); DROP TABLE t; -- ');\n",
         {"SET a = 'x\\''", "INSERT INTO t VALUES ('x\\')", "DROP TABLE t"}},
        {{.backslash_escapes = true, .double_quoted_names = true},
         "SET a = \"x\\\";\";\nSELECT \"x\\\"; SELECT 2; -- \";\n",
         {"SET a = \"x\\\";\"", "SELECT \"x\\\"", "SELECT 2"}},
        // A DELIMITER line after the change is read as before.
        {{.backslash_escapes = false, .double_quoted_names = false},
         "SET a = 1;\nDELIMITER $$\nSELECT '\\'$$\nDELIMITER ;\nSELECT 2;",
         {"SET a = 1", "SELECT '\\'", "SELECT 2"}},
    };
    for (const Case& c : cases) {
        for (std::size_t cut = 0; cut <= c.script.size(); ++cut) {
            StatementReader reader(std::make_unique<PieceSource>(std::vector<std::string>{
                                       c.script.substr(0, cut), c.script.substr(cut)}),
                                   kMySql, ";", kLimit);
            reader.read_one_at_a_time();
            Outcome outcome;
            for (auto next = reader.next(); next && *next; next = reader.next()) {
                outcome.statements.push_back(**next);
                reader.follow_quotes(c.after);
            }
            EXPECT_EQ(outcome.statements, c.statements) << "cut at " << cut << " of " << c.script;
        }
    }
}

TEST(StatementReader, RefusesAnUnfinishedStatementLongerThanTheLimit) {
    const std::size_t limit = 1048576;
    const std::string tail = std::string(limit, 'x');
    // The statements before the long one arrive in earlier reads, or in the same read.
    const std::vector<std::string> readings[] = {
        {"SELECT 1;\nSELECT '", tail, std::string(10, 'x')},
        {"SELECT 1; SELECT 2;\nSELECT '" + tail},
    };
    const std::vector<std::string> before[] = {{"SELECT 1"}, {"SELECT 1", "SELECT 2"}};
    for (std::size_t i = 0; i < std::size(readings); ++i) {
        const Outcome outcome = read_pieces(kPostgres, readings[i], limit);
        EXPECT_EQ(outcome.statements, before[i]) << i;
        EXPECT_EQ(outcome.failure,
                  "Single statement exceeds 1 MB without ending (the file may be corrupted or "
                  "missing a delimiter)")
            << i;
    }
}

TEST(StatementReader, ManyStatementsBeyondTheLimitAreFine) {
    std::string script;
    for (int i = 0; i < 20000; ++i) script += "INSERT INTO t VALUES (" + std::to_string(i) + ");\n";
    ASSERT_GT(script.size(), 65536u);
    const Outcome outcome = read_pieces(kPostgres, {script}, 65536);
    EXPECT_EQ(outcome.failure, "");
    ASSERT_EQ(outcome.statements.size(), 20000u);
    EXPECT_EQ(outcome.statements.back(), "INSERT INTO t VALUES (19999)");
}

TEST(StatementReader, CountsBytesReadAndReadsFiles) {
    const std::string script = "\xEF\xBB\xBFSELECT 1;\nSELECT 2";
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite(script.data(), 1, script.size(), file);
    std::rewind(file);
    StatementReader reader(std::make_unique<FileByteSource>(file), kPostgres, ";", kLimit);
    const Outcome outcome = read_all(reader);
    std::fclose(file);
    EXPECT_EQ(outcome.statements, (std::vector<std::string>{"SELECT 1", "SELECT 2"}));
    EXPECT_EQ(reader.bytes_read(), script.size());
}

}  // namespace
}  // namespace velmo::db::sql_split
