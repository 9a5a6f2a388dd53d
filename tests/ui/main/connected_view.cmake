# The connected-server view: its models and controls alone, then the whole view
# against the in-process conference server with other users as peers.
quillmere_add_gtest(ui_connected_view_models_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedViewTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedViewModelsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioGainControlViewTest.cpp
  LIBS quillmere_ui_main Qt6::Widgets Qt6::Test
  QT_GUI_MAIN)

quillmere_add_gtest(ui_connected_view_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedViewTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedViewFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedViewFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedServerViewTreeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedServerViewSessionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedChatRefusedTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConnectedViewReconnectionTest.cpp
  LIBS quillmere_ui_main quillmere_test_controller_support quillmere_test_speech Qt6::Widgets Qt6::Test
  QT_GUI_MAIN TIMEOUT 280)

# Speed figures of the view: run by hand, not registered with CTest.
if(QUILLMERE_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
  add_executable(connected_view_benchmarks ${CMAKE_CURRENT_LIST_DIR}/bench/ConnectedViewBenchmarks.cpp)
  target_link_libraries(connected_view_benchmarks PRIVATE quillmere_ui_main benchmark::benchmark Qt6::Widgets)
endif()
