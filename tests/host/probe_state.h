// What the probe extension saw, read by the tests through its export "ProbeState".
#pragma once

#include <cstdint>

struct ProbeRecord {
  int creates, destroys, handles, displays;
  // From the records at CreateRunObject.
  std::uint32_t windowId;
  std::int32_t maxSprites, layerNumber, frameWidth, frameHeight;
  float coefficientX, coefficientY;
  int driverKind;
  std::uint32_t deviceWord;  // D3DInfo word 3 after the query
  std::uint8_t garbage[12];  // the extension's RunData bytes as they arrived
  int messageBoxAnswer;
  // Parameters fetched by the actions.
  std::int32_t ints[8];
  wchar_t text[64];
  float real;
  // Device-loss callback.
  int lossCalls;
  std::uint32_t lossHostWord;
  std::uintptr_t lossUserValue;
  // Window chosen by the last display.
  std::uint32_t displayWindowId;
  char log[512];  // "C1 H1 A0.1 D1 X1 ": create, handle, action k.object, display, destroy
};

using ProbeStateRoutine = ProbeRecord* (*)();
