# Writes a C++ source that holds the bundled script and style sheet of the
# HTML view as two strings (cmake -DJS=... -DCSS=... -DOUT=... -P).
foreach(part JS CSS)
  file(READ ${${part}} text)
  # Raw string literals, cut into pieces well below compiler limits; the
  # delimiter must not occur in the text.
  string(FIND "${text}" ")zuvview\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "the bundle contains the raw-string delimiter")
  endif()
  string(LENGTH "${text}" n)
  set(pieces "")
  set(at 0)
  while(at LESS n)
    string(SUBSTRING "${text}" ${at} 16000 piece)
    string(APPEND pieces "R\"zuvview(${piece})zuvview\"\n")
    math(EXPR at "${at} + 16000")
  endwhile()
  if(pieces STREQUAL "")
    set(pieces "\"\"")
  endif()
  set(${part}_PIECES "${pieces}")
endforeach()
file(WRITE ${OUT} "// Generated at build time from the bundled HTML view; do not edit.\n"
  "namespace zuv::view {\n"
  "extern const char* const kViewScript;\nextern const char* const kViewStyle;\n"
  "const char* const kViewScript =\n${JS_PIECES};\n"
  "const char* const kViewStyle =\n${CSS_PIECES};\n"
  "}  // namespace zuv::view\n")
