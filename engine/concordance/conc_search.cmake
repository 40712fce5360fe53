# The search of one text for a concordance and the context and exclusion
# tests of its hits.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/conc_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context_exclusion.cpp)
