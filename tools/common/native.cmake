# The tools' shared pieces, natively (see CMakeLists.txt beside this file).
add_library(tools_common STATIC ${LUMENFALL_ROOT}/tools/common/json_lines.cpp ${LUMENFALL_ROOT}/tools/common/json_reader.cpp
                                ${LUMENFALL_ROOT}/tools/common/safe_write.cpp
                                ${LUMENFALL_ROOT}/tools/common/suggest.cpp
                                ${LUMENFALL_ROOT}/tools/common/text_util.cpp)
target_include_directories(tools_common PUBLIC ${LUMENFALL_ROOT}/tools/common ${LUMENFALL_GENERATED})
