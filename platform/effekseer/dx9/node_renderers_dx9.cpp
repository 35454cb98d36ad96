// The five node renderers. Each turns the batches of instances the manager hands
// it into quads for the renderer's batcher (models draw their own triangles),
// reading the batch's arrays straight into the vertices.
//
// Sizes: a sprite is a unit square, a ring has outer radius 0.5, a strip is
// stripWidth wide, each scaled by the instance transform.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dx9/renderer_dx9.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace EffekseerRendererDX9 {

namespace {

using Effekseer::Matrix44;
using Effekseer::NodeInstanceBatch;
using Effekseer::NodeRenderParameter;
using Effekseer::Vector3D;

constexpr int32_t kMinRingSegments = 3;
constexpr int32_t kMaxRingSegments = 1024;

inline float Length(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

inline void Put(Vertex& v, float x, float y, float z, D3DCOLOR color, float u, float t) {
  v.x = x;
  v.y = y;
  v.z = z;
  v.color = color;
  v.u = u;
  v.v = t;
}

// A batch's colour k (bytes R, G, B, A) as Direct3D's ARGB.
inline D3DCOLOR ColorAt(const NodeInstanceBatch& batch, int32_t k) {
  std::uint32_t rgba;
  std::memcpy(&rgba, &batch.colors[k], sizeof rgba);
  return (rgba & 0xFF00FF00u) | ((rgba & 0xFFu) << 16) | ((rgba >> 16) & 0xFFu);
}

BatchState StateFor(const NodeRenderParameter& parameter) {
  BatchState state;
  auto* texture = dynamic_cast<TextureDX9*>(parameter.texture);
  state.texture = texture ? texture->GetInterface() : nullptr;
  state.blend = parameter.blend;
  return state;
}

// Common part: holds the renderer alive while the node renderer lives.
template <class Base>
class NodeRendererDX9 : public Base {
 public:
  explicit NodeRendererDX9(RendererImpl* renderer) : renderer_(renderer) { renderer_->AddRef(); }

 protected:
  ~NodeRendererDX9() override { renderer_->Release(); }
  RendererImpl* renderer_;
  BatchState state_;
};

// A flipbook's cells: cell f is column f % columns, row f / columns, counted from
// the top left; its texture coordinates (u0, v0, u1, v1) run between the edges of
// that column and row. Made for a sheet when its size changes, read per sprite.
class Cells {
 public:
  Cells()
      : table_(4 * Effekseer::kMaxSheetSide * Effekseer::kMaxSheetSide),
        words_(Effekseer::kMaxSheetSide * Effekseer::kMaxSheetSide) {}
  // False for a sheet of one cell (the whole texture).
  bool Set(int32_t columnCount, int32_t rowCount) {
    const int32_t columns = std::clamp<int32_t>(columnCount, 1, Effekseer::kMaxSheetSide);
    const int32_t rows = std::clamp<int32_t>(rowCount, 1, Effekseer::kMaxSheetSide);
    if (columns != columns_ || rows != rows_) {
      columns_ = columns;
      rows_ = rows;
      for (int32_t f = 0; f < columns * rows; ++f) {
        const int32_t row = f / columns, column = f % columns;
        float* c = &table_[4 * static_cast<std::size_t>(f)];
        c[0] = static_cast<float>(column) / static_cast<float>(columns);
        c[1] = static_cast<float>(row) / static_cast<float>(rows);
        c[2] = static_cast<float>(column + 1) / static_cast<float>(columns);
        c[3] = static_cast<float>(row + 1) / static_cast<float>(rows);
        words_[static_cast<std::size_t>(f)] = static_cast<std::uint32_t>(column) | static_cast<std::uint32_t>(row)
                                                                                       << 16;
      }
    }
    return columns * rows > 1;
  }
  // The frame's cell; a frame past the last shows the last.
  const float* Of(int32_t frame) const { return &table_[4 * static_cast<std::size_t>(Cell(frame))]; }
  // The same cell as a sprite record holds it: column, then row, 16 bits each.
  std::uint32_t WordOf(int32_t frame) const { return words_[static_cast<std::size_t>(Cell(frame))]; }
  int32_t Columns() const { return columns_; }
  int32_t Rows() const { return rows_; }

 private:
  int32_t Cell(int32_t frame) const {
    const int32_t last = columns_ * rows_ - 1;
    return frame < last ? frame : last;
  }
  std::vector<float> table_;
  std::vector<std::uint32_t> words_;
  int32_t columns_ = 0, rows_ = 0;
};
constexpr float kWholeTexture[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// The camera's right and up in effect space, whether it shows effect space's
// x-y plane mirrored (-1: its right and up turn the other way from x to y) or not
// (1), and the renderer's shift of every position.
struct Camera {
  explicit Camera(const RendererImpl& renderer)
      : right(renderer.CameraRight()),
        up(renderer.CameraUp()),
        shift(renderer.Shift()),
        mirror(right.X * up.Y - right.Y * up.X < 0.0f ? -1.0f : 1.0f) {}
  Vector3D right, up, shift;
  float mirror;
};

// Camera-facing unit squares. The transform's x and y axes, laid in the
// camera's plane, give size and in-plane rotation without any trigonometry:
// the x axis of a scale-then-z-rotation transform is scale x (cos, sin).
//
// Where the renderer draws instanced sprites, each is one record of its centre,
// colour, half axes in effect space and cell; the corners are made from it on the
// device by the same operations the quads' vertices are made by here.
class SpriteRendererDX9 final : public NodeRendererDX9<Effekseer::SpriteRenderer> {
 public:
  using NodeRendererDX9::NodeRendererDX9;
  void BeginRendering(const NodeRenderParameter& parameter, int32_t count) override {
    state_ = StateFor(parameter);
    flipbook_ = cells_.Set(parameter.flipbookColumns, parameter.flipbookRows);
    inSpace_ = parameter.xAxisInSpace;
    records_ = renderer_->RecordsFor(count);
    sheetState_ = state_;
    sheetState_.columns = static_cast<std::int16_t>(cells_.Columns());
    sheetState_.rows = static_cast<std::int16_t>(cells_.Rows());
    renderer_->ExpectQuads(records_ && count > 0 ? (count + 1) / 2 : count);
  }
  void EndRendering(const NodeRenderParameter&) override {}

  void Rendering(const NodeRenderParameter&, const NodeInstanceBatch& batch) override {
    const Camera view(*renderer_);
    if (records_) {
      Records(batch, view);
      return;
    }
    for (int32_t done = 0; done < batch.count;) {
      // What the buffer still takes, so that a flush comes only with a full buffer.
      const int32_t room = renderer_->QuadRoom();
      const int32_t chunk = std::min(batch.count - done, room > 0 ? room : renderer_->QuadsPerCall());
      Vertex* v = renderer_->AddQuads(state_, chunk);
      if (!v) return;
      int32_t k = done;
      const int32_t end = done + chunk;
#if defined(__SSE2__)
      // The buffer is written, never read: stores that go past the cache where
      // it lies on 16 bytes.
      const bool stream = (reinterpret_cast<std::uintptr_t>(v) & 15) == 0;
#endif
      if (flipbook_ && batch.frames) {
#if defined(__SSE2__)
        for (; k + 4 <= end; k += 4, v += 16) {
          const float* cell[4];
          for (int32_t j = 0; j < 4; ++j) cell[j] = cells_.Of(batch.frames[k + j]);
          if (!(stream ? FourQuads<true, true>(batch, k, view, v, cell, inSpace_)
                       : FourQuads<true, false>(batch, k, view, v, cell, inSpace_)))
            for (int32_t j = 0; j < 4; ++j) One(batch, k + j, view, v + 4 * j, cell[j], inSpace_);
        }
#endif
        for (; k < end; ++k, v += 4) One(batch, k, view, v, cells_.Of(batch.frames[k]), inSpace_);
      } else {
#if defined(__SSE2__)
        for (; k + 4 <= end; k += 4, v += 16)
          if (!(stream ? FourQuads<false, true>(batch, k, view, v, nullptr, inSpace_)
                       : FourQuads<false, false>(batch, k, view, v, nullptr, inSpace_)))
            for (int32_t j = 0; j < 4; ++j) One(batch, k + j, view, v + 4 * j, kWholeTexture, inSpace_);
#endif
        for (; k < end; ++k, v += 4) One(batch, k, view, v, kWholeTexture, inSpace_);
      }
      done += chunk;
    }
  }

 private:
  // Sprite k's square: its centre and its half axes X and Y in effect space (the
  // corners are centre -+ X +- Y); flat: it lies in the camera's plane, which is
  // effect space's x-y plane (X and Y have no z).
  struct Square {
    float cx, cy, cz;
    float X[3], Y[3];
    bool flat;
  };
  // inSpace: the x axis is a direction in effect space.
  static void SquareOf(const NodeInstanceBatch& batch, int32_t k, const Camera& view, bool inSpace, Square& s) {
    const Vector3D &r = view.right, &u = view.up;
    const auto& m = batch.rows;
    s.cx = m[3][0][k] + view.shift.X;
    s.cy = m[3][1][k] + view.shift.Y;
    s.cz = m[3][2][k] + view.shift.Z;
    s.flat = inSpace && m[0][2][k] == 0.0f && m[1][2][k] == 0.0f && r.Z == 0.0f && u.Z == 0.0f;
    if (s.flat) {
      // An aligned square in the camera's plane: its half axes are the
      // transform's own, the y axis turned back where the camera's mirror has
      // turned it (no way there and back through the camera's axes).
      s.X[0] = 0.5f * m[0][0][k];
      s.X[1] = 0.5f * m[0][1][k];
      s.Y[0] = 0.5f * m[1][0][k];
      s.Y[1] = 0.5f * m[1][1][k];
      if ((m[0][0][k] * m[1][1][k] - m[0][1][k] * m[1][0][k]) * view.mirror < 0.0f) {
        s.Y[0] = -s.Y[0];
        s.Y[1] = -s.Y[1];
      }
      s.X[2] = s.Y[2] = 0.0f;
      return;
    }
    // Half axes of the square in the camera's (right, up) plane.
    float ax, ay, bx, by;
    if (inSpace) {
      AxesInSpace(m[0][0][k], m[0][1][k], m[0][2][k], m[1][0][k], m[1][1][k], m[1][2][k], r, u, ax, ay, bx, by);
    } else if (m[0][2][k] == 0.0f && m[1][2][k] == 0.0f) {
      // Scale and z rotation only (the usual case): the rows are the axes.
      ax = 0.5f * m[0][0][k];
      ay = 0.5f * m[0][1][k];
      bx = 0.5f * m[1][0][k];
      by = 0.5f * m[1][1][k];
    } else {
      TiltedAxes(m[0][0][k], m[0][1][k], m[0][2][k], m[1][0][k], m[1][1][k], m[1][2][k], ax, ay, bx, by);
    }
    // The same half axes in effect space.
    s.X[0] = ax * r.X + ay * u.X;
    s.X[1] = ax * r.Y + ay * u.Y;
    s.X[2] = ax * r.Z + ay * u.Z;
    s.Y[0] = bx * r.X + by * u.X;
    s.Y[1] = bx * r.Y + by * u.Y;
    s.Y[2] = bx * r.Z + by * u.Z;
  }

  // Sprite k of the batch into four vertices, showing the texture's part
  // cell = (u0, v0, u1, v1).
  static void One(const NodeInstanceBatch& batch, int32_t k, const Camera& view, Vertex* v, const float cell[4],
                  bool inSpace) {
    Square s;
    SquareOf(batch, k, view, inSpace, s);
    const D3DCOLOR color = ColorAt(batch, k);
    const float *X = s.X, *Y = s.Y;
    if (s.flat) {  // at the centre's own depth
      Put(v[0], s.cx - X[0] + Y[0], s.cy - X[1] + Y[1], s.cz, color, cell[0], cell[1]);
      Put(v[1], s.cx + X[0] + Y[0], s.cy + X[1] + Y[1], s.cz, color, cell[2], cell[1]);
      Put(v[2], s.cx - X[0] - Y[0], s.cy - X[1] - Y[1], s.cz, color, cell[0], cell[3]);
      Put(v[3], s.cx + X[0] - Y[0], s.cy + X[1] - Y[1], s.cz, color, cell[2], cell[3]);
      return;
    }
    Put(v[0], s.cx - X[0] + Y[0], s.cy - X[1] + Y[1], s.cz - X[2] + Y[2], color, cell[0], cell[1]);
    Put(v[1], s.cx + X[0] + Y[0], s.cy + X[1] + Y[1], s.cz + X[2] + Y[2], color, cell[2], cell[1]);
    Put(v[2], s.cx - X[0] - Y[0], s.cy - X[1] - Y[1], s.cz - X[2] - Y[2], color, cell[0], cell[3]);
    Put(v[3], s.cx + X[0] - Y[0], s.cy + X[1] - Y[1], s.cz + X[2] - Y[2], color, cell[2], cell[3]);
  }

  // Sprite k of the batch into its record, showing the cell of `word`.
  static void OneRecord(const NodeInstanceBatch& batch, int32_t k, const Camera& view, SpriteRecord* out,
                        std::uint32_t word, bool inSpace) {
    Square s;
    SquareOf(batch, k, view, inSpace, s);
    SpriteRecord r;
    r.x = s.cx;
    r.y = s.cy;
    r.z = s.cz;
    r.color = ColorAt(batch, k);
    for (int c = 0; c < 3; ++c) {
      r.ax[c] = s.X[c];
      r.ay[c] = s.Y[c];
    }
    r.column = static_cast<std::int16_t>(word & 0xFFFFu);
    r.row = static_cast<std::int16_t>(word >> 16);
    r.unused = 0;
    std::memcpy(static_cast<void*>(out), &r, sizeof r);
  }

  void Records(const NodeInstanceBatch& batch, const Camera& view) {
    // Without frames the whole texture: the sheet of one cell.
    const bool cells = flipbook_ && batch.frames;
    const BatchState& state = cells ? sheetState_ : state_;
    for (int32_t done = 0; done < batch.count;) {
      const int32_t room = renderer_->SpriteRoom();
      const int32_t chunk = std::min(batch.count - done, room > 0 ? room : 2 * renderer_->QuadsPerCall());
      SpriteRecord* out = renderer_->AddSprites(state, chunk);
      if (!out) return;
      int32_t k = done;
      const int32_t end = done + chunk;
#if defined(__SSE2__)
      const bool stream = (reinterpret_cast<std::uintptr_t>(out) & 15) == 0;
      for (; k + 4 <= end; k += 4, out += 4) {
        std::uint32_t words[4] = {};
        if (cells)
          for (int32_t j = 0; j < 4; ++j) words[j] = cells_.WordOf(batch.frames[k + j]);
        if (!(stream ? FourRecords<true>(batch, k, view, out, words, inSpace_)
                     : FourRecords<false>(batch, k, view, out, words, inSpace_)))
          for (int32_t j = 0; j < 4; ++j) OneRecord(batch, k + j, view, out + j, words[j], inSpace_);
      }
#endif
      for (; k < end; ++k, ++out) OneRecord(batch, k, view, out, cells ? cells_.WordOf(batch.frames[k]) : 0, inSpace_);
      done += chunk;
    }
  }

#if defined(__SSE2__)
  // Sprites k to k+3 as SquareOf makes them, operation for operation, when none
  // is turned out of the plane; false otherwise. Per coordinate across the four:
  // the half axes X and Y in effect space and the centre T, with the colour
  // (ARGB) as the bits of T[3].
  static bool FourSquares(const NodeInstanceBatch& batch, int32_t k, const Camera& view, bool inSpace, __m128 X[3],
                          __m128 Y[3], __m128 T[4]) {
    const Vector3D &r = view.right, &u = view.up;
    const float shift[3] = {view.shift.X, view.shift.Y, view.shift.Z};
    const auto& m = batch.rows;
    const __m128 zero = _mm_setzero_ps();
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 flat =
        _mm_and_ps(_mm_cmpeq_ps(_mm_loadu_ps(m[0][2] + k), zero), _mm_cmpeq_ps(_mm_loadu_ps(m[1][2] + k), zero));
    if (_mm_movemask_ps(flat) != 0xF || (inSpace && (r.Z != 0.0f || u.Z != 0.0f))) return false;
    if (inSpace) {
      // SquareOf's aligned square in the camera's plane, four at a time; the others one at a time.
      const __m128 x0 = _mm_loadu_ps(m[0][0] + k), x1 = _mm_loadu_ps(m[0][1] + k);
      const __m128 y0 = _mm_loadu_ps(m[1][0] + k), y1 = _mm_loadu_ps(m[1][1] + k);
      const __m128 turned = _mm_and_ps(
          _mm_cmplt_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(x0, y1), _mm_mul_ps(x1, y0)), _mm_set1_ps(view.mirror)), zero),
          _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u))));
      X[0] = _mm_mul_ps(half, x0);
      X[1] = _mm_mul_ps(half, x1);
      Y[0] = _mm_xor_ps(_mm_mul_ps(half, y0), turned);
      Y[1] = _mm_xor_ps(_mm_mul_ps(half, y1), turned);
      X[2] = Y[2] = zero;
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) T[c] = _mm_add_ps(_mm_loadu_ps(m[3][c] + k), _mm_set1_ps(shift[c]));
    } else {
      const __m128 ax = _mm_mul_ps(half, _mm_loadu_ps(m[0][0] + k));
      const __m128 ay = _mm_mul_ps(half, _mm_loadu_ps(m[0][1] + k));
      const __m128 bx = _mm_mul_ps(half, _mm_loadu_ps(m[1][0] + k));
      const __m128 by = _mm_mul_ps(half, _mm_loadu_ps(m[1][1] + k));
      const float right[3] = {r.X, r.Y, r.Z}, up[3] = {u.X, u.Y, u.Z};
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) {
        const __m128 rc = _mm_set1_ps(right[c]), uc = _mm_set1_ps(up[c]);
        X[c] = _mm_add_ps(_mm_mul_ps(ax, rc), _mm_mul_ps(ay, uc));
        Y[c] = _mm_add_ps(_mm_mul_ps(bx, rc), _mm_mul_ps(by, uc));
        T[c] = _mm_add_ps(_mm_loadu_ps(m[3][c] + k), _mm_set1_ps(shift[c]));
      }
    }
    // RGBA bytes to ARGB, kept as bits beside the centre.
    const __m128i rgba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(batch.colors + k));
    const __m128i low = _mm_set1_epi32(0xFF);
    T[3] = _mm_castsi128_ps(_mm_or_si128(
        _mm_and_si128(rgba, _mm_set1_epi32(static_cast<int>(0xFF00FF00u))),
        _mm_or_si128(_mm_slli_epi32(_mm_and_si128(rgba, low), 16), _mm_and_si128(_mm_srli_epi32(rgba, 16), low))));
    return true;
  }

  // Sprites k to k+3 into vertices as One makes them, when FourSquares can make
  // them. kCells: sprite j shows cell[j], else the whole texture. kStream: v lies
  // on 16 bytes and is written with non-temporal stores.
  template <bool kCells, bool kStream>
  static bool FourQuads(const NodeInstanceBatch& batch, int32_t k, const Camera& view, Vertex* v,
                        const float* const* cell, bool inSpace) {
    __m128 X[4], Y[4], T[4];
    if (!FourSquares(batch, k, view, inSpace, X, Y, T)) return false;
    X[3] = Y[3] = _mm_setzero_ps();
    // Each sprite's (x, y, z, colour) of its centre and (x, y, z, 0) of its half axes.
    _MM_TRANSPOSE4_PS(X[0], X[1], X[2], X[3]);
    _MM_TRANSPOSE4_PS(Y[0], Y[1], Y[2], Y[3]);
    _MM_TRANSPOSE4_PS(T[0], T[1], T[2], T[3]);
    // Corners t - X + Y, t + X + Y, t - X - Y, t + X - Y, with the colour's bits
    // put back (arithmetic must not touch them); a sprite's four vertices are six
    // 16-byte pieces with the texture coordinates (u, v): xyzc0, uv0 xy1, zc1 uv1,
    // xyzc2, uv2 xy3, zc3 uv3.
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    __m128 uv01 = _mm_setr_ps(0, 0, 1, 0), uv23 = _mm_setr_ps(0, 1, 1, 1);  // (u0 v0 u1 v1), (u2 v2 u3 v3)
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      if (kCells) {  // (u0 v0 u1 v1) to (u0 v0 u1 v0) and (u0 v1 u1 v1)
        const __m128 c = _mm_loadu_ps(cell[j]);
        uv01 = _mm_shuffle_ps(c, c, _MM_SHUFFLE(1, 2, 1, 0));
        uv23 = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 2, 3, 0));
      }
      const __m128 color = _mm_andnot_ps(xyz, T[j]);
      const __m128 minus = _mm_sub_ps(T[j], X[j]), plus = _mm_add_ps(T[j], X[j]);
      auto corner = [&](__m128 position) { return _mm_or_ps(_mm_and_ps(position, xyz), color); };
      const __m128 c0 = corner(_mm_add_ps(minus, Y[j])), c1 = corner(_mm_add_ps(plus, Y[j]));
      const __m128 c2 = corner(_mm_sub_ps(minus, Y[j])), c3 = corner(_mm_sub_ps(plus, Y[j]));
      float* out = &v[4 * j].x;
      auto store = [out](int at, __m128 x) {
        if (kStream)
          _mm_stream_ps(out + at, x);
        else
          _mm_storeu_ps(out + at, x);
      };
      store(0, c0);
      store(4, _mm_movelh_ps(uv01, c1));
      store(8, _mm_shuffle_ps(c1, uv01, _MM_SHUFFLE(3, 2, 3, 2)));
      store(12, c2);
      store(16, _mm_movelh_ps(uv23, c3));
      store(20, _mm_shuffle_ps(c3, uv23, _MM_SHUFFLE(3, 2, 3, 2)));
    }
    return true;
  }

  // Sprites k to k+3 into records as OneRecord makes them, when FourSquares can
  // make them; sprite j shows the cell of words[j]. kStream: as FourQuads.
  template <bool kStream>
  static bool FourRecords(const NodeInstanceBatch& batch, int32_t k, const Camera& view, SpriteRecord* out,
                          const std::uint32_t words[4], bool inSpace) {
    __m128 X[3], Y[3], T[4];
    if (!FourSquares(batch, k, view, inSpace, X, Y, T)) return false;
    // A record is three 16-byte pieces: (centre, colour), (X, Y's x), (Y's y and z,
    // cell, 0); each made for the four by a transpose.
    __m128 B[4] = {X[0], X[1], X[2], Y[0]};
    // The cells from registers: four 4-byte stores read back as one 16-byte load
    // would wait for the stores to reach the cache.
    const __m128i cells = _mm_setr_epi32(static_cast<int>(words[0]), static_cast<int>(words[1]),
                                         static_cast<int>(words[2]), static_cast<int>(words[3]));
    __m128 C[4] = {Y[1], Y[2], _mm_castsi128_ps(cells), _mm_setzero_ps()};
    _MM_TRANSPOSE4_PS(T[0], T[1], T[2], T[3]);
    _MM_TRANSPOSE4_PS(B[0], B[1], B[2], B[3]);
    _MM_TRANSPOSE4_PS(C[0], C[1], C[2], C[3]);
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      float* at = &out[j].x;
      if (kStream) {
        _mm_stream_ps(at, T[j]);
        _mm_stream_ps(at + 4, B[j]);
        _mm_stream_ps(at + 8, C[j]);
      } else {
        _mm_storeu_ps(at, T[j]);
        _mm_storeu_ps(at + 4, B[j]);
        _mm_storeu_ps(at + 8, C[j]);
      }
    }
    return true;
  }
