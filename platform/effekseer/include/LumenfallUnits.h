// The size of the effect runtime's unit on screen: Lumenfall's camera shows one
// unit of effect space as this many pixels (src/engine/camera.h), and the effect
// compiler's unit labels, its schema and the editor's pixel figures say the same.
#pragma once

namespace lumenfall {

constexpr float kPixelsPerUnit = 20.0f;

}  // namespace lumenfall
