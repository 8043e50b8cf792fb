# Engine libraries loaded on the first call instead of at start-up.
#
# velmo_lazy_library(<target> NAME <label> LIBRARY <file> PREFIXES <prefix...>) makes <target>, a
# static library of one call stub per function the shared library <file> exports whose name starts
# with one of the prefixes (prefixes keep out what the library bundles from others, such as ICU in
# DuckDB; a prefix is a regular expression, so one can take the C++ members of many classes). A
# program linking <target> instead of <file> does not load <file> when it starts: the
# first call of any stub loads it (dlopen by its soname from the system's folders, by its path from
# anywhere else) and every stub then jumps straight to its function. `lazy_library::load_problem(<label>)` says
# beforehand whether it can be loaded. The stubs are x86-64 code; elsewhere <target> links <file>.

set(VELMO_LAZY_LIBRARIES_SUPPORTED OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(VELMO_LAZY_LIBRARIES_SUPPORTED ON)
endif()
option(VELMO_LAZY_LIBRARIES "Load engine libraries at their first call" ${VELMO_LAZY_LIBRARIES_SUPPORTED})

function(velmo_lazy_library target)
  cmake_parse_arguments(A "" "NAME;LIBRARY" "PREFIXES" ${ARGN})
  if(NOT VELMO_LAZY_LIBRARIES)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${A_LIBRARY})
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${A_LIBRARY})
  set(source ${CMAKE_BINARY_DIR}/lazy_libraries/${A_NAME}_stubs.c)
  # Made again only when the library, the prefixes or this file changed: reading a library's
  # export list costs seconds at every configure otherwise.
  file(TIMESTAMP ${A_LIBRARY} library_time "%s" UTC)
  file(MD5 ${CMAKE_CURRENT_FUNCTION_LIST_FILE} generator_sum)
  set(signature "${A_LIBRARY}|${library_time}|${A_PREFIXES}|${generator_sum}")
  if(NOT EXISTS ${source} OR NOT "${VELMO_LAZY_SIGNATURE_${A_NAME}}" STREQUAL "${signature}")
    velmo_lazy_generate(${source} ${A_NAME} ${A_LIBRARY} "${A_PREFIXES}")
    set(VELMO_LAZY_SIGNATURE_${A_NAME} "${signature}" CACHE INTERNAL "")
  endif()
  add_library(${target} STATIC ${source})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC velmo_lazy_library)
endfunction()

