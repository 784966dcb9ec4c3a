# Writes a C++ source that holds the given text files as string constants.
# Usage: cmake -DOUT=<file.cpp> -DNAMESPACE=<ns> -DENTRIES="name=path;name=path" -P embed_text.cmake
set(content "// Generated from text files at build time; do not edit.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n")
foreach(entry IN LISTS ENTRIES)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  file(READ "${path}" text)
  string(APPEND content "std::string_view ${name}() {\n  return R\"mirel_js(${text})mirel_js\";\n}\n")
endforeach()
string(APPEND content "}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUT}.tmp" "${content}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
