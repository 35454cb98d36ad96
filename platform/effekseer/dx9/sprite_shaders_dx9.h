// The shaders of the instanced sprites: one record a sprite (SpriteRecord), the
// quad's corners from a shared stream. Written as Direct3D 9 shader tokens, which
// every vs_3_0 / ps_3_0 device takes as they are (no compiler at run time).
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <vector>

namespace EffekseerRendererDX9 {

// One sprite as the vertex shader reads it: its centre and colour, the half axes
// of its square in effect space (corner = centre -+ x axis +- y axis, as the quads'
// vertices are made on the processor) and its cell of the sheet.
struct SpriteRecord {
  float x, y, z;
  D3DCOLOR color;
  float ax[3];
  float ay[3];
  std::int16_t column, row;  // the cell's column and row (0, 0 without a sheet)
  std::uint32_t unused;
};
static_assert(sizeof(SpriteRecord) == 48, "the record is three 16-byte stores, two to a quad's four vertices");

// One corner of the shared quad: its sign along each half axis and the weights
// of the cell's edges (1 - u, u, 1 - v, v), each 0 or 1.
struct SpriteCorner {
  float along[2];
  float weights[4];
};
static_assert(sizeof(SpriteCorner) == 24, "two floats, then four");

// Vertex shader constants: camera x projection as rows in c0-c3, then the cell
// edges of column or row i in c[kCellEdges + i] = (u0, u1, v0, v1).
constexpr int kCellEdges = 4;
constexpr int kCellEdgeEntries = 64;
constexpr int kSpriteConstants = kCellEdges + kCellEdgeEntries;

// The stream layout the shaders read: stream 0 the corners, stream 1 the records.
extern const D3DVERTEXELEMENT9 kSpriteElements[];
// The vertex shader, and the pixel shaders of a textured and an untextured sprite.
std::vector<DWORD> SpriteVertexShader();
std::vector<DWORD> TexturedSpritePixelShader();
std::vector<DWORD> PlainSpritePixelShader();

}  // namespace EffekseerRendererDX9
