# Defaults, menu state and shortcuts, favourite languages and colour sets.
if(NOT TARGET Keelbox8)
  add_library(Keelbox8 SHARED)
endif()
target_sources(Keelbox8 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/colours.cpp
  ${CMAKE_CURRENT_LIST_DIR}/defaults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/languages_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shortcut_text.cpp)

cv_add_gtest(keelbox8_rest_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/colours_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/defaults_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exports_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/languages_exports_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/menus_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shortcut_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shortcut_text.cpp
    ${CMAKE_SOURCE_DIR}/runtime/languages_test.cpp
    ${CMAKE_SOURCE_DIR}/platform/user_folders_test.cpp
  LIBS Keelbox8 cvruntime)
