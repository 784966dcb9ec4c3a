# mirel_embed_text(<out.cpp> <namespace> <name>=<file>... [COMMENT <text>])
#
# Generates <out.cpp>, which defines `std::string_view <name>()` in <namespace> for each file,
# with the file's text (cmake/embed_text.cmake), regenerated when a file changes.
function(mirel_embed_text out namespace)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "COMMENT" "")
  if(NOT arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mirel_embed_text(${out}): no name=file entries")
  endif()
  set(files "")
  foreach(entry IN LISTS arg_UNPARSED_ARGUMENTS)
    string(REGEX REPLACE "^[^=]*=" "" file "${entry}")
    list(APPEND files "${file}")
  endforeach()
  # The entries travel as one -D value: its list separators must reach the script unsplit.
  string(REPLACE ";" "\\;" entries "${arg_UNPARSED_ARGUMENTS}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DOUT=${out}" "-DNAMESPACE=${namespace}" "-DENTRIES=${entries}"
            -P "${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake"
    DEPENDS ${files} "${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake"
    COMMENT "${arg_COMMENT}")
endfunction()
