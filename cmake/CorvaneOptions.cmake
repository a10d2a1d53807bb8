# Warnings and sanitizers shared by every target of the project.
add_library(corvane_options INTERFACE)
target_compile_options(corvane_options INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
# Every program is threaded. Some libraries (libsecret through glib) add -pthread to their
# users; giving it to all keeps the macros the same in every target, which the shared
# precompiled headers need.
target_compile_options(corvane_options INTERFACE -pthread)
# g++ 12, when it inlines a coroutine's frame allocation (optimised builds), takes the
# frame's release through the promise's sized operator delete for a mismatch with the
# allocation and warns -Wmismatched-new-delete at every co_await-heavy function: a false
# positive of that compiler (the frame is allocated and freed by the coroutine machinery
# itself, never by our code). Only that warning, only for g++ 12's optimised builds.
# The same compiler's optimised builds also warn, through the inlined moves of the
# standard library's own types, that the vector inside a std::variant (json::Value) or
# the value of an engaged std::optional "may be used uninitialized": false positives of
# that compiler's inliner (dozens in a release build, each inside the library's headers).
# The Debug builds (ci at -Og, under the sanitizers) keep the warning, and give none.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(corvane_options INTERFACE
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:-Wno-mismatched-new-delete>
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:-Wno-maybe-uninitialized>)
endif()
target_link_options(corvane_options INTERFACE -pthread)
# Asio and Beast compile their non-template parts once, in boost_asio_beast
# (third_party_build), instead of in every unit that includes them.
target_compile_definitions(corvane_options INTERFACE
  BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_HAS_CO_AWAIT
  BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)

if(CORVANE_SANITIZE)
  target_compile_options(corvane_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(corvane_options INTERFACE -fsanitize=address,undefined)
  # The sanitized programs are never shipped. Linked as position-dependent executables they
  # carry no run-time relocations: UBSan's check records are millions of them, which the
  # loader otherwise patches at every start of every test program (half its start-up time).
  target_link_options(corvane_options INTERFACE -no-pie)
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

# mold links the large sanitizer test programs several times faster than ld.bfd. Unlike
# ld.bfd's default script, it merges the static initialisers (.text.startup) into .text in
# object order unless told to keep them apart; merged, the ~900 of corvane-runtime stand in
# ~420 distinct 64 KiB windows of its code, and the kernel maps each window whole as they
# run before main: 26.7 MiB of the program's 43 MiB of code resident before main, 1.0 MiB
# with them kept in one run. By default mold answers from a forked child that still holds
# the output open while it cleans up, so a program the build runs as soon as it is linked (the
# interface embedder) could fail to start with "Text file busy": it links in one process
# (and the build runs such programs from copies, as that was seen once even so).
find_program(CORVANE_MOLD mold)
if(CORVANE_MOLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)
  target_link_options(corvane_options INTERFACE -fuse-ld=mold LINKER:-z,keep-text-section-prefix LINKER:--no-fork)
endif()

# Thin static libraries: an archive names its objects instead of holding copies, so an edit to
# one source no longer rewrites the whole library (hundreds of megabytes of sanitized objects for
# the runtime) before the programs relink.
if(CMAKE_AR MATCHES "(^|/)(gcc-)?ar$")
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  endforeach()
endif()
