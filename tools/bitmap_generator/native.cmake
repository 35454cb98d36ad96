# Native build: the generator of the object's bitmaps (run by res/CMakeLists.txt).
add_executable(bitmap_generator ${LUMENFALL_ROOT}/tools/bitmap_generator/bitmap_generator.cpp)
