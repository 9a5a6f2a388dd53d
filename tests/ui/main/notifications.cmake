# What the screen reader is told while dialogs are built, the saved-servers
# list refreshes and snapshots reach the connected view: notifications recorded on the test environment's display.
quillmere_add_gtest(ui_main_notifications_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RepeatedNotificationsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedViewFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedViewFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedViewTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/SavedServersTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/SavedServersViewFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SavedServersViewFixture.h
  LIBS quillmere_ui_main quillmere_test_controller_support quillmere_test_speech Qt6::Widgets Qt6::Test
  QT_ACCESSIBLE_MAIN TIMEOUT 240)
