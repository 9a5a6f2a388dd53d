# What the screen reader is told by the connected view's audio controls and
# its channel tree: notifications recorded on the test environment's display.
quillmere_add_gtest(ui_main_accessible_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioControlsAccessibleTest.cpp ${CMAKE_CURRENT_LIST_DIR}/OutlineAccessibleTest.cpp
  LIBS quillmere_ui_main Qt6::Widgets Qt6::Test
  QT_ACCESSIBLE_MAIN)
