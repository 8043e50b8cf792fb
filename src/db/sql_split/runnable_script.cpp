#include "db/sql_split/runnable_script.h"

#include <array>
#include <string_view>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/splitter.h"

namespace velmo::db::sql_split {
namespace {

// The statement as the splitter gives it back: trimmed, without one closing ";".
std::string_view bare(std::uint8_t dialect, std::string_view statement) {
    statement = trim_white_space(statement);
    if (dialect != driver::kDialectSqlServer && statement.ends_with(';')) {
        const auto texts = split_statement_texts(dialect, statement);
        if (texts.size() == 1) return texts.front();
    }
    return statement;
}

// Whether `piece` reads as `statement` alone, with ";" in force after it.
bool reads_back(std::uint8_t dialect, std::string_view piece, std::string_view statement) {
    const auto split = split_statements(dialect, piece, ";", true);
    return split.delimiter == ";" && split.statements.size() == 1 &&
           piece.substr(split.statements[0].start,
                        split.statements[0].end - split.statements[0].start) == statement;
}

// `statement` ended so that it reads back alone: its delimiter on its line, else on the next
// (after a line comment), else (MySQL) between DELIMITER lines of a delimiter it does not hold.
std::string piece_of(std::uint8_t dialect, std::string_view statement) {
    if (dialect == driver::kDialectSqlServer) return std::string(statement) + "\nGO";
    std::string piece = std::string(statement) + ";";
    if (reads_back(dialect, piece, statement)) return piece;
    std::string next_line = std::string(statement) + "\n;";
    if (reads_back(dialect, next_line, statement)) return next_line;
    if (dialect == driver::kDialectMySql) {
        constexpr std::array<std::string_view, 4> kDelimiters{"$$", "//", "$$$", "@@@"};
        constexpr std::array<std::string_view, 2> kGaps{"", "\n"};
        for (const std::string_view delimiter : kDelimiters) {
            if (statement.find(delimiter) != std::string_view::npos) continue;
            for (const std::string_view gap : kGaps) {
                std::string wrapped = "DELIMITER " + std::string(delimiter) + "\n" +
                                      std::string(statement) + std::string(gap) +
                                      std::string(delimiter) + "\nDELIMITER ;";
                if (reads_back(dialect, wrapped, statement)) return wrapped;
            }
        }
    }
    return piece;
}

}  // namespace

std::string runnable_script(std::uint8_t dialect, const std::vector<std::string>& statements) {
    std::string out;
    for (const auto& statement : statements) {
        const std::string_view text = bare(dialect, statement);
        if (text.empty()) continue;
        if (!out.empty()) out += '\n';
        out += piece_of(dialect, text);
    }
    return out;
}

}  // namespace velmo::db::sql_split
