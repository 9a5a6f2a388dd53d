# Helpers shared by every folder's CMakeLists.txt.

# A build with AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer
# for the whole tree; scripts/test --sanitize runs every suite under it. Any
# undefined behaviour ends the program, as a memory error does.
option(QUILLMERE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(QUILLMERE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# quillmere_add_subdirectory_if_present(dir): folders are filled in step by step,
# so a folder without a CMakeLists.txt yet is skipped rather than breaking configure.
function(quillmere_add_subdirectory_if_present dir)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endfunction()

# quillmere_add_gtest(name SOURCES ... LIBS ... [QT_MAIN | QT_GUI_MAIN | QT_ACCESSIBLE_MAIN] [TIMEOUT s]
#                     [LABELS ...] [ENVIRONMENT ...])
# One GoogleTest executable registered with CTest as a single test, so that a
# whole suite shares one process (faster start-up for Qt and the keyring).
# QT_MAIN runs the tests inside a QCoreApplication (QT_GUI_MAIN: a QApplication)
# with the translations installed; without either, GoogleTest's own main.
# QT_ACCESSIBLE_MAIN: a QApplication on the test environment's X display with
# its accessibility notifications recorded (tests/support/AccessibleEventLog.h).
function(quillmere_add_gtest name)
  cmake_parse_arguments(ARG "QT_MAIN;QT_GUI_MAIN;QT_ACCESSIBLE_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Test helpers shared between folders are included as "audio/SyntheticAudio.h".
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(ARG_QT_ACCESSIBLE_MAIN)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} quillmere_test_main_accessible GTest::gtest)
  elseif(ARG_QT_GUI_MAIN)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} quillmere_test_main_gui GTest::gtest)
  elseif(ARG_QT_MAIN)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} quillmere_test_main GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Sanitized code runs about twice as slow; a suite's own timeout (which the
  # command line's --timeout does not override) grows with it.
  if(QUILLMERE_SANITIZE)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 2")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_QT_ACCESSIBLE_MAIN)
    quillmere_uses_test_display(${name})
  endif()
endfunction()

# The test environment's one X display has no window manager: a window is
# made active by the X focus request of its own process, which a later
# request from any other process on that display overrides (or makes the X
# server ignore, by its time). Suites that need their windows active take the
# display in turn.
function(quillmere_uses_test_display name)
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK quillmere_test_display)
endfunction()
