// BlitSurface's drawing: one textured quad with the ink's blend states, in a scene of
// its own, with the device's state put back afterwards.
#include <cstring>

#include "layer.h"

namespace mmfs2 {

namespace {
// Position already in target pixels (XYZRHW), then one texture coordinate pair. The field order
// must match kBlitFvf, and the 24 bytes are also the stream's stride.
struct BlitVertex {
  float x, y, z, rhw;
  float u, v;
};
constexpr DWORD kBlitFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

// Expects the fixed-function pipeline that SetFixedStates selects. As separate alpha blending is
// off there, each ink's blend factors act on the alpha channel as well.
void SetInkStates(IDirect3DDevice9* device, int ink, std::uint32_t parameter) {
  // Colour from the texture alone; alpha from the texture unless the ink says otherwise.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  // Set for every ink, since the caller may have left another operation behind; the subtractive
  // ink overrides it below.
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  switch (ink) {
    case kMmfs2InkSemiTransparent: {
      // The parameter is the share of the destination kept, 0 (opaque) to 128.
      std::uint32_t kept = parameter > 128 ? 128 : parameter;
      // Turns the kept share into a rounded source alpha: 0 gives 255, 64 gives (64 * 255 + 64) /
      // 128 = 128, and 128 gives 0. Without the clamp above, 128 - kept would wrap around.
      std::uint32_t alpha = ((128 - kept) * 255 + 64) / 128;
      device->SetRenderState(D3DRS_TEXTUREFACTOR, alpha << 24);
      // The constant replaces the texture's own alpha, so transparent texels are blended with the
      // same weight as opaque ones.
      device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      break;
    }
    case kMmfs2InkAdditive:
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
      break;
    case kMmfs2InkSubtractive:
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      // The result saturates at 0: destination 100 minus source 150 leaves 0.
      device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT);  // destination - source
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
      break;
    case kMmfs2InkMultiply:
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
      // The source is weighted with zero and the destination with the source colour: 200 and 128
      // give about 200 * 128 / 255 = 100.
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
      break;
    case kMmfs2InkInvert:
      // The complement applies to the colour only: a source value of 200 is written as 55, and the
      // alpha is copied unchanged.
      device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT);
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
      break;
    default:  // copy, and every code this layer does not know
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
      break;
  }
}

// Sets what the quad depends on regardless of what the caller left on the device. Shaders must be
// null, or the vertex format and texture stage states would not take effect.
void SetFixedStates(IDirect3DDevice9* device, IDirect3DTexture9* texture, bool bilinear) {
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetFVF(kBlitFvf);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  device->SetTexture(0, texture);
  device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  D3DTEXTUREFILTERTYPE filter = bilinear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, FALSE);
}
}  // namespace

// Creates the reusable buffer for one quad, 4 * 24 = 96 bytes. An earlier buffer is not released
// here. The managed pool lets it survive a device reset, unlike D3DPOOL_DEFAULT resources.
void CreateBlitQuad(Layer& layer) {
  // A new buffer holds no quad yet, so the held copy must not be taken for its contents.
  layer.blitQuadFilled = false;
  if (FAILED(layer.device->CreateVertexBuffer(4 * sizeof(BlitVertex), D3DUSAGE_WRITEONLY, kBlitFvf, D3DPOOL_MANAGED,
                                              &layer.blitQuad, nullptr)))
    layer.blitQuad = nullptr;  // DrawPrimitiveUP then
}

namespace {
// The quad into the layer's buffer, unless it holds it already.
bool HoldQuad(Layer& layer, const BlitVertex (&quad)[4]) {
  static_assert(sizeof(quad) == sizeof(layer.blitQuadHeld), "the held copy is one quad");
  if (!layer.blitQuad) return false;
  // Repeating a blit at the same position and size needs no lock. The comparison uses the copy in
  // the layer because the buffer is write-only.
  if (layer.blitQuadFilled && std::memcmp(layer.blitQuadHeld, quad, sizeof(quad)) == 0) return true;
  void* data = nullptr;
  if (FAILED(layer.blitQuad->Lock(0, 0, &data, 0)) || !data) return false;
  std::memcpy(data, quad, sizeof(quad));
  layer.blitQuad->Unlock();
  // Updated only after the buffer was written, so a failed Lock leaves the copy and the buffer in
  // agreement.
  std::memcpy(layer.blitQuadHeld, quad, sizeof(quad));
  layer.blitQuadFilled = true;
  return true;
}
}  // namespace

// Draws the whole source unscaled with its top-left pixel at (x, y). `source` must not be null.
// The result tells whether the draw call itself was accepted.
bool DrawBlit(Surface* source, Surface* destination, int x, int y, int ink, std::uint32_t parameter, bool bilinear) {
  Layer& layer = TheLayer();
  IDirect3DDevice9* device = layer.device;
  IDirect3DSurface9* target = TargetOf(destination);
  if (!device || !layer.deviceUsable || !source->texture || !target) return false;

  // Must come before the first change below, as the state block can only give back what it
  // captured here.
  if (layer.blitState) layer.blitState->Capture();
  IDirect3DSurface9* previous = nullptr;
  // State blocks do not cover render targets, so this one is saved by hand. GetRenderTarget adds a
  // reference, which is released after the target is restored.
  device->GetRenderTarget(0, &previous);
  device->SetRenderTarget(0, target);  // also sets the viewport to the whole target

  bool drawn = false;
  // Fails when a scene is already open on the device; the blit is then not drawn, but target and
  // states are still restored.
  if (SUCCEEDED(device->BeginScene())) {
    SetFixedStates(device, source->texture, bilinear);
    SetInkStates(device, ink, parameter);
    // Pixel centres on texel centres: the quad's corners sit half a pixel up-left.
    float left = static_cast<float>(x) - 0.5f, top = static_cast<float>(y) - 0.5f;
    // For x = 10 and a width of 32 the quad spans 9.5 to 41.5 and covers pixels 10 to 41. Pixel 10
    // samples u = 0.5 / 32, the centre of the first texel.
    float right = left + static_cast<float>(source->width);
    float bottom = top + static_cast<float>(source->height);
    const BlitVertex quad[4] = {
        {left, top, 0.0f, 1.0f, 0.0f, 0.0f},
        {right, top, 0.0f, 1.0f, 1.0f, 0.0f},
        {left, bottom, 0.0f, 1.0f, 0.0f, 1.0f},
        {right, bottom, 0.0f, 1.0f, 1.0f, 1.0f},
    };
    // Without a usable buffer the same four vertices go straight from memory, so both ways draw
    // the same strip of two triangles.
    if (HoldQuad(layer, quad)) {
      device->SetStreamSource(0, layer.blitQuad, 0, sizeof(BlitVertex));
      drawn = SUCCEEDED(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
      device->SetStreamSource(0, nullptr, 0, 0);  // as a DrawPrimitiveUP leaves it
    } else {
      drawn = SUCCEEDED(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(BlitVertex)));
    }
    device->EndScene();
  }

  // Restored before the state block is applied: SetRenderTarget resets the viewport, which would
  // overwrite one that Apply had just put back.
  device->SetRenderTarget(0, previous);
  if (previous) previous->Release();
  if (layer.blitState)
    layer.blitState->Apply();
  else
    device->SetTexture(0, nullptr);  // at least no reference to the source stays bound
  return drawn;
}

}  // namespace mmfs2
