# The platform layer's own pieces beyond the core: character types, code
# pages, files, zip archives and dynamic libraries.
target_sources(cvplatform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/char_types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/code_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dynamic_library.cpp)

cv_add_gtest(platform_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/char_types_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/code_pages_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/env_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zip_archive_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dynamic_library_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shared_memory_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/message_sink_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialogs_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stream_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/temp_folder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/utf_test.cpp
  LIBS cvruntime)
