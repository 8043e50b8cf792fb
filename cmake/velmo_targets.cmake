# velmo_area(<target> DEPS <libs...>): a static library of the *.cpp files in the calling folder.
# Sources include each other from src/ ("db/driver/cell_value.h").
function(velmo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VELMO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The sources whose code a start runs (scripts/startup-order.sh writes the list) are compiled one
# section per function: src/main/startup_text_order.ld then gathers at the head of the executable
# only the functions a start runs, not the whole text of each such file.
include(${CMAKE_CURRENT_LIST_DIR}/velmo_startup_sources.cmake)
function(velmo_startup_sections target)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(path IN_LIST VELMO_STARTUP_SOURCES)
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -ffunction-sections)
    endif()
  endforeach()
endfunction()

function(velmo_area target)
  cmake_parse_arguments(A "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources AND NOT A_SOURCES)
    # A folder of headers only (or one just begun).
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources} ${A_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${A_DEPS})
  velmo_warnings(${target})
  velmo_startup_sections(${target})
endfunction()

# velmo_tests(<target> [SERIAL] LABELS <labels...> DEPS <libs...>): one GoogleTest executable of
# the *.cpp files in the calling folder, each test case registered with CTest under the given
# labels; SERIAL runs its cases alone, for tests that start servers of their own.
function(velmo_tests target)
  cmake_parse_arguments(A "SERIAL" "" "DEPS;LABELS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources AND NOT A_SOURCES)
    return()
  endif()
  add_executable(${target} ${sources} ${A_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  velmo_warnings(${target})
  # Labels go on the folder: passed through gtest_discover_tests a list of several is cut to one.
  set_property(DIRECTORY APPEND PROPERTY LABELS ${A_LABELS})
  set(serial FALSE)
  if(A_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES RUN_SERIAL ${serial})
endfunction()

# velmo_fuzz(<target> DEPS <libs...> [SOURCES ...] [DICT <file>] [ARGS <libFuzzer flags...>]): a
# libFuzzer executable of <target>.cpp in the calling folder, built only with VELMO_FUZZ=ON. Its
# seed inputs are the folder <target>.corpus beside it and its dictionary DICT, else <target>.dict
# when there is one;
# ARGS are flags of its own for every run (a larger -max_len, a tighter -rss_limit_mb).
# scripts/fuzz.sh runs every target from the list written to fuzz_targets.txt in the build folder.
function(velmo_fuzz target)
  if(NOT VELMO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "DICT" "DEPS;SOURCES;ARGS" ${ARGN})
  add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${target}.cpp ${A_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${A_DEPS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  velmo_warnings(${target})
  add_dependencies(velmo_fuzz_targets ${target})
  set(dict "-")
  if(A_DICT)
    set(dict ${A_DICT})
  elseif(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${target}.dict)
    set(dict ${CMAKE_CURRENT_SOURCE_DIR}/${target}.dict)
  endif()
  string(JOIN " " args ${A_ARGS})
  if(args STREQUAL "")
    set(args "-")
  endif()
  # One line per target: name, executable, seed folder, dictionary and flags ("-" for none).
  set_property(GLOBAL APPEND PROPERTY VELMO_FUZZ_LINES
    "${target}\t$<TARGET_FILE:${target}>\t${CMAKE_CURRENT_SOURCE_DIR}/${target}.corpus\t${dict}\t${args}")
endfunction()
