/* The peer of the DuckDB read benchmark: a plain C program on the same libduckdb that runs the
 * query, fetches every chunk and touches every value of every column. Usage: [--text] FILE QUERY
 * [CAP]: with CAP the query streams, and its chunks are fetched only until CAP rows came, as a
 * read cut at a row cap does. With --text every value comes as the text DuckDB itself writes for
 * it (each column cast to VARCHAR by the engine, on its own threads), and the length of every
 * text is read: what a program showing every value as text does at the least. */

#include <duckdb.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    const int as_text = argc > 1 && strcmp(argv[1], "--text") == 0;
    if (as_text) {
        --argc;
        ++argv;
    }
    if (argc != 3 && argc != 4) return 2;
    const char* query = argv[2];
    char* text_query = NULL;
    if (as_text) {
        static const char head[] = "SELECT COLUMNS(*)::VARCHAR FROM (", tail[] = ")";
        text_query = malloc(sizeof head + strlen(argv[2]) + sizeof tail);
        if (text_query == NULL) return 1;
        strcpy(text_query, head);
        strcat(text_query, argv[2]);
        strcat(text_query, tail);
        query = text_query;
    }
    const uint64_t cap = argc == 4 ? strtoull(argv[3], NULL, 10) : UINT64_MAX;
    duckdb_database database = NULL;
    duckdb_connection connection = NULL;
    if (duckdb_open(argv[1], &database) != DuckDBSuccess) return 1;
    if (duckdb_connect(database, &connection) != DuckDBSuccess) return 1;
    duckdb_result result;
    if (argc == 4) {
        duckdb_prepared_statement statement = NULL;
        if (duckdb_prepare(connection, query, &statement) != DuckDBSuccess) return 1;
        const duckdb_state state = duckdb_execute_prepared_streaming(statement, &result);
        duckdb_destroy_prepare(&statement);
        if (state != DuckDBSuccess) return 1;
    } else if (duckdb_query(connection, query, &result) != DuckDBSuccess) {
        return 1;
    }
    const idx_t columns = duckdb_column_count(&result);
    uint64_t rows = 0, touched = 0;
    for (duckdb_data_chunk chunk; rows < cap && (chunk = duckdb_fetch_chunk(result)) != NULL;) {
        idx_t size = duckdb_data_chunk_get_size(chunk);
        if (size > cap - rows) size = (idx_t)(cap - rows);
        for (idx_t c = 0; c < columns; ++c) {
            duckdb_vector vector = duckdb_data_chunk_get_vector(chunk, c);
            duckdb_logical_type type = duckdb_vector_get_column_type(vector);
            const duckdb_type id = duckdb_get_type_id(type);
            duckdb_destroy_logical_type(&type);
            const void* data = duckdb_vector_get_data(vector);
            const uint64_t* validity = duckdb_vector_get_validity(vector);
            /* The type is looked at once a vector, and a validity bit and a text's length are read
             * in place (a text keeps its length first, inlined or not): a call per value would
             * make this side slower than a program reading the vectors need be. */
#define VALID(i) (validity == NULL || ((validity[(i) / 64] >> ((i) % 64)) & 1))
            switch (id) {
                case DUCKDB_TYPE_VARCHAR:
                    for (idx_t i = 0; i < size; ++i)
                        if (VALID(i))
                            touched += ((const duckdb_string_t*)data)[i].value.inlined.length;
                    break;
                case DUCKDB_TYPE_DATE:
                case DUCKDB_TYPE_INTEGER:
                    for (idx_t i = 0; i < size; ++i)
                        if (VALID(i)) touched += (uint64_t)((const int32_t*)data)[i];
                    break;
                default:
                    for (idx_t i = 0; i < size; ++i)
                        if (VALID(i)) touched += ((const uint64_t*)data)[i];
                    break;
            }
#undef VALID
        }
        rows += size;
        duckdb_destroy_data_chunk(&chunk);
    }
    duckdb_destroy_result(&result);
    free(text_query);
    duckdb_disconnect(&connection);
    duckdb_close(&database);
    /* The sum is printed so no compiler drops the loop. */
    printf("%llu rows %llu\n", (unsigned long long)rows, (unsigned long long)touched);
    return 0;
}
