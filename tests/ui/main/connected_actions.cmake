# The connected view's actions and prompts: the channel dialog alone, then the
# actions against the in-process conference server with other users as peers.
quillmere_add_gtest(ui_connected_actions_dialog_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedViewTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/ChannelDialogTest.cpp
  LIBS quillmere_ui_main Qt6::Widgets Qt6::Test
  QT_GUI_MAIN)

quillmere_add_gtest(ui_connected_actions_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedViewTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedViewFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedViewFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedActionsFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/DialogKeyboardChecks.h
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedChannelActionsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedPromptsTest.cpp
  LIBS quillmere_ui_main quillmere_test_controller_support quillmere_test_speech Qt6::Widgets Qt6::Test
  QT_GUI_MAIN TIMEOUT 280)

quillmere_add_gtest(ui_connected_user_actions_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedViewTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedViewFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedViewFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedActionsFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedUserActionsTest.cpp
  LIBS quillmere_ui_main quillmere_test_controller_support quillmere_test_speech Qt6::Widgets Qt6::Test
  QT_GUI_MAIN TIMEOUT 280)
