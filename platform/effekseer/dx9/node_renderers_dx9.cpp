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
  Cells() : table_(4 * Effekseer::kMaxSheetSide * Effekseer::kMaxSheetSide) {}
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
      }
    }
    return columns * rows > 1;
  }
  // The frame's cell; a frame past the last shows the last.
  const float* Of(int32_t frame) const {
    const int32_t last = columns_ * rows_ - 1;
    return &table_[4 * static_cast<std::size_t>(frame < last ? frame : last)];
  }

 private:
  std::vector<float> table_;
  int32_t columns_ = 0, rows_ = 0;
};
constexpr float kWholeTexture[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// The camera's right and up in effect space, and whether it shows effect space's
// x-y plane mirrored (-1: its right and up turn the other way from x to y) or not (1).
struct Camera {
  Camera(const Vector3D& r, const Vector3D& u) : right(r), up(u), mirror(r.X * u.Y - r.Y * u.X < 0.0f ? -1.0f : 1.0f) {}
  Vector3D right, up;
  float mirror;
};

// Camera-facing unit squares. The transform's x and y axes, laid in the
// camera's plane, give size and in-plane rotation without any trigonometry:
// the x axis of a scale-then-z-rotation transform is scale x (cos, sin).
class SpriteRendererDX9 final : public NodeRendererDX9<Effekseer::SpriteRenderer> {
 public:
  using NodeRendererDX9::NodeRendererDX9;
  void BeginRendering(const NodeRenderParameter& parameter, int32_t count) override {
    state_ = StateFor(parameter);
    flipbook_ = cells_.Set(parameter.flipbookColumns, parameter.flipbookRows);
    inSpace_ = parameter.xAxisInSpace;
    renderer_->ExpectQuads(count);
  }
  void EndRendering(const NodeRenderParameter&) override {}

  void Rendering(const NodeRenderParameter&, const NodeInstanceBatch& batch) override {
    const Camera view(renderer_->CameraRight(), renderer_->CameraUp());
    for (int32_t done = 0; done < batch.count;) {
      // What the buffer still takes, so that a flush comes only with a full buffer.
      const int32_t room = renderer_->QuadRoom();
      const int32_t chunk = std::min(batch.count - done, room > 0 ? room : renderer_->GetSquareMaxCount());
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
          if (!(stream ? FourInPlane<true, true>(batch, k, view, v, cell, inSpace_)
                       : FourInPlane<true, false>(batch, k, view, v, cell, inSpace_)))
            for (int32_t j = 0; j < 4; ++j) One(batch, k + j, view, v + 4 * j, cell[j], inSpace_);
        }
#endif
        for (; k < end; ++k, v += 4) One(batch, k, view, v, cells_.Of(batch.frames[k]), inSpace_);
      } else {
#if defined(__SSE2__)
        for (; k + 4 <= end; k += 4, v += 16)
          if (!(stream ? FourInPlane<false, true>(batch, k, view, v, nullptr, inSpace_)
                       : FourInPlane<false, false>(batch, k, view, v, nullptr, inSpace_)))
            for (int32_t j = 0; j < 4; ++j) One(batch, k + j, view, v + 4 * j, kWholeTexture, inSpace_);
#endif
        for (; k < end; ++k, v += 4) One(batch, k, view, v, kWholeTexture, inSpace_);
      }
      done += chunk;
    }
  }

 private:
  // Sprite k of the batch into four vertices, showing the texture's part
  // cell = (u0, v0, u1, v1). inSpace: the x axis is a direction in effect space.
  static void One(const NodeInstanceBatch& batch, int32_t k, const Camera& view, Vertex* v, const float cell[4],
                  bool inSpace) {
    const Vector3D &r = view.right, &u = view.up;
    const auto& m = batch.rows;
    const float cx = m[3][0][k], cy = m[3][1][k], cz = m[3][2][k];
    const D3DCOLOR color = ColorAt(batch, k);
    if (inSpace && m[0][2][k] == 0.0f && m[1][2][k] == 0.0f && r.Z == 0.0f && u.Z == 0.0f) {
      // An aligned square in the camera's plane, which is effect space's x-y
      // plane: its half axes are the transform's own, the y axis turned back where
      // the camera's mirror has turned it (no way there and back through the
      // camera's axes).
      const float Xx = 0.5f * m[0][0][k], Xy = 0.5f * m[0][1][k];
      float Yx = 0.5f * m[1][0][k], Yy = 0.5f * m[1][1][k];
      if ((m[0][0][k] * m[1][1][k] - m[0][1][k] * m[1][0][k]) * view.mirror < 0.0f) {
        Yx = -Yx;
        Yy = -Yy;
      }
      Put(v[0], cx - Xx + Yx, cy - Xy + Yy, cz, color, cell[0], cell[1]);
      Put(v[1], cx + Xx + Yx, cy + Xy + Yy, cz, color, cell[2], cell[1]);
      Put(v[2], cx - Xx - Yx, cy - Xy - Yy, cz, color, cell[0], cell[3]);
      Put(v[3], cx + Xx - Yx, cy + Xy - Yy, cz, color, cell[2], cell[3]);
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
    const float Xx = ax * r.X + ay * u.X, Xy = ax * r.Y + ay * u.Y, Xz = ax * r.Z + ay * u.Z;
    const float Yx = bx * r.X + by * u.X, Yy = bx * r.Y + by * u.Y, Yz = bx * r.Z + by * u.Z;
    Put(v[0], cx - Xx + Yx, cy - Xy + Yy, cz - Xz + Yz, color, cell[0], cell[1]);
    Put(v[1], cx + Xx + Yx, cy + Xy + Yy, cz + Xz + Yz, color, cell[2], cell[1]);
    Put(v[2], cx - Xx - Yx, cy - Xy - Yy, cz - Xz - Yz, color, cell[0], cell[3]);
    Put(v[3], cx + Xx - Yx, cy + Xy - Yy, cz + Xz - Yz, color, cell[2], cell[3]);
  }

#if defined(__SSE2__)
  // Sprites k to k+3 as One makes them, operation for operation, when none is
  // turned out of the plane; false (nothing written) otherwise. kCells: sprite j
  // shows cell[j], else the whole texture. kStream: v lies on 16 bytes and is
  // written with non-temporal stores.
  template <bool kCells, bool kStream>
  static bool FourInPlane(const NodeInstanceBatch& batch, int32_t k, const Camera& view, Vertex* v,
                          const float* const* cell, bool inSpace) {
    const Vector3D &r = view.right, &u = view.up;
    const auto& m = batch.rows;
    const __m128 zero = _mm_setzero_ps();
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 flat =
        _mm_and_ps(_mm_cmpeq_ps(_mm_loadu_ps(m[0][2] + k), zero), _mm_cmpeq_ps(_mm_loadu_ps(m[1][2] + k), zero));
    if (_mm_movemask_ps(flat) != 0xF || (inSpace && (r.Z != 0.0f || u.Z != 0.0f))) return false;
    // The half axes X and Y in effect space, per coordinate across the four sprites.
    __m128 X[4], Y[4], T[4];
    if (inSpace) {
      // One's aligned square in the camera's plane, four at a time; the others one at a time.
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
      for (int c = 0; c < 3; ++c) T[c] = _mm_loadu_ps(m[3][c] + k);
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
        T[c] = _mm_loadu_ps(m[3][c] + k);
      }
    }
    X[3] = Y[3] = _mm_setzero_ps();
    // RGBA bytes to ARGB, kept as bits beside the centre.
    const __m128i rgba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(batch.colors + k));
    const __m128i low = _mm_set1_epi32(0xFF);
    T[3] = _mm_castsi128_ps(_mm_or_si128(
        _mm_and_si128(rgba, _mm_set1_epi32(static_cast<int>(0xFF00FF00u))),
        _mm_or_si128(_mm_slli_epi32(_mm_and_si128(rgba, low), 16), _mm_and_si128(_mm_srli_epi32(rgba, 16), low))));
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
#endif

  Cells cells_;
  bool flipbook_ = false;
  bool inSpace_ = false;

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
    int32_t done = 0;
    while (done < segments_) {
      const int32_t chunk = std::min(segments_ - done, renderer_->GetSquareMaxCount());
      Vertex* v = renderer_->AddQuads(state_, chunk);
      if (!v) return false;
      for (int32_t i = done; i < done + chunk; ++i, v += 4) {
        for (int k = 0; k < 2; ++k) {
          const float c = cs[(i + k) * 2], s = cs[(i + k) * 2 + 1];
          const float dx = c * m[0][0] + s * m[1][0];
          const float dy = c * m[0][1] + s * m[1][1];
          const float dz = c * m[0][2] + s * m[1][2];
          const float u = static_cast<float>(i + k) * du;
          Put(v[k], m[3][0] + 0.5f * dx, m[3][1] + 0.5f * dy, m[3][2] + 0.5f * dz, color, u, 0);
          Put(v[2 + k], m[3][0] + inner_ * dx, m[3][1] + inner_ * dy, m[3][2] + inner_ * dz, color, u, 1);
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
    for (int32_t k = 0; k < batch.count; ++k) {
      StripPoint p;
      p.x = m[3][0][k];
      p.y = m[3][1][k];
      p.z = m[3][2][k];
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
      const int32_t chunk = std::min(n - 1 - done, this->renderer_->GetSquareMaxCount());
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
