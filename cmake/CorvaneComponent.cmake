# corvane_component(NAME DEPS...): one static library per folder of src/, namespace
# corvane::NAME. Sources are globbed so adding a file needs no CMake edit.
function(corvane_component name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(corvane_${name} STATIC ${srcs})
    target_include_directories(corvane_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(corvane_${name} PUBLIC corvane_options ${ARGN})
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
  gtest_discover_tests(test_${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "CORVANE_TEST_BIN_DIR=${PROJECT_BINARY_DIR}")
endfunction()
