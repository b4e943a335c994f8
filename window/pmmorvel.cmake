# The window program: its window and commands as objects that the tests link
# too, and the executable around them.
add_library(pmmorvel_window OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/clipboard_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog_template.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_state.cpp)
target_include_directories(pmmorvel_window PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pmmorvel_window PUBLIC morvel_platform morvel_envelope morvel_engine morvel_report)

add_executable(pmmorvel ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(pmmorvel PRIVATE pmmorvel_window)
target_compile_definitions(pmmorvel PRIVATE
  MORVEL_WINDOW_DEFAULT_KEY_BYTE=${MORVEL_WINDOW_DEFAULT_KEY_BYTE})
install(TARGETS pmmorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
