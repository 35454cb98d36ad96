/*
 * Runs the benchmark sections in name order and prints their figures, or only those whose name
 * contains the first argument. Sections enter a shared list through Registration objects built
 * before main starts, so main only sorts and walks it. The replaced operator new counts each call,
 * and a section can measure its allocations as the difference between two readings of the count.
 */
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "bench.h"
#include "core/effect_format.h"

namespace {

// Initialised as a constant, so it already counts allocations made while other static objects are
// being built.
std::int64_t g_allocations = 0;

void* Allocate(std::size_t size) {
  ++g_allocations;
  // malloc may return null for zero bytes, which would look like a failure, so at least one byte
  // is requested.
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

struct Entry {
  const char* name;
  bench::Section section;
};

std::vector<Entry>& Sections() {
  // Created on first use, so it exists for the first registration whatever order the files' static
  // objects are built in.
  static std::vector<Entry> sections;
  return sections;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace bench {

void Report::Line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  std::fflush(stdout);
}

Registration::Registration(const char* name, Section section) { Sections().push_back({name, section}); }

std::int64_t AllocationCount() { return g_allocations; }

double NowNs() {
  using namespace std::chrono;
  // The steady clock cannot be set back, so differences are never negative; a single value means
  // nothing.
  return static_cast<double>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  // For 1, 2, 3, 4 mid is 2, and the result is the mean of elements 1 and 2, which is 2.5.
  std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

Effekseer::EffectRef SteadyEffect(const Effekseer::SettingRef& setting, int particles) {
  using namespace Effekseer;
  EffectData data;
  NodeData node;
  node.kind = RenderKind::Sprite;
  node.blend = AlphaBlend::Add;
  node.spawnCount = kSpawnInfinite;
  // For 120 particles the interval is 60 / 120 = 0.5 frames, and 60 frames of life then hold 120
  // alive. particles must be above zero.
  node.spawnInterval = static_cast<float>(kSteadyLife) / particles;
  node.lifeMin = node.lifeMax = kSteadyLife;
  node.position = {{0, 0, 0}, {4, 4, 0}};
  node.velocity = {{0, 0.05f, 0}, {0.2f, 0.2f, 0}};
  node.acceleration = {{0, -0.001f, 0}, {0, 0, 0}};
  node.spin = {{0, 0, 0.02f}, {0, 0, 0.02f}};
  node.scaleBirth = {1, 1, 1};
  node.scaleDeath = {0.2f, 0.2f, 0.2f};
  node.colorDeath.A = 0;
  data.nodes.push_back(node);
  std::vector<std::uint8_t> body = WriteEffectBody(data);
  return Effect::Create(setting, body.data(), static_cast<int32_t>(body.size()));
}

}  // namespace bench

int main(int argc, char** argv) {
  // Optional filter: run only sections whose name contains the argument.
  const char* filter = argc > 1 ? argv[1] : nullptr;
  bench::Report report;
  // Registration order across files is not fixed, so sorting keeps the output comparable between
  // builds.
  std::sort(Sections().begin(), Sections().end(),
            [](const Entry& a, const Entry& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const Entry& entry : Sections()) {
    if (filter && !std::strstr(entry.name, filter)) continue;
    report.Line("== %s", entry.name);
    entry.section(report);
    report.Line("%s", "");
  }
  return 0;
}
