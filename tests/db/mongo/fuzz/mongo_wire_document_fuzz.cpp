// A document as a MongoDB server sends it (any bytes whose length header holds), read by what the
// program reads server documents with: the field inference, the grid's cells, the shell text, the
// Extended JSON export, the server status and the session list. Each ends with a value. (The
// Extended JSON is libbson's own text, which is not always JSON for a document it validates, so
// it is not checked here.)

#include <bson/bson.h>

#include <cstdint>
#include <span>

#include "db/mongo/admin/server_status.h"
#include "db/mongo/driver/admin.h"
#include "db/mongo/driver/shell_statements.h"
#include "db/mongo/field_inference.h"
#include "db/mongo/shell/text_writer.h"
#include "db/mongo/shell/value.h"
#include "db/mongo/tree/document_rows.h"
#include "support/fuzz_check.h"

using namespace velmo::db::mongo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bson_t document;
    if (!bson_init_static(&document, data, size)) return 0;
    const shell::Document copy(document);
    const std::span<const shell::Document> documents(&copy, 1);
    const auto fields = infer_fields(documents);
    const auto columns = result_columns(fields, documents);
    VELMO_FUZZ_CHECK(!columns.empty());
    VELMO_FUZZ_CHECK(tree::document_cells(columns, document).size() == columns.size());
    (void)tree::document_rows(columns, documents);
    (void)document_text(document, true);
    (void)document_text(document, false);
    for (const auto mode : {shell::ExtendedJson::Canonical, shell::ExtendedJson::Relaxed}) {
        const auto text = shell::to_extended_json(document, mode);
        VELMO_FUZZ_CHECK(!text || text->starts_with('{'));
    }
    (void)admin::server_status_from_reply(document);
    (void)process_rows(document);
    return 0;
}
