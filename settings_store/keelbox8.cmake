# The settings store library. Other units of settings_store/ add their sources
# to Keelbox8 in their own fragments; whichever fragment runs first makes it.
if(NOT TARGET Keelbox8)
  add_library(Keelbox8 SHARED)
endif()
target_sources(Keelbox8 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/keelbox_shared.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sharing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scalar_accessors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_accessors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_accessors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/indexed_accessors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_windows.cpp)
target_link_libraries(Keelbox8 PUBLIC cvruntime)
cv_deliverable(Keelbox8)

cv_add_gtest(keelbox8_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/keelbox_shared_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/scalar_accessors_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/record_accessors_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/text_accessors_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/indexed_accessors_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tool_windows_test.cpp
  LIBS Keelbox8 cvruntime)
