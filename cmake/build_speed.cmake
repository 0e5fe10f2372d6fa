# What makes the build cheaper without changing what it builds: a faster
# linker, unity batches and precompiled headers shared by every target of a
# kind.
#   TARNAVEL_LINKER  mold, lld, or default (the compiler's own); empty: the
#                    first of mold and lld that links
#   TARNAVEL_UNITY   compile each target's sources in batches (default ON)
#   TARNAVEL_PCH     precompiled headers (default OFF; never in the fuzz build)
include(CheckCXXSourceCompiles)

set(TARNAVEL_LINKER "" CACHE STRING "Linker: mold, lld or default (empty: the first of mold and lld that links)")
option(TARNAVEL_UNITY "Compile each target's sources in unity batches" ON)
# GCC 12 reads the whole of a precompiled header into each unit that uses
# it: with Asio and GoogleTest that is 80 to 190 MB, 2 to 5 s of system time
# a unit, about what parsing the headers costs once per unity batch. So they
# are off; a machine with faster loads can turn them on.
option(TARNAVEL_PCH "Precompiled headers for the heavy outside headers" OFF)

# The linker: GNU ld spends most of a test link on debug sections.
set(_linkers ${TARNAVEL_LINKER})
if(NOT _linkers)
  set(_linkers mold lld)
endif()
foreach(_linker IN LISTS _linkers)
  if(_linker STREQUAL "default")
    break()
  endif()
  string(MAKE_C_IDENTIFIER "TARNAVEL_LINKS_WITH_${_linker}" _var)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=${_linker})
  check_cxx_source_compiles("int main() { return 0; }" ${_var})
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(${_var})
    add_link_options(-fuse-ld=${_linker})
    break()
  elseif(TARNAVEL_LINKER)
    message(FATAL_ERROR "TARNAVEL_LINKER=${TARNAVEL_LINKER} does not link here")
  endif()
endforeach()

if(TARNAVEL_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
  # Every source of a target may share a batch with any other, so a name at
  # file scope (an anonymous namespace's too) is given once per target.
  # A batch includes its sources, so GCC takes each for a header and warns on
  # every type that uses the file's anonymous namespace, which a source alone
  # never triggers.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endif()
if(TARNAVEL_FUZZ)
  # clang refuses a PCH built with other sanitizer options, and the fuzz
  # targets add their own.
  set(TARNAVEL_PCH OFF)
endif()
if(TARNAVEL_PCH)
  # One thread model for every unit (the GTK and WebKit flags bring
  # -pthread): a precompiled header is used only where _REENTRANT is as it
  # was made.
  add_compile_options(-pthread)
endif()

# Every target made by the helpers of tarnavel.cmake is recorded with its
# kind (lib or test); tarnavel_use_precompiled_headers() gives each the
# shared header set of its kind, with Asio where the target sees Asio.
function(_tarnavel_record_target name kind)
  set_property(GLOBAL APPEND PROPERTY TARNAVEL_BUILT_TARGETS "${name}=${kind}")
endfunction()

# fmt stays out: its shared-library define (FMT_SHARED) would make the header
# unusable for every unit that does not link fmt.
set(TARNAVEL_PCH_STD <algorithm> <array> <chrono> <cstddef> <cstdint> <expected> <filesystem>
  <functional> <map> <memory> <mutex> <optional> <span> <string> <string_view> <utility> <variant>
  <vector>)
set(TARNAVEL_PCH_ASIO <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp> <boost/asio/detached.hpp>
  <boost/asio/io_context.hpp> <boost/asio/post.hpp> <boost/asio/steady_timer.hpp>
  <boost/asio/strand.hpp> <boost/asio/thread_pool.hpp> <boost/asio/use_awaitable.hpp>
  <boost/asio/use_future.hpp>)
set(TARNAVEL_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# _tarnavel_sees_asio(target out): whether the target, or a library whose
# headers it sees (public links, followed through), links Boost.
function(_tarnavel_sees_asio target out)
  string(MAKE_C_IDENTIFIER "TARNAVEL_ASIO_${target}" key)
  get_property(known GLOBAL PROPERTY ${key} SET)
  if(known)
    get_property(v GLOBAL PROPERTY ${key})
    set(${out} ${v} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY ${key} OFF)
  set(result OFF)
  get_target_property(aliased ${target} ALIASED_TARGET)
  if(aliased)
    set(target ${aliased})
  endif()
  if(target STREQUAL "Boost::headers")
    set(result ON)
  else()
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(type STREQUAL "INTERFACE_LIBRARY" OR imported OR ARGC GREATER 2)
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    foreach(l IN LISTS links)
      if(l MATCHES "^\\$<LINK_ONLY:")
        continue()
      endif()
      string(REGEX REPLACE "^\\$<TARGET_NAME_IF_EXISTS:(.+)>$" "\\1" l "${l}")
      if(TARGET ${l})
        _tarnavel_sees_asio(${l} sub PUBLIC_ONLY)
        if(sub)
          set(result ON)
          break()
        endif()
      endif()
    endforeach()
  endif()
  if(ARGC LESS 3)
    # The target's own answer counts its private links; the one cached is the
    # answer for its users.
    set(${out} ${result} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY ${key} ${result})
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(tarnavel_use_precompiled_headers)
  if(NOT TARNAVEL_PCH)
    return()
  endif()
  get_property(entries GLOBAL PROPERTY TARNAVEL_BUILT_TARGETS)
  set(empty ${CMAKE_BINARY_DIR}/pch/empty.cpp)
  file(CONFIGURE OUTPUT ${empty} CONTENT "// The precompiled headers' own unit.\n")
  foreach(entry IN LISTS entries)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 kind)
    _tarnavel_sees_asio(${name} asio)
    set(flavour ${kind})
    if(asio)
      string(APPEND flavour "_asio")
    endif()
    set(donor tarnavel_pch_${flavour})
    if(NOT TARGET ${donor})
      add_library(${donor} OBJECT ${empty})
      set(headers ${TARNAVEL_PCH_STD})
      if(asio)
        list(APPEND headers ${TARNAVEL_PCH_ASIO})
        target_link_libraries(${donor} PRIVATE dep::boost)
      endif()
      if(kind STREQUAL "test")
        list(APPEND headers ${TARNAVEL_PCH_TEST})
        target_link_libraries(${donor} PRIVATE GTest::gmock)
      endif()
      target_precompile_headers(${donor} PRIVATE ${headers})
    endif()
    target_precompile_headers(${name} REUSE_FROM ${donor})
  endforeach()
endfunction()
