# The clipboard text envelope and the string rules it relies on: no window system.
add_library(morvel_envelope STATIC
  ${CMAKE_CURRENT_LIST_DIR}/text_envelope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_string.cpp)
target_include_directories(morvel_envelope PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(morvel_envelope PUBLIC morvel_engine)
