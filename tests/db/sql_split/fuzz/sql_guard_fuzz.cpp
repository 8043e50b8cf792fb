// The statement checks of every dialect over any text: the tokenizer's tokens are slices of the
// text, and the checks agree with each other: a text the read-only check lets through is one
// statement that the classifier reads as a read, and a change the change check lets through is
// one statement that the classifier reads as a write or a schema change. DuckDB has no body that
// holds a semicolon, so what either check lets through there holds none: DuckDB would run what
// follows it. The first byte chooses the dialect.

#include <cstdint>
#include <string_view>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/change_check.h"
#include "db/sql_split/classifier.h"
#include "db/sql_split/guard_tokenizer.h"
#include "db/sql_split/read_only_check.h"
#include "db/sql_split/read_only_session.h"
#include "db/sql_split/splitter.h"
#include "support/fuzz_check.h"

namespace {

using namespace velmo::db;

bool holds_semicolon(std::uint8_t dialect, std::string_view statement) {
    for (const guard::GuardToken& token : guard::tokenize(dialect, statement))
        if (token.kind == guard::GuardTokenKind::Other && token.text == ";") return true;
    return false;
}

bool inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t dialect = data[0] % 6;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    for (const guard::GuardToken& token : guard::tokenize(dialect, text)) {
        if (token.kind != guard::GuardTokenKind::Unreadable)
            VELMO_FUZZ_CHECK(inside(token.text, text));
    }
    const sql_split::StatementClass whole_class = sql_split::classify_statement(dialect, text);
    (void)sql_split::is_dangerous(dialect, text);
    (void)sql_split::read_only_session_refusal(dialect, text);

    if (const auto read = sql_split::check_read_only_query(dialect, text, "db")) {
        VELMO_FUZZ_CHECK(sql_split::split_statement_texts(dialect, text).size() == 1);
        VELMO_FUZZ_CHECK(!read->statement.empty() && text.find(read->statement) != text.npos);
        VELMO_FUZZ_CHECK(sql_split::classify_statement(dialect, read->statement) ==
                         sql_split::StatementClass::Read);
        VELMO_FUZZ_CHECK(!sql_split::statement_risks(dialect, text, "db"));
        if (dialect == velmo::db::driver::kDialectDuckDb)
            VELMO_FUZZ_CHECK(!holds_semicolon(dialect, read->statement));
    } else {
        VELMO_FUZZ_CHECK(!read.error().message().empty());
    }
    if (const auto change = sql_split::statement_risks(dialect, text, "db")) {
        VELMO_FUZZ_CHECK(sql_split::split_statement_texts(dialect, text).size() == 1);
        VELMO_FUZZ_CHECK(change->statement_class == sql_split::StatementClass::Write ||
                         change->statement_class == sql_split::StatementClass::Schema);
        VELMO_FUZZ_CHECK(whole_class == sql_split::StatementClass::Write ||
                         whole_class == sql_split::StatementClass::Schema);
        if (dialect == velmo::db::driver::kDialectDuckDb)
            VELMO_FUZZ_CHECK(!holds_semicolon(dialect, change->statement));
    } else {
        VELMO_FUZZ_CHECK(!change.error().message().empty());
    }
    return 0;
}
