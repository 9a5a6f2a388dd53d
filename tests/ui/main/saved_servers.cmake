# The saved-servers list, its table, the editor window and form, import and export.
quillmere_add_gtest(ui_saved_servers_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SavedServersTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/SavedServersTableModelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SavedServerFormViewTest.cpp
  LIBS quillmere_ui_main Qt6::Widgets Qt6::Test
  QT_GUI_MAIN)

quillmere_add_gtest(ui_saved_servers_view_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SavedServersTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/SavedServersViewFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SavedServersViewFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/SavedServersViewControllerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SavedServersKeyRepeatTest.cpp
  LIBS quillmere_ui_main quillmere_test_controller_support quillmere_test_disk_writes Qt6::Widgets Qt6::Test
  QT_GUI_MAIN TIMEOUT 240)

quillmere_add_gtest(ui_saved_servers_files_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SavedServersTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/SavedServersViewFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SavedServersViewFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/SavedServersImportExportTest.cpp
  LIBS quillmere_ui_main quillmere_test_controller_support Qt6::Widgets Qt6::Test
  QT_GUI_MAIN TIMEOUT 240)
target_compile_definitions(ui_saved_servers_files_tests PRIVATE
  SAVED_SERVERS_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