#endif

  Cells cells_;
  bool flipbook_ = false;
  bool inSpace_ = false;
  bool records_ = false;   // this drawing's sprites are records
  BatchState sheetState_;  // state_ with the sheet's cells

  // An x axis seen end-on (less than this squared length in the camera's plane)
  // is drawn as the camera's right.
  static constexpr float kSeenMin = 1e-12f;

  // Aligned sprites: the x axis is a heading in effect space, so the square's x
  // axis lies along that heading as the camera shows it (the camera's right is
  // effect space's -x: read as a turn in the camera's plane, the heading would be
  // mirrored), and its y axis on the counter-clockwise side of it on screen, so the
  // texture is not mirrored either. A square in the camera's plane when that is
  // effect space's x-y plane is One's own case; turned out of it (here): full
  // lengths, the y axis a quarter turn from the x axis.
  static void AxesInSpace(float m00, float m01, float m02, float m10, float m11, float m12, const Vector3D& r,
                          const Vector3D& u, float& ax, float& ay, float& bx, float& by) {
    const float pr = m00 * r.X + m01 * r.Y + m02 * r.Z, pu = m00 * u.X + m01 * u.Y + m02 * u.Z;
    const float seen = pr * pr + pu * pu;
    float dx = 1.0f, dy = 0.0f;
    if (seen > kSeenMin) {
      const float inverse = 1.0f / std::sqrt(std::max(seen, kSeenMin));
      dx = pr * inverse;
      dy = pu * inverse;
    }
    const float sx = 0.5f * Length(m00, m01, m02), sy = 0.5f * Length(m10, m11, m12);
    ax = dx * sx;
    ay = dy * sx;
    bx = 0.0f - dy * sy;
    by = dx * sy;
  }

  // Turned out of the plane: keep the full lengths and the in-plane direction of
  // the x axis, so the sprite still faces the camera undistorted.
  static void TiltedAxes(float m00, float m01, float m02, float m10, float m11, float m12, float& ax, float& ay,
                         float& bx, float& by) {
    const float sx = Length(m00, m01, m02) * 0.5f;
    const float sy = Length(m10, m11, m12) * 0.5f;
    float dx = 1.0f, dy = 0.0f;
    const float planar = m00 * m00 + m01 * m01;
    if (planar > 1e-12f) {
      const float inv = 1.0f / std::sqrt(planar);
      dx = m00 * inv;
      dy = m01 * inv;
    }
    ax = dx * sx;
    ay = dy * sx;
    bx = -dy * sy;
    by = dx * sy;
  }
};

