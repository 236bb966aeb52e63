# One interface target that every Lexaro target links: language level,
# warnings and Qt's strictness switches live here and nowhere else.
add_library(lexaro_common INTERFACE)
add_library(Lexaro::Common ALIAS lexaro_common)

target_compile_features(lexaro_common INTERFACE cxx_std_20)
# Includes are rooted at the repository: #include "core/publish.h".
target_include_directories(lexaro_common INTERFACE ${PROJECT_SOURCE_DIR})
set(CMAKE_CXX_EXTENSIONS OFF)

target_compile_options(lexaro_common INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

target_compile_definitions(lexaro_common INTERFACE
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_USE_QSTRINGBUILDER
  QT_STRICT_ITERATORS)

if(LEXARO_SANITIZE)
  target_compile_options(lexaro_common INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(lexaro_common INTERFACE -fsanitize=address,undefined)
endif()

if(LEXARO_FUZZ)
  # Coverage feedback for the fuzzers reaches into the libraries they drive.
  target_compile_options(lexaro_common INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Tests: one binary per area, registered with CTest.
include(GoogleTest)
find_package(GTest REQUIRED)

# GUI tests get a main() that creates a QApplication on the offscreen
# platform; X11 tests one that starts a private Xvfb and uses Qt's xcb
# platform, for what only a real X server shows (activation, window titles).
# WHOLE registers the binary as one test instead of one test a case.
function(lexaro_add_test name)
  cmake_parse_arguments(T "GUI;X11;WHOLE" "" "SOURCES;LIBS" ${ARGN})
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
  target_link_libraries(${name} PRIVATE lexaro_common lexaro_testsupport ${T_LIBS})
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
