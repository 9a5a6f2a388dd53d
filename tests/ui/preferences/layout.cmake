# The preferences window as it looks: its size, the fields' column, the pop-ups' widths.
quillmere_add_gtest(ui_preferences_layout_tests
  SOURCES PreferencesLayoutTest.cpp PreferencesWindowFixture.h PreferencesTestSupport.h
  LIBS quillmere_ui_preferences quillmere_test_controller_support Qt6::Widgets Qt6::Test
  QT_GUI_MAIN)
