// The instanced sprites' shaders as Direct3D 9 shader tokens, built by a few
// helpers that name what each token holds; the assembly each stands for is
// beside it. Tokens rather than HLSL: no compiler of Debian's targets shader model
// 3 (vkd3d's is too old, wine's D3DCompile lacks tex2D), and a compiler at run
// time (d3dcompiler_47.dll) is not on every Windows a game runs on.
//
// Each operation is the one the quads' processor code or the fixed-function
// pipeline does, in the same order, so that both paths make the same bits: the
// corner is (centre +- x axis) +- y axis (a multiply by exactly 1 or -1 adds or
// subtracts), the projection sums rows 0 to 3 in turn as the fixed-function
// transform does, and a texture coordinate is one edge times 1 plus the other
// times 0.
#include "dx9/sprite_shaders_dx9.h"

#include <cstddef>
#include <initializer_list>

#include "Effekseer.h"

namespace EffekseerRendererDX9 {

static_assert(kCellEdgeEntries == Effekseer::kMaxSheetSide, "a sheet's every column and row has its edges");
static_assert(offsetof(SpriteRecord, color) == 12 && offsetof(SpriteRecord, ax) == 16 &&
                  offsetof(SpriteRecord, ay) == 28 && offsetof(SpriteRecord, column) == 40,
              "the offsets kSpriteElements names");

const D3DVERTEXELEMENT9 kSpriteElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 8, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    {1, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {1, 16, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
    {1, 28, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 3},
    {1, 40, D3DDECLTYPE_SHORT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 4},
    D3DDECL_END()};

namespace {

// A register's type and number as a parameter token holds them (the type's
// two high bits apart from its three low ones).
constexpr DWORD Register(D3DSHADER_PARAM_REGISTER_TYPE type, DWORD number) {
  return 0x80000000u | ((static_cast<DWORD>(type) << D3DSP_REGTYPE_SHIFT) & D3DSP_REGTYPE_MASK) |
         ((static_cast<DWORD>(type) << D3DSP_REGTYPE_SHIFT2) & D3DSP_REGTYPE_MASK2) | (number & D3DSP_REGNUM_MASK);
}
static_assert(Register(D3DSPR_SAMPLER, 0) == 0xA0000800u && Register(D3DSPR_COLOROUT, 0) == 0x80000800u,
              "register types above 7 keep their high bits apart");

// Swizzles: the source component each of x, y, z, w reads.
constexpr DWORD Swizzle(int x, int y, int z, int w) {
  return static_cast<DWORD>(x | y << 2 | z << 4 | w << 6) << D3DSP_SWIZZLE_SHIFT;
}
constexpr DWORD kXYZW = Swizzle(0, 1, 2, 3), kXXXX = Swizzle(0, 0, 0, 0), kYYYY = Swizzle(1, 1, 1, 1),
                kZZZZ = Swizzle(2, 2, 2, 2), kXZXZ = Swizzle(0, 2, 0, 2), kYWYW = Swizzle(1, 3, 1, 3);
static_assert(kXYZW == D3DSP_NOSWIZZLE, "no swizzle reads each component itself");

// Write masks.
constexpr DWORD kAll = D3DSP_WRITEMASK_ALL, kXY = D3DSP_WRITEMASK_0 | D3DSP_WRITEMASK_1,
                kXYZ = D3DSP_WRITEMASK_0 | D3DSP_WRITEMASK_1 | D3DSP_WRITEMASK_2,
                kZW = D3DSP_WRITEMASK_2 | D3DSP_WRITEMASK_3;

constexpr DWORD Dst(D3DSHADER_PARAM_REGISTER_TYPE type, DWORD number, DWORD mask = kAll) {
  return Register(type, number) | mask;
}
constexpr DWORD Src(D3DSHADER_PARAM_REGISTER_TYPE type, DWORD number, DWORD swizzle = kXYZW) {
  return Register(type, number) | swizzle;
}

// vs_3_0 / ps_3_0 declarations: what an input or output register carries.
constexpr DWORD Usage(D3DDECLUSAGE usage, DWORD index = 0) {
  return 0x80000000u | (static_cast<DWORD>(usage) << D3DSP_DCL_USAGE_SHIFT) | (index << D3DSP_DCL_USAGEINDEX_SHIFT);
}
constexpr DWORD kSampler2D = 0x80000000u | D3DSTT_2D;

class Program {
 public:
  explicit Program(DWORD version) { tokens_.push_back(version); }
  // An instruction: its opcode and length, then its parameters.
  Program& Op(D3DSHADER_INSTRUCTION_OPCODE_TYPE op, std::initializer_list<DWORD> parameters) {
    tokens_.push_back(static_cast<DWORD>(op) | static_cast<DWORD>(parameters.size()) << D3DSI_INSTLENGTH_SHIFT);
    tokens_.insert(tokens_.end(), parameters);
    return *this;
  }
  Program& Dcl(DWORD what, DWORD reg) { return Op(D3DSIO_DCL, {what, reg}); }
  std::vector<DWORD> End() {
    tokens_.push_back(D3DSIO_END);
    return tokens_;
  }

 private:
  std::vector<DWORD> tokens_;
};

// c[kCellEdges + a0.component]: a constant read through the address register.
constexpr DWORD kEdges = Src(D3DSPR_CONST, kCellEdges) | D3DSHADER_ADDRMODE_RELATIVE;
constexpr DWORD Address(DWORD component) {
  return Src(D3DSPR_ADDR, 0, Swizzle(component, component, component, component));
}

}  // namespace

std::vector<DWORD> SpriteVertexShader() {
  constexpr auto v = D3DSPR_INPUT, r = D3DSPR_TEMP, c = D3DSPR_CONST, o = D3DSPR_OUTPUT, a = D3DSPR_ADDR;
  return Program(D3DVS_VERSION(3, 0))
      .Dcl(Usage(D3DDECLUSAGE_POSITION), Dst(v, 0))     // dcl_position v0: the corner's signs
      .Dcl(Usage(D3DDECLUSAGE_TEXCOORD), Dst(v, 1))     // dcl_texcoord0 v1: its edge weights
      .Dcl(Usage(D3DDECLUSAGE_TEXCOORD, 1), Dst(v, 2))  // dcl_texcoord1 v2: the centre
      .Dcl(Usage(D3DDECLUSAGE_COLOR), Dst(v, 3))        // dcl_color0 v3
      .Dcl(Usage(D3DDECLUSAGE_TEXCOORD, 2), Dst(v, 4))  // dcl_texcoord2 v4: the x half axis
      .Dcl(Usage(D3DDECLUSAGE_TEXCOORD, 3), Dst(v, 5))  // dcl_texcoord3 v5: the y half axis
      .Dcl(Usage(D3DDECLUSAGE_TEXCOORD, 4), Dst(v, 6))  // dcl_texcoord4 v6: the cell
      .Dcl(Usage(D3DDECLUSAGE_POSITION), Dst(o, 0))     // dcl_position o0
      .Dcl(Usage(D3DDECLUSAGE_COLOR), Dst(o, 1))        // dcl_color0 o1
      .Dcl(Usage(D3DDECLUSAGE_TEXCOORD), Dst(o, 2, kXY))
      .Op(D3DSIO_MAD, {Dst(r, 0, kXYZ), Src(v, 0, kXXXX), Src(v, 4), Src(v, 2)})  // mad r0.xyz, v0.x, v4, v2
      .Op(D3DSIO_MAD, {Dst(r, 0, kXYZ), Src(v, 0, kYYYY), Src(v, 5), Src(r, 0)})  // mad r0.xyz, v0.y, v5, r0
      .Op(D3DSIO_MUL, {Dst(r, 1), Src(c, 0), Src(r, 0, kXXXX)})                   // mul r1, c0, r0.x
      .Op(D3DSIO_MAD, {Dst(r, 1), Src(c, 1), Src(r, 0, kYYYY), Src(r, 1)})        // mad r1, c1, r0.y, r1
      .Op(D3DSIO_MAD, {Dst(r, 1), Src(c, 2), Src(r, 0, kZZZZ), Src(r, 1)})        // mad r1, c2, r0.z, r1
      .Op(D3DSIO_ADD, {Dst(o, 0), Src(c, 3), Src(r, 1)})                          // add o0, c3, r1
      .Op(D3DSIO_MOV, {Dst(o, 1), Src(v, 3)})                                     // mov o1, v3
      .Op(D3DSIO_MOVA, {Dst(a, 0, kXY), Src(v, 6)})                               // mova a0.xy, v6
      .Op(D3DSIO_MOV, {Dst(r, 2, kXY), kEdges, Address(0)})                       // mov r2.xy, c4[a0.x]: u0 u1
      .Op(D3DSIO_MOV, {Dst(r, 2, kZW), kEdges, Address(1)})                       // mov r2.zw, c4[a0.y]: v0 v1
      .Op(D3DSIO_MUL, {Dst(r, 3), Src(r, 2), Src(v, 1)})                          // mul r3, r2, v1
      .Op(D3DSIO_ADD, {Dst(o, 2, kXY), Src(r, 3, kXZXZ), Src(r, 3, kYWYW)})       // add o2.xy, r3.xz, r3.yw
      .End();
}

// The fixed-function stage the quads draw with: texture times vertex colour.
std::vector<DWORD> TexturedSpritePixelShader() {
  constexpr auto v = D3DSPR_INPUT, r = D3DSPR_TEMP, s = D3DSPR_SAMPLER, oc = D3DSPR_COLOROUT;
  return Program(D3DPS_VERSION(3, 0))
      .Dcl(Usage(D3DDECLUSAGE_COLOR), Dst(v, 0))           // dcl_color0 v0
      .Dcl(Usage(D3DDECLUSAGE_TEXCOORD), Dst(v, 1, kXY))   // dcl_texcoord0 v1.xy
      .Dcl(kSampler2D, Dst(s, 0))                          // dcl_2d s0
      .Op(D3DSIO_TEX, {Dst(r, 0), Src(v, 1), Src(s, 0)})   // texld r0, v1, s0
      .Op(D3DSIO_MUL, {Dst(oc, 0), Src(r, 0), Src(v, 0)})  // mul oC0, r0, v0
      .End();
}

// Untextured: the vertex colour alone.
std::vector<DWORD> PlainSpritePixelShader() {
  constexpr auto v = D3DSPR_INPUT, oc = D3DSPR_COLOROUT;
  return Program(D3DPS_VERSION(3, 0))
      .Dcl(Usage(D3DDECLUSAGE_COLOR), Dst(v, 0))  // dcl_color0 v0
      .Op(D3DSIO_MOV, {Dst(oc, 0), Src(v, 0)})    // mov oC0, v0
      .End();
}

}  // namespace EffekseerRendererDX9