# Writes the stubs of the functions of `library` whose names start with one of `prefixes`.
function(velmo_lazy_generate source name library prefixes)
  set(A_NAME ${name})
  set(A_LIBRARY ${library})
  set(A_PREFIXES ${prefixes})
  execute_process(COMMAND ${CMAKE_NM} -D --defined-only ${A_LIBRARY}
                  OUTPUT_VARIABLE exports RESULT_VARIABLE nm_failed)
  if(nm_failed)
    message(FATAL_ERROR "cannot list the functions of ${A_LIBRARY}")
  endif()
  list(JOIN A_PREFIXES "|" alternatives)
  string(REGEX MATCHALL "[0-9a-f]+ [TWi] (${alternatives})[A-Za-z0-9_]*" entries "${exports}")
  list(TRANSFORM entries REPLACE "^[0-9a-f]+ [TWi] " "" OUTPUT_VARIABLE functions)
  list(REMOVE_DUPLICATES functions)
  list(SORT functions)
  list(LENGTH functions count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${A_LIBRARY} exports no function starting with ${A_PREFIXES}")
  endif()

  # A library of the system's folders loads by its soname, as the dynamic linker would have found
  # it; any other (DuckDB under .deps) by its path.
  set(file ${A_LIBRARY})
  get_filename_component(folder ${A_LIBRARY} DIRECTORY)
  get_filename_component(folder ${folder} REALPATH)
  set(system_folders ${CMAKE_C_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES})
  execute_process(COMMAND ${CMAKE_READELF} -d ${A_LIBRARY} OUTPUT_VARIABLE dynamic)
  if(folder IN_LIST system_folders AND dynamic MATCHES "\\(SONAME\\)[^\n]*\\[([^]\n]+)\\]")
    set(file ${CMAKE_MATCH_1})
  endif()

  set(id velmo_lazy_${A_NAME})
  set(names "")
  set(offsets "")
  set(stubs "")
  set(thunks "")
  set(offset 0)
  set(index 0)
  foreach(function IN LISTS functions)
    string(APPEND names "    \"${function}\\0\"\n")
    string(APPEND offsets "${offset},")
    string(LENGTH "${function}" length)
    math(EXPR offset "${offset} + ${length} + 1")
    math(EXPR slot "${index} * 8")
    string(APPEND stubs
      "    \".globl ${function}\\n.hidden ${function}\\n.type ${function},@function\\n\"\n"
      "    \"${function}: endbr64\\n mov ${id}_slots+${slot}(%rip), %r11\\n\"\n"
      "    \" test %r11, %r11\\n jz ${id}_thunk_${index}\\n jmp *%r11\\n\"\n")
    string(APPEND thunks "    \"${id}_thunk_${index}: endbr64\\n movl $${index}, %r11d\\n jmp ${id}_common\\n\"\n")
    math(EXPR index "${index} + 1")
  endforeach()

  math(EXPR slot_bytes "${index} * 8")
  file(CONFIGURE OUTPUT ${source} @ONLY CONTENT [=[
/* Generated from @A_LIBRARY@ by cmake/velmo_lazy_libraries.cmake: call stubs that load
   @file@ at the first call. */
#include "lazy_library/lazy_library_table.h"

extern void* @id@_slots[];

static const char names[] =
@names@;
static const uint32_t offsets[] = {@offsets@};

__attribute__((visibility("hidden"))) struct velmo_lazy_library @id@_library = {
    "@file@", "@A_NAME@", names, offsets, @id@_slots, @count@, 0};

__attribute__((constructor)) static void register_library(void) {
    velmo_lazy_register(&@id@_library);
}

/* Each stub jumps through its slot. A slot starts empty (zero pages, which no start makes
   resident, where addresses of thunks would be relocated into every page at load), and an empty
   slot's stub goes to its thunk, which keeps the argument registers (and %al, the vector count of
   a variadic call), asks for the function, stores it in the slot and jumps to it with the
   arguments as they came. */
__asm__(
    ".pushsection .bss\n.balign 8\n"
    ".globl @id@_slots\n.hidden @id@_slots\n@id@_slots:\n"
    " .zero @slot_bytes@\n"
    ".text\n"
@stubs@
@thunks@
    "@id@_common:\n"
    " push %rdi\n push %rsi\n push %rdx\n push %rcx\n push %r8\n push %r9\n push %rax\n"
    " sub $128, %rsp\n"
    " movdqu %xmm0, 0(%rsp)\n movdqu %xmm1, 16(%rsp)\n movdqu %xmm2, 32(%rsp)\n"
    " movdqu %xmm3, 48(%rsp)\n movdqu %xmm4, 64(%rsp)\n movdqu %xmm5, 80(%rsp)\n"
    " movdqu %xmm6, 96(%rsp)\n movdqu %xmm7, 112(%rsp)\n"
    " lea @id@_library(%rip), %rdi\n mov %r11d, %esi\n"
    " call velmo_lazy_resolve@PLT\n"
    " mov %rax, %r11\n"
    " movdqu 0(%rsp), %xmm0\n movdqu 16(%rsp), %xmm1\n movdqu 32(%rsp), %xmm2\n"
    " movdqu 48(%rsp), %xmm3\n movdqu 64(%rsp), %xmm4\n movdqu 80(%rsp), %xmm5\n"
    " movdqu 96(%rsp), %xmm6\n movdqu 112(%rsp), %xmm7\n"
    " add $128, %rsp\n"
    " pop %rax\n pop %r9\n pop %r8\n pop %rcx\n pop %rdx\n pop %rsi\n pop %rdi\n"
    " jmp *%r11\n"
    ".popsection\n");
]=])
endfunction()

# Points an imported library target at lazy stubs: velmo_lazy_imported(<imported> <label> <file>
# PREFIXES ...) leaves its include folders and replaces what it links.
function(velmo_lazy_imported imported label file)
  velmo_lazy_library(velmo_lazy_${label} NAME ${label} LIBRARY ${file} ${ARGN})
  set_property(TARGET ${imported} PROPERTY INTERFACE_LINK_LIBRARIES velmo_lazy_${label})
endfunction()
