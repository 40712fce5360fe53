# A stop asked for at any yield of every compute export ends the run soon.
cv_add_gtest(stop_requests_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stop_requests_test.cpp
  LIBS cvruntime)
if(TARGET stop_requests_tests)
  add_dependencies(stop_requests_tests CV8_General_API_DLL Keelbox8)
endif()
