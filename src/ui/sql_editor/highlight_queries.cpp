/*
 * Holds the tree-sitter highlight queries for JSON and SQL, each returned as a view of a string
 * literal, so the text lasts as long as the program and callers have nothing to free. A pattern
 * describes a syntax node, and the name after `@` is the capture given to it. One node can match
 * several patterns and so carry several captures; whoever runs the query has to choose between
 * them. Node names must exist in the grammar the query is compiled for, since a single unknown one
 * makes the whole query fail to compile.
 */
#include "ui/sql_editor/highlight_queries.h"

namespace velmo::ui::sql_editor {

// Some nodes are captured twice, first by a general pattern and then by a narrower one. In {"a":
// "b"} both strings get @string, but only "a" is the key of a pair and so gets @property as well.
// An escape sequence lies inside its string, so its @string.escape range is nested in the @string
// range. Keep the general pattern ahead of the narrower one when adding more, as the order of
// patterns can decide which capture wins.
std::string_view json_highlight_query() {
    // Everything up to the closing delimiter is query text, passed on verbatim. A C++ comment put
    // in there would become part of the query; the query language starts its own comments with a
    // semicolon.
    return R"scm((comment) @comment

(string) @string

(escape_sequence) @string.escape

(number) @number

(pair key: (string) @property)

[(true) (false)] @boolean

(null) @constant.builtin

["," ":" "{" "}" "[" "]"] @punctuation
)scm";
}