// Annulus in the transform's xy plane: one quad per segment, u around, v from
// the outer edge (0) to the inner edge (1).
class RingRendererDX9 final : public NodeRendererDX9<Effekseer::RingRenderer> {
 public:
  using NodeRendererDX9::NodeRendererDX9;
  void BeginRendering(const NodeRenderParameter& parameter, int32_t count) override {
    state_ = StateFor(parameter);
    segments_ = std::clamp(parameter.ringSegments, kMinRingSegments, kMaxRingSegments);
    inner_ = 0.5f * std::clamp(parameter.ringInnerRatio, 0.0f, 1.0f);
    circle_ = &renderer_->UnitCircle(segments_);
    if (count > 0 && count <= renderer_->GetSquareMaxCount() / segments_) renderer_->ExpectQuads(count * segments_);
  }
  void EndRendering(const NodeRenderParameter&) override {}

  void Rendering(const NodeRenderParameter&, const NodeInstanceBatch& batch) override {
    if (!renderer_->IsRendering()) return;
    for (int32_t k = 0; k < batch.count; ++k)
      if (!Ring(batch.Instance(k).transform.Values, ColorAt(batch, k))) return;
  }

 private:
  bool Ring(const float (&m)[4][4], D3DCOLOR color) {
    const float* cs = circle_->data();
    const float du = 1.0f / static_cast<float>(segments_);
    const Vector3D& shift = renderer_->Shift();
    const float cx = m[3][0] + shift.X, cy = m[3][1] + shift.Y, cz = m[3][2] + shift.Z;
    int32_t done = 0;
    while (done < segments_) {
      const int32_t chunk = std::min(segments_ - done, renderer_->QuadsPerCall());
      Vertex* v = renderer_->AddQuads(state_, chunk);
      if (!v) return false;
      for (int32_t i = done; i < done + chunk; ++i, v += 4) {
        for (int k = 0; k < 2; ++k) {
          const float c = cs[(i + k) * 2], s = cs[(i + k) * 2 + 1];
          const float dx = c * m[0][0] + s * m[1][0];
          const float dy = c * m[0][1] + s * m[1][1];
          const float dz = c * m[0][2] + s * m[1][2];
          const float u = static_cast<float>(i + k) * du;
          Put(v[k], cx + 0.5f * dx, cy + 0.5f * dy, cz + 0.5f * dz, color, u, 0);
          Put(v[2 + k], cx + inner_ * dx, cy + inner_ * dy, cz + inner_ * dz, color, u, 1);
        }
      }
      done += chunk;
    }
    return true;
  }

