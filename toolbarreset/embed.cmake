# Turns a binary file into a C++ header holding its bytes unchanged, so the
# program carries its layouts without reading anything at run time.
# Usage: cmake -DINPUT=file.bin -DOUTPUT=file.h -DNAME=Identifier -P embed.cmake
foreach(var INPUT OUTPUT NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed.cmake: ${var} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# Sixteen bytes a line keeps the generated header readable in a debugger.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "." 80 sixteen)  # "0xNN," is five characters
string(REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")

get_filename_component(source "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "#pragma once\n"
  "// Generated at build time from ${source}; edit the data file, not this.\n\n"
  "inline constexpr unsigned char ${NAME}[${size}] = {\n    ${bytes}\n};\n")
# Only touch the header when the bytes changed, so rebuilds stay minimal.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
