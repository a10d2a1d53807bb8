# Warnings and sanitizers shared by every target of the project.
add_library(corvane_options INTERFACE)
target_compile_options(corvane_options INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_compile_definitions(corvane_options INTERFACE
  BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_HAS_CO_AWAIT)

if(CORVANE_SANITIZE)
  target_compile_options(corvane_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(corvane_options INTERFACE -fsanitize=address,undefined)
endif()
if(CORVANE_TSAN)
  target_compile_options(corvane_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(corvane_options INTERFACE -fsanitize=thread)
endif()
if(CORVANE_FUZZ)
  # libstdc++ 12 hides std::expected from clang unless it reports C++20 concepts in full,
  # which clang 16 implements well enough for it (the preset sets the macro).
  target_compile_options(corvane_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(corvane_options INTERFACE -fsanitize=address,undefined)
endif()