  int32_t segments_ = 32;
  float inner_ = 0.25f;
  const std::vector<float>* circle_ = nullptr;
};

// A strip through the instances of one Begin/End, in order: n points make n - 1
// quads; u runs along the strip from 0 to 1, v across it.
struct StripPoint {
  float x, y, z;
  float sx, sy, sz;  // half the width, along the edge direction
  float width;
  D3DCOLOR color;
};

template <class Base>
class StripRendererDX9 : public NodeRendererDX9<Base> {
 public:
  using NodeRendererDX9<Base>::NodeRendererDX9;
  void BeginRendering(const NodeRenderParameter& parameter, int32_t count) override {
    this->state_ = StateFor(parameter);
    width_ = parameter.stripWidth;
    points_.clear();
    if (count > 0 && static_cast<size_t>(count) > points_.capacity()) points_.reserve(count);
  }
  void Rendering(const NodeRenderParameter&, const NodeInstanceBatch& batch) override {
    if (!this->renderer_->IsRendering()) return;
    const auto& m = batch.rows;
    // Ribbons keep the instance's own x axis as the edge direction.
    const float half = 0.5f * width_;
    const Vector3D& shift = this->renderer_->Shift();
    for (int32_t k = 0; k < batch.count; ++k) {
      StripPoint p;
      p.x = m[3][0][k] + shift.X;
      p.y = m[3][1][k] + shift.Y;
      p.z = m[3][2][k] + shift.Z;
      p.sx = m[0][0][k] * half;
      p.sy = m[0][1][k] * half;
      p.sz = m[0][2][k] * half;
      p.width = Length(m[0][0][k], m[0][1][k], m[0][2][k]) * width_;
      p.color = ColorAt(batch, k);
      points_.push_back(p);
    }
  }
  void EndRendering(const NodeRenderParameter&) override {
    const int32_t n = static_cast<int32_t>(points_.size());
    if (n < 2 || !this->renderer_->IsRendering()) {
      points_.clear();
      return;
    }
    FaceEdges();
    this->renderer_->ExpectQuads(n - 1);
    const float du = 1.0f / static_cast<float>(n - 1);
    int32_t done = 0;
    while (done < n - 1) {
      const int32_t chunk = std::min(n - 1 - done, this->renderer_->QuadsPerCall());
      Vertex* v = this->renderer_->AddQuads(this->state_, chunk);
      if (!v) break;
      for (int32_t i = done; i < done + chunk; ++i, v += 4) {
        for (int k = 0; k < 2; ++k) {
          const StripPoint& p = points_[i + k];
          const float u = static_cast<float>(i + k) * du;
          Put(v[k], p.x + p.sx, p.y + p.sy, p.z + p.sz, p.color, u, 0);
          Put(v[2 + k], p.x - p.sx, p.y - p.sy, p.z - p.sz, p.color, u, 1);
        }
      }
      done += chunk;
    }
    points_.clear();
  }

