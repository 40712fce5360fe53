# Text pipeline: decoding plus preparation of 100 MB of UTF-8 text with the
# default settings, in MB/s on one core, beside iconv decoding the same file.
add_executable(text_pipeline_bench ${CMAKE_CURRENT_SOURCE_DIR}/text_pipeline_bench.cpp)
target_link_libraries(text_pipeline_bench PRIVATE cv_engine_core Keelbox8 cvruntime)
