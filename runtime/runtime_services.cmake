target_sources(cvruntime PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/char_kinds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dll_utils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_buffer_type.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flexible_size_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/longint_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signatures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/string_stream.cpp)

cv_add_gtest(runtime_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/char_kinds_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dll_utils_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/export_guard_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_buffer_type_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/flexible_size_map_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/logging_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/longint_list_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/messages_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_state_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/signatures_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/string_stream_test.cpp
  LIBS cvruntime)

if(CV_BUILD_TESTS)
  # A library that the FindLibraryFunction tests load by file name.
  add_library(cv_runtime_test_library MODULE ${CMAKE_CURRENT_LIST_DIR}/dll_utils_test_library.cpp)
  set_target_properties(cv_runtime_test_library PROPERTIES PREFIX "lib")
  add_dependencies(runtime_tests cv_runtime_test_library)
endif()
