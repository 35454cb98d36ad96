// What the benchmarks of the built Lumenfall.mfx share: effect files written beside
// the program, a wait for the device, and the goal lines run.sh gathers.
#pragma once

#include <d3d9.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "effect_format.h"
#include "extension_module.h"

namespace dllbench {

inline std::wstring ExeFolder() {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe);
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// The built Lumenfall.mfx beside the program; the program ends, saying why, without it.
inline std::unique_ptr<simhost::ExtensionModule> LoadExtension(const char* program) {
  std::string error;
  auto extension = simhost::ExtensionModule::Load(ExeFolder() + L"Lumenfall.mfx", &error);
  if (!extension) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    std::exit(1);
  }
  return extension;
}

// The effect goes beside the program, in the build folder, not into the folder the
// benchmark was started from.
inline std::wstring WriteEffect(const Effekseer::EffectData& data, const std::wstring& name) {
  const auto bytes = Effekseer::WriteEffectBody(data);
  const std::wstring path = ExeFolder() + name;
  std::FILE* file = _wfopen(path.c_str(), L"wb");
  const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (!file || std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "benchmark: cannot write the effect file beside the program\n");
    std::exit(1);
  }
  return path;
}

// `particles` small still sprites, all born at once and living on, spread over the
// frame (about a pixel each, added at a quarter).
inline std::wstring WriteCrowd(int particles) {
  Effekseer::EffectData data;
  Effekseer::NodeData node;
  node.spawnCount = particles;
  node.lifeMin = node.lifeMax = 1e6f;
  node.position.random = {15, 11, 0};
  node.scaleBirth = node.scaleDeath = {0.05f, 0.05f, 0.05f};
  node.blend = Effekseer::AlphaBlend::Add;
  node.colorBirth.A = node.colorDeath.A = 64;
  data.nodes.push_back(node);
  data.rootChildren.push_back(0);
  return WriteEffect(data, L"bench_crowd_" + std::to_wstring(particles) + L".efk");
}

// Waits until the device has done everything submitted (an event query).
inline void WaitForDevice(IDirect3DQuery9* query) {
  if (!query) return;
  query->Issue(D3DISSUE_END);
  while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) Sleep(0);
}

// Whole numbers print as such, others with two decimals below 10, one above.
inline void Goal(const char* name, double value, const char* unit, const char* op, double limit) {
  const int decimals = value == static_cast<double>(static_cast<long>(value)) ? 0 : value < 10 ? 2 : 1;
  std::printf("goal %s %.*f %s target %s %g\n", name, decimals, value, unit, op, limit);
}

}  // namespace dllbench
