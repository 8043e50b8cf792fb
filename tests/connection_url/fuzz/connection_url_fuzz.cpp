// A connection address pasted or handed to the program, of any text: it is taken apart or refused
// with a message, and a connection filled from what was taken apart, written back as its URL
// ("Copy as URL"), parses back to the same settings.

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "connection_url/address_text.h"
#include "connection_url/parse_address.h"
#include "storage/connection_record.h"
#include "storage/record_validation.h"
#include "support/fuzz_check.h"

using namespace velmo;
using storage::DbKind;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = connection_url::parse_connection_address(text);
    if (!parsed) {
        VELMO_FUZZ_CHECK(!parsed.error().empty());
        return 0;
    }
    auto record = storage::default_connection_config();
    record.kind = parsed->kind;
    record.host = parsed->host;
    if (parsed->port) record.port = *parsed->port;
    record.user = parsed->user.value_or("");
    record.database = parsed->database;
    record.path = parsed->path;
    if (parsed->ssl_mode) record.ssl.mode = *parsed->ssl_mode;
    record.mongo.srv = parsed->mongo_srv;
    record.mongo.auth_source = parsed->auth_source;
    record.mongo.options = parsed->mongo_options;

    const std::string written = connection_url::connection_address(record, parsed->password);
    auto again = connection_url::parse_connection_address(written);
    auto expected = connection_url::address_of(record, parsed->password);
    if (record.kind == DbKind::Sqlite || record.kind == DbKind::DuckDb) expected.password.reset();
    if (!again || *again != expected) {
        std::fprintf(stderr, "written back as \"%s\": %s\n", written.c_str(),
                     again ? "other settings" : again.error().c_str());
        fuzz::fail("a written address parses back to the same settings", __FILE__, __LINE__);
    }
    (void)connection_url::address_summary(*parsed);
    return 0;
}
