# Precompiled headers (-DTAVERIX_PCH=ON): a library's common headers (the
# standard library's, JSON's and, where it uses them, the toolkit's) are
# parsed once for the library instead of once per file. Only the shell's two
# libraries use them: they hold most of the files, and each of their files
# includes those headers; for smaller targets a header's own compile costs
# more than it saves. CI's checking builds (sanitized, ThreadSanitizer,
# fuzzing) turn them on, beside a unity build (CMAKE_UNITY_BUILD); clang
# gains the most from them, the command modules (compiled alone even in a
# unity build) too.
#
# Off by default: with them, GCC 12 reports false -Wstringop-overflow and
# -Warray-bounds inside libstdc++'s std::string when it optimises (GCC bug
# 105651), which -Werror turns into errors. A build without them also checks
# that every file includes what it uses.
option(TAVERIX_PCH "Precompile the shell libraries' common headers" OFF)

set(TAVERIX_PCH_STD <algorithm> <array> <cstddef> <cstdint> <expected> <functional> <map>
    <memory> <optional> <string> <string_view> <utility> <vector>)

# taverix_precompile(TARGET [HEADER...]): the standard headers and HEADERs,
# for the target's C++ files.
function(taverix_precompile target)
  if(NOT TAVERIX_PCH)
    return()
  endif()
  set(headers)
  foreach(header IN LISTS TAVERIX_PCH_STD ARGN)
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
