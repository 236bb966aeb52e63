# An in-process server module: a shared library that exports only the
# runtime's five functions (LEXARO_COM_MODULE); the static libraries inside
# it export nothing, so they never bind to the host's copies.
function(lexaro_add_com_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX "lib"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE lexaro_common lexaro_com ${M_LIBS})
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
  # Sanitizer and fuzzer runtimes live in the executable, so only a plain
  # build can insist that the module resolves everything itself.
  if(NOT LEXARO_SANITIZE AND NOT LEXARO_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
