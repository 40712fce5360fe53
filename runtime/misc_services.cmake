target_sources(cvruntime PRIVATE ${CMAKE_CURRENT_LIST_DIR}/calendar.cpp)
target_sources(cvruntime PRIVATE ${CMAKE_CURRENT_LIST_DIR}/byte_divisions.cpp)
target_sources(cvruntime PRIVATE ${CMAKE_CURRENT_LIST_DIR}/web_colours.cpp)
