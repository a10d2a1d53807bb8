# cmake -DIN=file -DOUT=file.cpp -P embed_text.cmake: writes corvane::script::kPreludeText,
# the bytes of IN as a std::string_view, for the script engine's prelude.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR bytes "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
file(WRITE ${OUT} "// Generated from prelude.js; do not edit.\n#include <string_view>\n"
  "namespace corvane::script {\nnamespace { constexpr char kBytes[] = {${body} 0}; }\n"
  "extern const std::string_view kPreludeText{kBytes, ${bytes}};\n}\n")
