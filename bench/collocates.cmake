# Collocates of the 200 most frequent words of about 4 MB of English, one
# concordance per word, beside one concordance alone.
add_executable(collocates_bench ${CMAKE_CURRENT_SOURCE_DIR}/collocates_bench.cpp)
target_link_libraries(collocates_bench PRIVATE cv_engine_core Keelbox8 cvruntime)
