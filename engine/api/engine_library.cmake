target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/api_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/collocates_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/font_basics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu_utils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_only.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keywords_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_save.cpp
  ${CMAKE_CURRENT_LIST_DIR}/concordance_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wordlist_api.cpp)

# The engine library: its exports and its start-up and shutdown.
add_library(CV8_General_API_DLL SHARED
  ${CMAKE_CURRENT_LIST_DIR}/cv_general_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_lifecycle.cpp)
target_link_libraries(CV8_General_API_DLL PRIVATE cv_engine_core Keelbox8 cvruntime)
cv_deliverable(CV8_General_API_DLL)

cv_add_gtest(front_door_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/front_door_test.cpp ${CMAKE_CURRENT_LIST_DIR}/wordlist_api_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/keywords_api_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
