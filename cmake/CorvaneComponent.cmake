# Precompiled headers: the heavy, stable headers most units include are parsed once for
# every component (corvane_pch) and once for every test program (corvane_test_pch) and
# reused by them all. Reuse needs the macros these headers test to be the same in every
# target: they come from corvane_options, fmt and date, which every component has through
# core. A target that differs gets g++'s "-Winvalid-pch" warning and compiles without.
# Only project and third-party headers that rarely change belong here.
option(CORVANE_PCH "Use precompiled headers" ${CMAKE_COMPILER_IS_GNUCXX})
set(CORVANE_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <expected> <filesystem> <functional>
  <map> <memory> <mutex> <optional> <span> <string> <string_view> <unordered_map>
  <variant> <vector>
  <fmt/format.h> <date/date.h>
  <boost/asio/any_io_executor.hpp> <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp>
  <boost/asio/detached.hpp> <boost/asio/io_context.hpp> <boost/asio/post.hpp>
  <boost/asio/steady_timer.hpp> <boost/asio/strand.hpp> <boost/asio/this_coro.hpp>
  <boost/asio/use_awaitable.hpp> <boost/asio/experimental/awaitable_operators.hpp>
  <boost/asio/ip/tcp.hpp>)
set(CORVANE_TEST_PCH_HEADERS ${CORVANE_PCH_HEADERS} <gtest/gtest.h>)

function(corvane_pch_owner target)
  set(src ${PROJECT_BINARY_DIR}/pch/${target}.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "// Builds the precompiled header of ${target}.\n")
  add_library(${target} OBJECT ${src})
  target_link_libraries(${target} PRIVATE corvane_options fmt::fmt date::date-tz Boost::headers ${ARGN})
endfunction()

if(CORVANE_PCH)
  corvane_pch_owner(corvane_pch)
  target_precompile_headers(corvane_pch PRIVATE ${CORVANE_PCH_HEADERS})
  if(CORVANE_TESTS)
    corvane_pch_owner(corvane_test_pch GTest::gtest)
    target_precompile_headers(corvane_test_pch PRIVATE ${CORVANE_TEST_PCH_HEADERS})
  endif()
endif()

# corvane_component(NAME DEPS...): one static library per folder of src/, namespace
# corvane::NAME. Sources are globbed so adding a file needs no CMake edit.
function(corvane_component name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(corvane_${name} STATIC ${srcs})
    target_include_directories(corvane_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(corvane_${name} PUBLIC corvane_options ${ARGN})
    if(CORVANE_PCH)
      target_precompile_headers(corvane_${name} REUSE_FROM corvane_pch)
    endif()
  else()
    # Headers only so far.
    add_library(corvane_${name} INTERFACE)
    target_include_directories(corvane_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(corvane_${name} INTERFACE corvane_options ${ARGN})
  endif()
  add_library(corvane::${name} ALIAS corvane_${name})
endfunction()

# corvane_test(NAME DEPS...): one GoogleTest program per folder of tests/.
function(corvane_test name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(CORVANE_PCH)
    target_precompile_headers(test_${name} REUSE_FROM corvane_test_pch)
  endif()
  gtest_discover_tests(test_${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "CORVANE_TEST_BIN_DIR=${PROJECT_BINARY_DIR}")
endfunction()
