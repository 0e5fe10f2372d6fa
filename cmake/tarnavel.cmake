# Build helpers shared by every folder. A folder's CMakeLists.txt is usually
# one call: tarnavel_library(), tarnavel_test(), tarnavel_fuzz(), tarnavel_tool()
# or tarnavel_bench().
include(GoogleTest)

# unit_tests builds every program the tests labelled "unit" run and nothing
# else: the sanitizer build runs only those tests. suite_tests builds the
# launcher, every test tool and benchmark, and every program the tests of
# the other labels (gui, e2e, frontend, unsanitized) run: CI runs the unit
# tests once, under the sanitizers, and the rest in the default build, so
# the default build compiles no unit test program there.
if(TARNAVEL_TESTS AND NOT TARNAVEL_FUZZ)
  add_custom_target(unit_tests)
  add_custom_target(suite_tests)
endif()

# _tarnavel_test_needs(labels targets...): the targets are built by the
# aggregate of each label they are run for.
function(_tarnavel_test_needs labels)
  if(NOT ARGN)
    return()
  endif()
  if("unit" IN_LIST labels AND TARGET unit_tests)
    add_dependencies(unit_tests ${ARGN})
  endif()
  list(REMOVE_ITEM labels unit fuzz)
  if(labels AND TARGET suite_tests)
    add_dependencies(suite_tests ${ARGN})
  endif()
endfunction()

# _tarnavel_record_unit_program(name): a program whose every run is a unit
# test (a GoogleTest program or a fuzz target's corpus run). The list, one
# "name<TAB>folder" line each, is written to unit_programs.tsv in the build
# folder, where `scripts/test --quick` finds what a filter names.
function(_tarnavel_record_unit_program name)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY TARNAVEL_UNIT_PROGRAMS "${name}\t${rel}\n")
endfunction()

function(tarnavel_write_unit_programs)
  get_property(lines GLOBAL PROPERTY TARNAVEL_UNIT_PROGRAMS)
  string(REPLACE ";" "" lines "${lines}")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/unit_programs.tsv CONTENT "${lines}")
endfunction()

