# The word scanner: cuts the words of a prepared buffer for the word list and
# the search engine.
target_sources(cvruntime PRIVATE ${CMAKE_CURRENT_LIST_DIR}/word_scanner.cpp)

cv_add_gtest(word_scanner_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/word_scanner_test.cpp
  LIBS cvruntime)
