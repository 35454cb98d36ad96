# The effect compiler (JSON source -> binary effect) and the generator of the
# sample effects' textures, both built natively and run by the cross build.
find_package(nlohmann_json 3 REQUIRED)
add_executable(effect_compiler ${LUMENFALL_ROOT}/tools/effect_compiler/effect_compiler.cpp)
target_link_libraries(effect_compiler PRIVATE effekseer_core nlohmann_json::nlohmann_json)
target_include_directories(effect_compiler PRIVATE ${LUMENFALL_ROOT}/platform/effekseer)

add_executable(effect_texture_gen ${LUMENFALL_ROOT}/tools/effect_compiler/effect_texture_gen.cpp)
target_include_directories(effect_texture_gen SYSTEM PRIVATE /usr/include/stb)
target_link_libraries(effect_texture_gen PRIVATE m)
