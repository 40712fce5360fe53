target_sources(cvplatform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/user_folders.cpp)
