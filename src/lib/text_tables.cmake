# Packs the text tables assets/text/<locale>/*.json into a generated C++ source: per locale, "N;"
# and then, sorted by key in byte order, "<key bytes>,<text bytes>;<key><text>", beside the
# offset of each entry in that order, so a lookup searches the packed bytes in place. The JSON
# files are globbed with CONFIGURE_DEPENDS and listed as configure dependencies, so adding or
# editing one regenerates the tables on the next build.
function(velmo_text_tables text_root output)
  set(locales en ja zh-CN)
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/text_tables_scratch)
  set(tables "")
  set(entries "")
  set(duplicates "")
  set(index 0)
  foreach(locale IN LISTS locales)
    file(GLOB files CONFIGURE_DEPENDS ${text_root}/${locale}/*.json)
    list(SORT files)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
    set(keys "")
    foreach(file IN LISTS files)
      file(RELATIVE_PATH shown ${text_root} ${file})
      file(READ ${file} json)
      string(JSON type ERROR_VARIABLE error TYPE "${json}")
      if(error OR NOT type STREQUAL "OBJECT")
        message(FATAL_ERROR "text table ${shown}: not a JSON object of key -> text (${error})")
      endif()
      string(JSON count LENGTH "${json}")
      if(count EQUAL 0)
        continue()
      endif()
      math(EXPR last "${count} - 1")
      foreach(i RANGE ${last})
        string(JSON key MEMBER "${json}" ${i})
        string(JSON value_type TYPE "${json}" "${key}")
        if(NOT value_type STREQUAL "STRING")
          message(FATAL_ERROR "text table ${shown}: the value of \"${key}\" is not a text")
        endif()
        if(key MATCHES "[;\\\\]" OR key STREQUAL "")
          message(FATAL_ERROR "text table ${shown}: \"${key}\" is not a valid text key")
        endif()
        if(DEFINED velmo_text_${locale}_${key}_file)
          set(first ${velmo_text_${locale}_${key}_file})
          message(WARNING "duplicate text key ${key} in ${first} and ${shown}")
          list(APPEND duplicates "${locale} ${key}: ${first} and ${shown}")
          continue()
        endif()
        string(JSON text GET "${json}" "${key}")
        set(velmo_text_${locale}_${key}_file ${shown})
        set(velmo_text_${locale}_${key} "${text}")
        list(APPEND keys "${key}")
      endforeach()
    endforeach()
    list(SORT keys)
    list(LENGTH keys key_count)
    set(packed "${key_count};")
    string(LENGTH "${packed}" at)
    set(offsets "")
    foreach(key IN LISTS keys)
      set(text "${velmo_text_${locale}_${key}}")
      # Lengths in bytes, as the reader counts them.
      string(LENGTH "${key}" key_length)
      string(LENGTH "${text}" text_length)
      set(head "${key_length},${text_length};")
      string(LENGTH "${head}" head_length)
      string(APPEND packed "${head}${key}${text}")
      string(APPEND offsets "${at},")
      math(EXPR at "${at} + ${head_length} + ${key_length} + ${text_length}")
    endforeach()
    # Bytes as numbers, so no text can upset the C++ literal.
    file(WRITE ${scratch} "${packed}")
    file(READ ${scratch} hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR byte_count "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND tables "constexpr unsigned char kTable${index}[] = {${bytes}0};\n")
    string(APPEND tables "constexpr std::uint32_t kEntries${index}[] = {${offsets}0};\n")
    string(APPEND entries
      "    {\"${locale}\", {reinterpret_cast<const char*>(kTable${index}), ${byte_count}},\n"
      "     std::span<const std::uint32_t>(kEntries${index}).first(${key_count})},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  file(REMOVE ${scratch})

  set(duplicate_lines "")
  foreach(line IN LISTS duplicates)
    string(REPLACE "\\" "\\\\" line "${line}")
    string(REPLACE "\"" "\\\"" line "${line}")
    string(APPEND duplicate_lines "    \"${line}\",\n")
  endforeach()

  set(source "// Generated from assets/text by text_tables.cmake; do not edit.
#include \"lib/text_tables.h\"

#include <cstdint>

namespace velmo::lib::i18n::detail {

namespace {
${tables}
const EmbeddedTable kTables[] = {
${entries}};
const std::string_view kDuplicates[] = {
${duplicate_lines}    \"\",
};
}  // namespace

std::span<const EmbeddedTable> embedded_tables() { return kTables; }

std::span<const std::string_view> duplicate_text_keys() {
    return std::span<const std::string_view>(kDuplicates).first(std::size(kDuplicates) - 1);
}

}  // namespace velmo::lib::i18n::detail
")
  file(CONFIGURE OUTPUT ${output} CONTENT "${source}" @ONLY)
endfunction()
