# quillet_library(NAME SOURCES... [LIBS ...]): one static library per subsystem.
function(quillet_library name)
  cmake_parse_arguments(Q "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${Q_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${Q_LIBS})
endfunction()

# quillet_test(NAME SOURCES... [LIBS ...]): a GoogleTest binary whose cases ctest runs one by one.
function(quillet_test name)
  cmake_parse_arguments(Q "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${Q_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE quillet_test_support ${Q_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QUILLET_BIN_DIR=${CMAKE_BINARY_DIR}/bin;QUILLET_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