 protected:
  // Tracks turn each edge to face the camera; ribbons keep it.
  virtual void FaceEdges() {}
  std::vector<StripPoint> points_;
  float width_ = 1.0f;
};

using RibbonRendererDX9 = StripRendererDX9<Effekseer::RibbonRenderer>;

// Camera-facing strip: each edge is perpendicular to the strip's direction there
// and to the view direction.
class TrackRendererDX9 final : public StripRendererDX9<Effekseer::TrackRenderer> {
 public:
  using StripRendererDX9::StripRendererDX9;

 protected:
  void FaceEdges() override {
    const Vector3D& back = renderer_->CameraBack();
    const Vector3D& up = renderer_->CameraUp();
    const size_t n = points_.size();
    for (size_t i = 0; i < n; ++i) {
      const StripPoint& a = points_[i > 0 ? i - 1 : 0];
      const StripPoint& b = points_[i + 1 < n ? i + 1 : n - 1];
      const float tx = b.x - a.x, ty = b.y - a.y, tz = b.z - a.z;
      // side = tangent x back
      float sx = ty * back.Z - tz * back.Y;
      float sy = tz * back.X - tx * back.Z;
      float sz = tx * back.Y - ty * back.X;
      float length = Length(sx, sy, sz);
      if (!(length > 1e-12f)) {  // along the view or not moving: stand upright
        sx = up.X;
        sy = up.Y;
        sz = up.Z;
        length = 1.0f;
      }
      const float k = 0.5f * points_[i].width / length;
      points_[i].sx = sx * k;
      points_[i].sy = sy * k;
      points_[i].sz = sz * k;
    }
  }
};

