# The main window frame: its content switching and its close decision; the
# labels of a limited number of lines.
quillmere_add_gtest(ui_main_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SavedServersWindowControllerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LineLimitedLabelTest.cpp
  LIBS quillmere_ui_main Qt6::Widgets Qt6::Test
  QT_GUI_MAIN)
