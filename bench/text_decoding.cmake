# Text decoding and character kinds: megabytes per second for UTF-8, Windows-1252
# and Shift-JIS, beside the iconv command on the same files.
add_executable(text_decoding_bench ${CMAKE_CURRENT_SOURCE_DIR}/text_decoding_bench.cpp)
target_link_libraries(text_decoding_bench PRIVATE cvruntime)
