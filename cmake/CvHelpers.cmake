# cv_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
# A GoogleTest executable registered with CTest, one CTest test per test case.
function(cv_add_gtest name)
  if(NOT CV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  # While several units are being written at once, a developer may configure
  # with -DCV_SKIP_MISSING_TEST_SOURCES=ON to leave out tests whose sources
  # are not there yet. Never set in CI.
  if(CV_SKIP_MISSING_TEST_SOURCES)
    set(_present "")
    foreach(_src IN LISTS ARG_SOURCES)
      if(EXISTS "${_src}" OR EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${_src}")
        list(APPEND _present "${_src}")
      endif()
    endforeach()
    if(NOT _present STREQUAL ARG_SOURCES)
      message(WARNING "${name}: sources missing, test left out")
      return()
    endif()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} cv_test_support cv_test_no_disk_flush GTest::gtest GTest::gtest_main
                        GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    CV_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    CV_LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}"
    CV_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 600)
endfunction()

# cv_deliverable(<target>): a library that exports only its extern "C" names.
function(cv_deliverable target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(NOT CV_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
