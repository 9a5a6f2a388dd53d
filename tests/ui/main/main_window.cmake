# The main window frame: its content switching and its close decision.
quillmere_add_gtest(ui_main_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SavedServersWindowControllerTest.cpp
  LIBS quillmere_ui_main Qt6::Widgets Qt6::Test
  QT_GUI_MAIN)
