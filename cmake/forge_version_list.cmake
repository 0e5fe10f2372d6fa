# The Forge version list a build carries for when the published one cannot be
# fetched. Nothing is downloaded at build time: the default is an empty list;
# -DTARNAVEL_FORGE_VERSION_LIST=<file> embeds a copy of the published
# document instead.
set(TARNAVEL_FORGE_VERSION_LIST "" CACHE FILEPATH "Forge version list (maven-metadata.json) to embed")

function(tarnavel_embed_forge_version_list target)
  set(doc ${PROJECT_SOURCE_DIR}/src/corvane/loader/forge_version_list.json)
  if(TARNAVEL_FORGE_VERSION_LIST)
    set(doc ${TARNAVEL_FORGE_VERSION_LIST})
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${doc})
  file(READ ${doc} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/forge_version_list_data.cpp)
  file(CONFIGURE OUTPUT ${out} CONTENT "#include \"corvane/loader/forge_version_list_data.hpp\"
namespace corvane::loader {
namespace {
constexpr char kBytes[] = {${bytes}'\\0'};
}
std::string_view embedded_forge_version_list() { return {kBytes, sizeof(kBytes) - 1}; }
}  // namespace corvane::loader
" @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()
