# The effect compiler (JSON source -> binary effect) and the generator of the
# sample effects' textures, both built natively and run by the cross build.
# CMakeLists.txt beside this file builds the same compiler as a Windows program.
find_package(nlohmann_json 3 REQUIRED)
add_library(effect_compile STATIC ${LUMENFALL_ROOT}/tools/effect_compiler/compile.cpp
                                  ${LUMENFALL_ROOT}/tools/effect_compiler/binary_reference.cpp
                                  ${LUMENFALL_ROOT}/tools/effect_compiler/source_format.cpp
                                  ${LUMENFALL_ROOT}/tools/effect_compiler/source_check.cpp
                                  ${LUMENFALL_ROOT}/tools/effect_compiler/screen_bounds.cpp)
target_link_libraries(effect_compile PUBLIC effekseer_core tools_common PRIVATE nlohmann_json::nlohmann_json)
target_include_directories(effect_compile PUBLIC ${LUMENFALL_ROOT}/tools/effect_compiler)

# CLI11 (header-only, Debian's libcli11-dev) reads the command line.
add_executable(effect_compiler ${LUMENFALL_ROOT}/tools/effect_compiler/main.cpp
                               ${LUMENFALL_ROOT}/tools/effect_compiler/file_access.cpp)
target_link_libraries(effect_compiler PRIVATE effect_compile)

add_executable(effect_texture_gen ${LUMENFALL_ROOT}/tools/effect_compiler/effect_texture_gen.cpp)
target_include_directories(effect_texture_gen SYSTEM PRIVATE /usr/include/stb)
target_link_libraries(effect_texture_gen PRIVATE m)

# The check that the compiler, its schema and docs/effect-format.md's field
# reference agree with the source format's statement (tests/schema), and the tool
# that rewrites that reference.
add_executable(format_agreement ${LUMENFALL_ROOT}/tests/schema/format_agreement.cpp)
target_link_libraries(format_agreement PRIVATE effect_compile nlohmann_json::nlohmann_json)
target_include_directories(format_agreement PRIVATE ${LUMENFALL_ROOT}/platform/effekseer)

# The check that docs/effect-binary.md's tables are the format statement's, and the
# tool that rewrites them.
add_executable(binary_doc ${LUMENFALL_ROOT}/tests/schema/binary_doc.cpp)
target_link_libraries(binary_doc PRIVATE effect_compile)
