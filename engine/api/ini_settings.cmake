# Reading the settings file into the store: the INI reader's typed values,
# folders and relocation, and the reader itself.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ini_typed_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ini_relocation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inifile_u.cpp
  # Shortcut texts of the menu shortcuts key (the store keeps its copy hidden).
  ${CMAKE_SOURCE_DIR}/settings_store/shortcut_text.cpp)

cv_add_gtest(ini_settings_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ini_typed_values_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ini_relocation_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/inifile_u_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