# tarnavel_add_src_objects(): the target src_objects builds every library and
# program of the folders below src/, whose objects scripts/lint_roads reads.
function(tarnavel_add_src_objects)
  get_property(dirs DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  set(built "")
  foreach(dir IN LISTS dirs)
    if(NOT dir MATCHES "^${PROJECT_SOURCE_DIR}/src(/|$)")
      continue()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        list(APPEND built ${t})
      endif()
    endforeach()
  endforeach()
  add_custom_target(src_objects)
  add_dependencies(src_objects ${built})
endfunction()

function(tarnavel_add_folders root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${root}/CMakeLists.txt)
  list(REMOVE_DUPLICATES lists)
  list(SORT lists)
  foreach(l IN LISTS lists)
    if(l MATCHES "/node_modules/")
      continue()
    endif()
    get_filename_component(dir ${l} DIRECTORY)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    add_subdirectory(${dir} ${CMAKE_BINARY_DIR}/${rel})
  endforeach()
endfunction()

# tarnavel_library(name [DEPS ...] [PRIVATE_DEPS ...] [SOURCES ...] [PCH headers...])
# Without SOURCES, every *.cpp of the folder is compiled. A folder with no
# sources becomes an interface (header-only) library.
function(tarnavel_library name)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS;SOURCES;PCH" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(A_SOURCES)
    add_library(${name} STATIC ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
    if(A_PCH)
      target_precompile_headers(${name} PRIVATE ${A_PCH})
    else()
      _tarnavel_record_target(${name} lib)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# A test's labels default to "unit", its time limit to the given seconds.
macro(_tarnavel_test_defaults timeout)
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT ${timeout})
  endif()
endmacro()

function(_tarnavel_default_test_name out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" n "${rel}")
  set(${out} "${n}_test" PARENT_SCOPE)
endfunction()

# tarnavel_test([NAME n] [SOURCES ...] [DEPS ...] [LABELS ...] [ENV none|gui|keyring]
#               [TIMEOUT s] [NO_SANITIZE])
# One GoogleTest executable per call; every TEST becomes its own ctest entry.
# LABELS default to "unit"; the sanitize build runs the "unit" label.
# ENV keyring runs the tests in a private D-Bus session with an unlocked
# throwaway keyring (tests/env/keyring-session), ENV gui in such a session
# under Xvfb (tests/env/gui-session).
function(tarnavel_test)
  if(TARNAVEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "NO_SANITIZE" "NAME;ENV;TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT A_NAME)
    _tarnavel_default_test_name(A_NAME)
  endif()
  if(TARNAVEL_SANITIZE AND A_NO_SANITIZE)
    return()
  endif()
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  _tarnavel_test_defaults(120)
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${A_NAME} PRIVATE
    TARNAVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TARNAVEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(A_ENV STREQUAL "gui")
    set_target_properties(${A_NAME} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/env/gui-session)
  elseif(A_ENV STREQUAL "keyring")
    set_target_properties(${A_NAME} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/env/keyring-session)
  endif()
  _tarnavel_record_target(${A_NAME} test)
  gtest_discover_tests(${A_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT})
  _tarnavel_test_needs("${A_LABELS}" ${A_NAME})
  if("unit" IN_LIST A_LABELS)
    _tarnavel_record_unit_program(${A_NAME})
  endif()
endfunction()

# tarnavel_script_test(name COMMAND ... [LABELS ...] [TIMEOUT s] [ENVIRONMENT ...])
# A test that runs a script or another program. Every $<TARGET_FILE:x> in its
# command or environment is built with the tests of its labels.
function(tarnavel_script_test name)
  if(NOT TARNAVEL_TESTS OR TARNAVEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "TIMEOUT" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  _tarnavel_test_defaults(60)
  add_test(NAME ${name} COMMAND ${A_COMMAND})
  # A script runs many steps one after another: started first, it does not
  # stretch the end of a parallel run (ctest runs the costliest first until it
  # has times of its own).
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT} COST ${A_TIMEOUT})
  if(A_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${A_ENVIRONMENT}")
  endif()
  string(REGEX MATCHALL "\\$<TARGET_FILE:[^>]+>" refs "${A_COMMAND} ${A_ENVIRONMENT}")
  set(programs "")
  foreach(ref IN LISTS refs)
    string(REGEX REPLACE "^\\$<TARGET_FILE:([^>]+)>$" "\\1" program "${ref}")
    list(APPEND programs ${program})
  endforeach()
  list(REMOVE_DUPLICATES programs)
  _tarnavel_test_needs("${A_LABELS}" ${programs})
endfunction()

# tarnavel_fuzz(name SOURCE file [more sources...] DEPS ... [CORPUS dir])
# The normal build turns the target into a regression test over its corpus;
# the fuzz build (clang, TARNAVEL_FUZZ) links it with libFuzzer, and
# scripts/test runs it for a bounded time. Sources after the first are
# compiled into the target itself, for units whose library links above the
# layers clang can build.
function(tarnavel_fuzz name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCE;DEPS" ${ARGN})
  if(NOT A_CORPUS)
    set(A_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus_${name})
  endif()
  if(TARNAVEL_FUZZ)
    add_executable(${name} ${A_SOURCE})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${A_DEPS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzzers/${name}.corpus "${A_CORPUS}\n")
    add_dependencies(fuzz_all ${name})
  elseif(TARNAVEL_TESTS)
    add_executable(${name} ${A_SOURCE} ${PROJECT_SOURCE_DIR}/tests/support/fuzz_driver.cpp)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${A_DEPS})
    _tarnavel_record_target(${name} lib)
    add_test(NAME ${name}.corpus COMMAND ${name} ${A_CORPUS})
    set_tests_properties(${name}.corpus PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)
    _tarnavel_test_needs("unit;fuzz" ${name})
    _tarnavel_record_unit_program(${name})
  endif()
endfunction()

# One executable from SOURCES (default: every *.cpp of the folder), seeing
# src/ and tests/, written to ${CMAKE_BINARY_DIR}/<outdir>.
function(_tarnavel_program name outdir)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${outdir})
  _tarnavel_record_target(${name} lib)
  if(TARGET suite_tests)
    add_dependencies(suite_tests ${name})
  endif()
endfunction()

# tarnavel_tool(name [SOURCES ...] DEPS ...): a test tool, built with the tests.
function(tarnavel_tool name)
  _tarnavel_program(${name} bin ${ARGN})
endfunction()

# tarnavel_bench(name [SOURCES ...] DEPS ...): a benchmark program; never a test.
function(tarnavel_bench name)
  _tarnavel_program(${name} bench ${ARGN})
endfunction()
