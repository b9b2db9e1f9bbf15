# Every source named in a list must exist: a renamed or deleted file stops the configuration
# instead of quietly dropping a library's code or a test binary's cases from ctest.
function(quillet_existing_sources out)
  set(found "")
  foreach(source ${ARGN})
    if(IS_ABSOLUTE ${source})
      set(path ${source})
    else()
      set(path ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    endif()
    if(EXISTS ${path})
      list(APPEND found ${source})
    else()
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: source ${source} is missing")
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# quillet_library(NAME SOURCES... [LIBS ...]): one static library per subsystem.
function(quillet_library name)
  cmake_parse_arguments(Q "" "" "SOURCES;LIBS" ${ARGN})
  quillet_existing_sources(sources ${Q_SOURCES})
  if(NOT sources)
    message(FATAL_ERROR "library ${name} has no sources")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${Q_LIBS})
endfunction()

# quillet_test(NAME SOURCES... [LIBS ...]): a GoogleTest binary whose cases ctest runs one by one.
function(quillet_test name)
  cmake_parse_arguments(Q "" "" "SOURCES;LIBS" ${ARGN})
  quillet_existing_sources(sources ${Q_SOURCES})
  if(NOT sources)
    message(FATAL_ERROR "test ${name} has no sources")
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE quillet_test_support ${Q_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QUILLET_BIN_DIR=${CMAKE_BINARY_DIR}/bin;QUILLET_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# quillet_ui_test(NAME SOURCES... [LIBS ...]): a GoogleTest binary of windows, run with a
# QApplication on the offscreen platform (no display needed).
function(quillet_ui_test name)
  cmake_parse_arguments(Q "" "" "SOURCES;LIBS" ${ARGN})
  quillet_existing_sources(sources ${Q_SOURCES})
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests AUTOMOC ON)
  target_link_libraries(${name} PRIVATE quillet_ui_test_support ${Q_LIBS} GTest::gtest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT
      "QUILLET_BIN_DIR=${CMAKE_BINARY_DIR}/bin;QUILLET_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_QPA_PLATFORM=offscreen")
endfunction()
