// The device of the stand-in surface library: made with hardware vertex processing
// as a game's host makes it, software where asked for, and the renderer on it.
#include <d3d9.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "EffekseerRendererDX9.h"
#include "mmfs2_host.h"

namespace renderer_test {
namespace {

constexpr std::uintptr_t kWindow = 7;

// Asks the HAL adapter's caps through a temporary Direct3D object, so no device is needed. No
// object or a failed query counts as no hardware, and DevCaps is read only after the query
// succeeded.
bool AdapterHasHardwareVertexProcessing() {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) return false;
  D3DCAPS9 caps = {};
  const bool has = SUCCEEDED(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps)) &&
                   (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  d3d->Release();
  return has;
}

// One row of settings and the outcome expected of them. The error text is compared only in rows
// whose device is not made.
struct DeviceCase {
  const char* name;
  int asked;               // Mmfs2Host_SetVertexProcessing
  const char* variable;    // LUMENFALL_VERTEX_PROCESSING, null: unset
  int made;                // the device's kind; Auto: no device
  const char* error = "";  // part of Mmfs2Host_LastError when no device is made
};

TEST(SurfaceLibraryDevice, IsMadeWithTheVertexProcessingAskedFor) {
  // The default and auto rows expect whatever this machine's adapter can do, so they hold with and
  // without hardware vertex processing.
  const int hardware =
      AdapterHasHardwareVertexProcessing() ? kMmfs2VertexProcessingHardware : kMmfs2VertexProcessingSoftware;
  const DeviceCase cases[] = {
      {"by default", kMmfs2VertexProcessingAuto, nullptr, hardware},
      {"auto", kMmfs2VertexProcessingAuto, "auto", hardware},
      {"hardware asked", kMmfs2VertexProcessingHardware, nullptr, kMmfs2VertexProcessingHardware},
      {"software asked", kMmfs2VertexProcessingSoftware, nullptr, kMmfs2VertexProcessingSoftware},
      {"software by the variable", kMmfs2VertexProcessingAuto, "software", kMmfs2VertexProcessingSoftware},
      {"hardware by the variable", kMmfs2VertexProcessingAuto, "hardware", kMmfs2VertexProcessingHardware},
      {"the call before the variable", kMmfs2VertexProcessingSoftware, "hardware", kMmfs2VertexProcessingSoftware},
      {"an unknown value", kMmfs2VertexProcessingAuto, "fast", kMmfs2VertexProcessingAuto,
       "LUMENFALL_VERTEX_PROCESSING is \"fast\": set it to hardware, software or auto"},
  };
  for (const DeviceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A row that needs hardware is passed over where the adapter lacks it; the software and error
    // rows still run there.
    if (c.made == kMmfs2VertexProcessingHardware && !AdapterHasHardwareVertexProcessing()) continue;
    ASSERT_EQ(Mmfs2Host_SetVertexProcessing(c.asked), 1);
    // Null deletes the variable, so "hardware asked" does not inherit "auto" from the row before
    // it.
    SetEnvironmentVariableA("LUMENFALL_VERTEX_PROCESSING", c.variable);
    const int created = Mmfs2Host_CreateWindowSurface(kWindow, 64, 48, 5, 32);
    EXPECT_EQ(Mmfs2Host_DeviceVertexProcessing(), c.made);
    if (c.made == kMmfs2VertexProcessingAuto) {
      EXPECT_EQ(created, 0);
      EXPECT_NE(std::string(Mmfs2Host_LastError()).find(c.error), std::string::npos) << Mmfs2Host_LastError();
      // No window surface exists in this row, so there is nothing to render on or destroy.
      continue;
    }
    ASSERT_EQ(created, 1) << Mmfs2Host_LastError();
    // The renderer draws on either kind.
    auto* device = static_cast<IDirect3DDevice9*>(Mmfs2Host_Device());
    auto renderer = EffekseerRendererDX9::Renderer::Create(device, 16);
    ASSERT_NE(renderer, nullptr);
    EXPECT_TRUE(renderer->BeginRendering());
    EXPECT_TRUE(renderer->EndRendering());
    // The renderer is let go while its device still exists, since destroying the window surface
    // takes the device with it.
    renderer.Reset();
    EXPECT_EQ(Mmfs2Host_DestroyWindowSurface(kWindow), 1);
    EXPECT_EQ(Mmfs2Host_DeviceVertexProcessing(), kMmfs2VertexProcessingAuto);  // the device went with the window
  }
  // The variable and the setting outlive this test within the process, so both go back to their
  // defaults for the tests that follow.
  SetEnvironmentVariableA("LUMENFALL_VERTEX_PROCESSING", nullptr);
  Mmfs2Host_SetVertexProcessing(kMmfs2VertexProcessingAuto);
  // A value that is none of the kinds used above is refused with 0, where the accepted ones gave
  // 1.
  EXPECT_EQ(Mmfs2Host_SetVertexProcessing(7), 0);
}

}  // namespace
}  // namespace renderer_test
