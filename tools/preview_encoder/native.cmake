# The animated preview's encoder (preview.webp), built natively: the player runs it
# under wine after a run (docs/player.md). libwebp's animation encoder and demuxer
# from Debian's libwebp-dev; the frames are PNGs read with stb_image (libstb-dev).
find_path(WEBP_INCLUDE_DIR webp/mux.h REQUIRED)
find_library(WEBP_LIBRARY webp REQUIRED)
find_library(WEBPMUX_LIBRARY webpmux REQUIRED)
find_library(WEBPDEMUX_LIBRARY webpdemux REQUIRED)
add_executable(preview_encoder ${LUMENFALL_ROOT}/tools/preview_encoder/preview_encoder.cpp)
target_include_directories(preview_encoder SYSTEM PRIVATE ${WEBP_INCLUDE_DIR} /usr/include/stb)
target_link_libraries(preview_encoder PRIVATE ${WEBPMUX_LIBRARY} ${WEBPDEMUX_LIBRARY} ${WEBP_LIBRARY} m)
