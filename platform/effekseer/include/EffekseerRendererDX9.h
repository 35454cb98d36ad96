// Direct3D 9 backend of the effect runtime: the renderer that draws a manager's
// effects on a device lent by the host, its node renderers and its texture and model
// loaders. The renderer holds its own reference on the device while it lives.
#pragma once

#include "Effekseer.h"

struct IDirect3DDevice9;

namespace EffekseerRendererDX9 {

class Renderer;
using RendererRef = Effekseer::RefPtr<Renderer>;

class Renderer : public Effekseer::ReferenceObject {
 public:
  // Null when device is null or the device objects cannot be made. squareMaxCount
  // sizes the dynamic vertex buffer (quads per batch); larger frames flush more often.
  static RendererRef Create(IDirect3DDevice9* device, int32_t squareMaxCount);

  virtual Effekseer::TextureLoaderRef CreateTextureLoader(Effekseer::FileInterfaceRef fileInterface = nullptr) = 0;
  virtual Effekseer::ModelLoaderRef CreateModelLoader(Effekseer::FileInterfaceRef fileInterface = nullptr) = 0;
  virtual Effekseer::SpriteRendererRef CreateSpriteRenderer() = 0;
  virtual Effekseer::RibbonRendererRef CreateRibbonRenderer() = 0;
  virtual Effekseer::RingRendererRef CreateRingRenderer() = 0;
  virtual Effekseer::TrackRendererRef CreateTrackRenderer() = 0;
  virtual Effekseer::ModelRendererRef CreateModelRenderer() = 0;

  virtual const Effekseer::Matrix44& GetProjectionMatrix() const = 0;
  virtual void SetProjectionMatrix(const Effekseer::Matrix44& matrix) = 0;
  virtual const Effekseer::Matrix44& GetCameraMatrix() const = 0;
  virtual void SetCameraMatrix(const Effekseer::Matrix44& matrix) = 0;

  // Takes camera x projection as set now and saves the device state it changes.
  virtual bool BeginRendering() = 0;
  // Flushes what is batched and restores the saved device state.
  virtual bool EndRendering() = 0;

  // Releases every D3DPOOL_DEFAULT resource / makes them again after a reset.
  virtual void OnLostDevice() = 0;
  virtual void OnResetDevice() = 0;

  // Inspection.
  virtual int32_t GetSquareMaxCount() const = 0;
  virtual int32_t GetDrawCallCount() const = 0;  // since the last ResetDrawCallCount
  virtual void ResetDrawCallCount() = 0;
  virtual IDirect3DDevice9* GetDevice() const = 0;
};

}  // namespace EffekseerRendererDX9
