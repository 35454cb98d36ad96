// One more feature row, as a new per-step vector field is added: the format's
// test build (CMakeLists.txt here) compiles the reader, the writer, the mutator and
// the binary doc with it.
#pragma once
#define LUMENFALL_MORE_NODE_FEATURES(X)                                                                           \
  X(kTodaysFeatureCount, TestPush, testPush, Vector3D, kTodaysNewestVersion + 10, Step, "test push", "test_push", \
    Acceleration, Within(-100.0f, 100.0f), "a push added to the velocity every frame")
