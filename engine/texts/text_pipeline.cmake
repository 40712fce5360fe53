# The text pipeline: reading and decoding texts in chunks with the byte
# position of every character, the text tag handler, and the buffer processor
# that prepares each chunk with its character kinds.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/text_decoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_tag_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/buffer_processor.cpp)

cv_add_gtest(text_pipeline_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/text_decoding_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_tag_handler_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/buffer_processor_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
