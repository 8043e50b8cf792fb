/* The peer of the DuckDB read benchmark: a plain C program on the same libduckdb that runs the
 * query, fetches every chunk and touches every value of every column. Usage: FILE QUERY. */

#include <duckdb.h>
#include <stdint.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    duckdb_database database = NULL;
    duckdb_connection connection = NULL;
    if (duckdb_open(argv[1], &database) != DuckDBSuccess) return 1;
    if (duckdb_connect(database, &connection) != DuckDBSuccess) return 1;
    duckdb_result result;
    if (duckdb_query(connection, argv[2], &result) != DuckDBSuccess) return 1;
    const idx_t columns = duckdb_column_count(&result);
    uint64_t rows = 0, touched = 0;
    for (duckdb_data_chunk chunk; (chunk = duckdb_fetch_chunk(result)) != NULL;) {
        const idx_t size = duckdb_data_chunk_get_size(chunk);
        for (idx_t c = 0; c < columns; ++c) {
            duckdb_vector vector = duckdb_data_chunk_get_vector(chunk, c);
            duckdb_logical_type type = duckdb_vector_get_column_type(vector);
            const duckdb_type id = duckdb_get_type_id(type);
            duckdb_destroy_logical_type(&type);
            const void* data = duckdb_vector_get_data(vector);
            uint64_t* validity = duckdb_vector_get_validity(vector);
            for (idx_t i = 0; i < size; ++i) {
                if (!duckdb_validity_row_is_valid(validity, i)) continue;
                switch (id) {
                    case DUCKDB_TYPE_VARCHAR:
                        touched += duckdb_string_t_length(((const duckdb_string_t*)data)[i]);
                        break;
                    case DUCKDB_TYPE_DATE:
                    case DUCKDB_TYPE_INTEGER:
                        touched += (uint64_t)((const int32_t*)data)[i];
                        break;
                    default:
                        touched += ((const uint64_t*)data)[i];
                        break;
                }
            }
        }
        rows += size;
        duckdb_destroy_data_chunk(&chunk);
    }
    duckdb_destroy_result(&result);
    duckdb_disconnect(&connection);
    duckdb_close(&database);
    /* The sum is printed so no compiler drops the loop. */
    printf("%llu rows %llu\n", (unsigned long long)rows, (unsigned long long)touched);
    return 0;
}
