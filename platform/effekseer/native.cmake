# Native build of the portable core (no Win32), for the effect compiler and for
# native tests and fuzzing of the reader.
file(GLOB effekseer_core_sources CONFIGURE_DEPENDS ${LUMENFALL_ROOT}/platform/effekseer/core/*.cpp)
if(effekseer_core_sources)
  add_library(effekseer_core STATIC ${effekseer_core_sources})
  target_include_directories(effekseer_core PUBLIC ${LUMENFALL_ROOT}/platform/effekseer/include
                                            PRIVATE ${LUMENFALL_ROOT}/platform/effekseer)
endif()
