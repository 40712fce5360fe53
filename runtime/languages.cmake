# The language list's tests run in keelbox8_rest_tests (settings_store/store_rest.cmake).
target_sources(cvruntime PRIVATE ${CMAKE_CURRENT_LIST_DIR}/languages.cpp)
