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
