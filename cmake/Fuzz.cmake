# The fuzzing build (-DTAVERIX_FUZZ=ON): libFuzzer targets for every parser
# of outside input (tests/fuzz/), built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer. It is a build folder of its own, configured
# with CC/CXX set to clang; the normal build stays on g++.
#
# Debian 12's clang 16 cannot use libstdc++ 12's std::expected (it needs a
# newer concepts level than clang 16 reports), so this build uses LLVM's
# libc++ (libc++-16-dev). Everything it links besides the C++ standard
# library is C (GLib, gdk-pixbuf, Brotli) or header-only (nlohmann-json).
# Debian's libFuzzer runtime is built against libstdc++, which is linked in
# beside libc++ for it alone.
#
# Only the libraries the targets need are built here: no app, no tests other
# than the targets' own, no benchmarks, no package.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TAVERIX_FUZZ needs clang: configure a new build folder with "
                      "CC=clang-16 CXX=clang++-16 (tools/install-deps.sh --fuzz installs them)")
endif()
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "TAVERIX_FUZZ needs clang 16 or newer (found ${CMAKE_CXX_COMPILER_VERSION})")
endif()

add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-stdlib=libc++>)
add_link_options(-stdlib=libc++)

# What the fuzzed code is compiled with: coverage for libFuzzer and both
# sanitizers, every undefined behaviour fatal; _FORTIFY_SOURCE off, since
# ASan checks the same calls itself. -O1 with line tables only, after the
# build type's own flags: a finding's stack keeps its files and lines, and
# the instrumented code compiles in far less time than at -O3 with full -g.
set(TAVERIX_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=all -fno-omit-frame-pointer -O1 -gline-tables-only -U_FORTIFY_SOURCE)

# Instruments the code of existing libraries (their own objects only; the
# build's host tools stay as they are).
function(taverix_fuzz_instrument)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${TAVERIX_FUZZ_FLAGS})
  endforeach()
endfunction()
