# taverix_embed(<target> <namespace> <symbol> <file>)
#
# Compiles <file> into <target> as
#   namespace <namespace> { extern const std::string_view <symbol>; }
# declared in the generated header "<symbol>.embed.hpp". The bytes are copied
# verbatim, so binary files (compressed streams, pixel data) work as well as text.
function(taverix_embed target namespace symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/embed")
  set(cpp "${dir}/${symbol}.embed.cpp")
  set(hpp "${dir}/${symbol}.embed.hpp")
  # Ninja makes an output's folder itself; other generators do not.
  file(MAKE_DIRECTORY "${dir}")
  add_custom_command(
    OUTPUT "${cpp}" "${hpp}"
    COMMAND taverix-embed "${abs}" "${namespace}" "${symbol}" "${cpp}" "${hpp}"
    DEPENDS taverix-embed "${abs}"
    COMMENT "Embedding ${file} as ${namespace}::${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE "${cpp}" "${hpp}")
  # Each holds its bytes under the same file-local name, so each is compiled
  # on its own in a unity build.
  set_source_files_properties("${cpp}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_include_directories(${target} PUBLIC "${dir}")
endfunction()
