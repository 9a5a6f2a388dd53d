# The preferences window, its panes and the accessible slider, on the real
# root store; the audio pane also on the private PulseAudio, the speech on
# the private speech-dispatcher, the connection pane on the in-process server.
quillmere_add_gtest(ui_preferences_tests
  SOURCES NotificationParameterSliderTest.cpp PreferencesWindowTest.cpp PreferencesWindowFixture.h GeneralPaneTest.cpp SimplePanesTest.cpp
    AudioPaneTest.cpp AnnouncementsPaneTest.cpp PreferencesTestSupport.h
  LIBS quillmere_ui_preferences quillmere_test_controller_support quillmere_test_speech Qt6::Widgets Qt6::Test
  QT_GUI_MAIN TIMEOUT 600)

# What the screen reader is told while the speech sliders move and while the
# window builds and shows its panes: notifications recorded on the test
# environment's display.
quillmere_add_gtest(ui_preferences_accessible_tests
  SOURCES SliderAccessibleTest.cpp PaneNotificationsTest.cpp PreferencesWindowFixture.h
  LIBS quillmere_ui_preferences quillmere_test_controller_support Qt6::Widgets Qt6::Test
  QT_ACCESSIBLE_MAIN)