// Keywords are sorted into captures by their role, one bracketed list for each group, and a
// keyword absent from these lists gets no capture of its own. The groups don't always follow a
// whole construct: in CASE WHEN a THEN b ELSE c END the first four keywords are @conditional,
// while END is in the @keyword list. NULL is grouped with the type names as @type.builtin, unlike
// in the JSON query, where it is @constant.builtin. An identifier naming a called function matches
// the first pattern as @type and the second as @function.call.
std::string_view sql_highlight_query() {
    // The `scm` delimiter is needed here: the bracket pattern near the end contains a parenthesis
    // followed by a quote, which would close a raw string without a delimiter. Literals are told
    // apart by their text: each gets @string, then 42 also matches the @number pattern and 3.14
    // the @float one, while 1e5 and a quoted '42' match neither and stay @string. Both backslashes
    // in the @float pattern reach the query, whose own string syntax reduces them to one, so the
    // regex sees an escaped dot. The tree-sitter C library only parses #match? predicates; the
    // code running the query has to evaluate them.
    return R"scm((object_reference name: (identifier) @type)

(invocation (object_reference name: (identifier) @function.call))

[
  (keyword_gist) (keyword_btree) (keyword_hash) (keyword_spgist) (keyword_gin) (keyword_brin)
  (keyword_array) (keyword_object_id)
] @function.call

(relation alias: (identifier) @variable)

(field name: (identifier) @field)

(term alias: (identifier) @variable)

(term value: (cast name: (keyword_cast) @function.call parameter: [(literal)]?))

(literal) @string

(comment) @comment @spell

(marginalia) @comment

((literal) @number (#match? @number "^[-+]?[0-9]+$"))

((literal) @float (#match? @float "^[-+]?[0-9]*\\.[0-9]*$"))

(parameter) @parameter

[(keyword_true) (keyword_false)] @boolean

[
  (keyword_asc) (keyword_desc) (keyword_terminated) (keyword_escaped) (keyword_unsigned)
  (keyword_nulls) (keyword_last) (keyword_delimited) (keyword_replication)
  (keyword_auto_increment) (keyword_default) (keyword_collate) (keyword_concurrently)
  (keyword_engine) (keyword_always) (keyword_generated) (keyword_preceding) (keyword_following)
  (keyword_first) (keyword_current_timestamp) (keyword_immutable) (keyword_atomic)
  (keyword_parallel) (keyword_leakproof) (keyword_safe) (keyword_cost) (keyword_strict)
] @attribute

[
  (keyword_materialized) (keyword_recursive) (keyword_temp) (keyword_temporary)
  (keyword_unlogged) (keyword_external) (keyword_parquet) (keyword_csv) (keyword_rcfile)
  (keyword_textfile) (keyword_orc) (keyword_avro) (keyword_jsonfile) (keyword_sequencefile)
  (keyword_volatile)
] @storageclass

[(keyword_case) (keyword_when) (keyword_then) (keyword_else)] @conditional

[
  (keyword_select) (keyword_from) (keyword_where) (keyword_index) (keyword_join)
  (keyword_primary) (keyword_delete) (keyword_create) (keyword_show) (keyword_unload)
  (keyword_insert) (keyword_merge) (keyword_distinct) (keyword_replace) (keyword_update)
  (keyword_into) (keyword_overwrite) (keyword_matched) (keyword_values) (keyword_value)
  (keyword_attribute) (keyword_set) (keyword_left) (keyword_right) (keyword_outer)
  (keyword_inner) (keyword_full) (keyword_order) (keyword_partition) (keyword_group)
  (keyword_with) (keyword_without) (keyword_as) (keyword_having) (keyword_limit)
  (keyword_offset) (keyword_table) (keyword_tables) (keyword_key) (keyword_references)
  (keyword_foreign) (keyword_constraint) (keyword_force) (keyword_use) (keyword_for)
  (keyword_if) (keyword_exists) (keyword_column) (keyword_columns) (keyword_cross)
  (keyword_lateral) (keyword_natural) (keyword_alter) (keyword_drop) (keyword_add)
  (keyword_view) (keyword_end) (keyword_is) (keyword_using) (keyword_between) (keyword_window)
  (keyword_no) (keyword_data) (keyword_type) (keyword_rename) (keyword_to) (keyword_schema)
  (keyword_owner) (keyword_authorization) (keyword_all) (keyword_any) (keyword_some)
  (keyword_returning) (keyword_begin) (keyword_commit) (keyword_rollback) (keyword_transaction)
  (keyword_only) (keyword_like) (keyword_similar) (keyword_over) (keyword_change)
  (keyword_modify) (keyword_after) (keyword_before) (keyword_range) (keyword_rows)
  (keyword_groups) (keyword_exclude) (keyword_current) (keyword_ties) (keyword_others)
  (keyword_zerofill) (keyword_format) (keyword_fields) (keyword_row) (keyword_sort)
  (keyword_compute) (keyword_comment) (keyword_location) (keyword_cached) (keyword_uncached)
  (keyword_lines) (keyword_stored) (keyword_virtual) (keyword_partitioned) (keyword_analyze)
  (keyword_explain) (keyword_verbose) (keyword_truncate) (keyword_rewrite) (keyword_optimize)
  (keyword_vacuum) (keyword_cache) (keyword_language) (keyword_called) (keyword_conflict)
  (keyword_declare) (keyword_filter) (keyword_function) (keyword_input) (keyword_name)
  (keyword_oid) (keyword_oids) (keyword_precision) (keyword_regclass) (keyword_regnamespace)
  (keyword_regproc) (keyword_regtype) (keyword_restricted) (keyword_return) (keyword_returns)
  (keyword_separator) (keyword_setof) (keyword_stable) (keyword_support)
  (keyword_tblproperties) (keyword_trigger) (keyword_unsafe) (keyword_admin)
  (keyword_connection) (keyword_cycle) (keyword_database) (keyword_encrypted)
  (keyword_increment) (keyword_logged) (keyword_none) (keyword_owned) (keyword_password)
  (keyword_reset) (keyword_role) (keyword_sequence) (keyword_start) (keyword_restart)
  (keyword_tablespace) (keyword_until) (keyword_user) (keyword_valid) (keyword_action)
  (keyword_definer) (keyword_invoker) (keyword_security) (keyword_extension) (keyword_version)
  (keyword_out) (keyword_inout) (keyword_variadic) (keyword_ordinality) (keyword_session)
  (keyword_isolation) (keyword_level) (keyword_serializable) (keyword_repeatable)
  (keyword_read) (keyword_write) (keyword_committed) (keyword_uncommitted) (keyword_deferrable)
  (keyword_names) (keyword_zone) (keyword_immediate) (keyword_deferred) (keyword_constraints)
  (keyword_snapshot) (keyword_characteristics) (keyword_off) (keyword_follows)
  (keyword_precedes) (keyword_each) (keyword_instead) (keyword_of) (keyword_initially)
  (keyword_old) (keyword_new) (keyword_referencing) (keyword_statement) (keyword_execute)
  (keyword_procedure) (keyword_copy) (keyword_delimiter) (keyword_encoding) (keyword_escape)
  (keyword_force_not_null) (keyword_force_null) (keyword_force_quote) (keyword_freeze)
  (keyword_header) (keyword_match) (keyword_program) (keyword_quote) (keyword_stdin)
  (keyword_extended) (keyword_main) (keyword_plain) (keyword_storage) (keyword_compression)
  (keyword_duplicate)
] @keyword

[
  (keyword_restrict) (keyword_unbounded) (keyword_unique) (keyword_cascade) (keyword_delayed)
  (keyword_high_priority) (keyword_low_priority) (keyword_ignore) (keyword_nothing)
  (keyword_check) (keyword_option) (keyword_local) (keyword_cascaded) (keyword_wait)
  (keyword_nowait) (keyword_metadata) (keyword_incremental) (keyword_bin_pack) (keyword_noscan)
  (keyword_stats) (keyword_statistics) (keyword_maxvalue) (keyword_minvalue)
] @type.qualifier

[
  (keyword_int) (keyword_null) (keyword_boolean) (keyword_binary) (keyword_varbinary)
  (keyword_image) (keyword_bit) (keyword_inet) (keyword_character) (keyword_smallserial)
  (keyword_serial) (keyword_bigserial) (keyword_smallint) (keyword_mediumint) (keyword_bigint)
  (keyword_tinyint) (keyword_decimal) (keyword_float) (keyword_double) (keyword_numeric)
  (keyword_real) (double) (keyword_money) (keyword_smallmoney) (keyword_char) (keyword_nchar)
  (keyword_varchar) (keyword_nvarchar) (keyword_varying) (keyword_text) (keyword_string)
  (keyword_uuid) (keyword_json) (keyword_jsonb) (keyword_xml) (keyword_bytea) (keyword_enum)
  (keyword_date) (keyword_datetime) (keyword_time) (keyword_datetime2) (keyword_datetimeoffset)
  (keyword_smalldatetime) (keyword_timestamp) (keyword_timestamptz) (keyword_geometry)
  (keyword_geography) (keyword_box2d) (keyword_box3d) (keyword_interval)
] @type.builtin

[
  (keyword_in) (keyword_and) (keyword_or) (keyword_not) (keyword_by) (keyword_on) (keyword_do)
  (keyword_union) (keyword_except) (keyword_intersect)
] @keyword.operator

["+" "-" "*" "/" "%" "^" ":=" "=" "<" "<=" "!=" ">=" ">" "<>" (op_other) (op_unary_other)] @operator

["(" ")"] @punctuation.bracket

[";" "," "."] @punctuation.delimiter
)scm";
}

}  // namespace velmo::ui::sql_editor
