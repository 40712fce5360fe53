target_sources(cvruntime PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/export_guard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/logging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_state.cpp)
