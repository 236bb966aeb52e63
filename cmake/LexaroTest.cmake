# Tests: one binary per area, registered with CTest.
include(GoogleTest)
find_package(GTest REQUIRED)

# GUI tests get a main() that creates a QApplication on the offscreen
# platform; X11 tests one that starts a private Xvfb and uses Qt's xcb
# platform, for what only a real X server shows (activation, window titles).
# WHOLE registers the binary as one test instead of one test a case. ALONE
# links GoogleTest and LIBS only, without the shared test support (and its Qt).
function(lexaro_add_test name)
  cmake_parse_arguments(T "GUI;X11;WHOLE;ALONE" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_X11)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/x11_main.cpp)
    target_link_libraries(${name} PRIVATE GTest::gtest Qt6::Widgets)
    set(label gui)
  elseif(T_GUI)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/gui_main.cpp)
    target_link_libraries(${name} PRIVATE GTest::gtest Qt6::Widgets)
    set(label gui)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
    set(label core)
  endif()
  if(NOT T_ALONE)
    target_link_libraries(${name} PRIVATE lexaro_testsupport)
  endif()
  target_link_libraries(${name} PRIVATE lexaro_common ${T_LIBS})
  target_compile_definitions(${name} PRIVATE
    LEXARO_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    LEXARO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(env "")
  if(T_GUI)
    list(APPEND env QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
         "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox")
  endif()
  if(T_WHOLE)
    # One test for the whole binary: its cases share a peer that is slow to
    # start (an office process), which one process a case would start anew.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" LABELS ${label} TIMEOUT 600)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "${env}" LABELS ${label})
  endif()
endfunction()
