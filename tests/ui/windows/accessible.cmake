# What the screen reader is told by the secondary windows: notifications
# recorded on the test environment's display.
quillmere_add_gtest(ui_windows_accessible_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TransferFooterAccessibleTest.cpp
  LIBS quillmere_ui_windows quillmere_settings Qt6::Widgets Qt6::Test
  QT_ACCESSIBLE_MAIN)
