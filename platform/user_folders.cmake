target_sources(cvruntime PRIVATE ${CMAKE_CURRENT_LIST_DIR}/user_folders.cpp)
