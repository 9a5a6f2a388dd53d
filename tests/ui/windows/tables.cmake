# The tables of the secondary windows as the font changes while they are open.
quillmere_add_gtest(ui_windows_table_rows_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TableRowsFontTest.cpp
  LIBS quillmere_ui_windows quillmere_test_window_support
  QT_GUI_MAIN TIMEOUT 120)
