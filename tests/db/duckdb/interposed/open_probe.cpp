// Opens the DuckDB file it is given the way the driver does and prints the outcome: run by the
// tests under a preloaded allocator.
#include <cstdio>

#include "db/duckdb/connection.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    auto database = velmo::db::duckdb::open_database(argv[1], false);
    if (database) {
        std::puts("opened");
    } else {
        std::printf("%s\n", database.error().display().c_str());
    }
    return 0;
}
