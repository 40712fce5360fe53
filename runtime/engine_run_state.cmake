target_sources(cvruntime PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/engine_run_state.cpp)