// Models: the model's triangles placed by the transform, coloured by the
// instance colour. Models from another loader than ours are not drawn.
class ModelRendererDX9 final : public NodeRendererDX9<Effekseer::ModelRenderer> {
 public:
  using NodeRendererDX9::NodeRendererDX9;
  void BeginRendering(const NodeRenderParameter& parameter, int32_t) override {
    state_ = StateFor(parameter);
    model_ = dynamic_cast<ModelDX9*>(parameter.model);
  }
  void Rendering(const NodeRenderParameter&, const NodeInstanceBatch& batch) override {
    if (!model_) return;
    for (int32_t k = 0; k < batch.count; ++k) {
      const Effekseer::NodeInstance instance = batch.Instance(k);
      renderer_->DrawModel(*model_, state_, instance.transform, instance.color);
    }
  }
  void EndRendering(const NodeRenderParameter&) override { model_ = nullptr; }

 private:
  ModelDX9* model_ = nullptr;
};

}  // namespace

Effekseer::SpriteRendererRef RendererImpl::CreateSpriteRenderer() {
  return Effekseer::SpriteRendererRef(new SpriteRendererDX9(this));
}
Effekseer::RibbonRendererRef RendererImpl::CreateRibbonRenderer() {
  return Effekseer::RibbonRendererRef(new RibbonRendererDX9(this));
}
Effekseer::RingRendererRef RendererImpl::CreateRingRenderer() {
  return Effekseer::RingRendererRef(new RingRendererDX9(this));
}
Effekseer::TrackRendererRef RendererImpl::CreateTrackRenderer() {
  return Effekseer::TrackRendererRef(new TrackRendererDX9(this));
}
Effekseer::ModelRendererRef RendererImpl::CreateModelRenderer() {
  return Effekseer::ModelRendererRef(new ModelRendererDX9(this));
}

}  // namespace EffekseerRendererDX9
