# cmake -DIN=file -DOUT=file.cpp [-DNAMESPACE=ns -DNAME=kName] -P embed_text.cmake: writes
# the bytes of IN as `extern const std::string_view NAMESPACE::NAME` (by default
# corvane::script::kPreludeText, the script engine's prelude).
if(NOT NAMESPACE)
  set(NAMESPACE corvane::script)
endif()
if(NOT NAME)
  set(NAME kPreludeText)
endif()
get_filename_component(from ${IN} NAME)
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR bytes "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
file(WRITE ${OUT} "// Generated from ${from}; do not edit.\n#include <string_view>\n"
  "namespace ${NAMESPACE} {\nnamespace { constexpr char kBytes[] = {${body} 0}; }\n"
  "extern const std::string_view ${NAME}{kBytes, ${bytes}};\n}\n")
