// The benchmark program's parts: sections register themselves with
// LUMENFALL_BENCH(name) { ... } in any .cpp of this folder and write their figures
// with report.Line. Heap allocations are counted by the program's operator new.
#pragma once

#include <cstdint>
#include <vector>

#include "Effekseer.h"

namespace bench {

class Report {
 public:
  void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

using Section = void (*)(Report&);
struct Registration {
  Registration(const char* name, Section section);
};

#define LUMENFALL_BENCH(name)                                      \
  static void name(::bench::Report& report);                       \
  static ::bench::Registration name##_registration(#name, name);   \
  static void name(::bench::Report& report)

std::int64_t AllocationCount();  // operator new calls since the program started
double NowNs();
double Median(std::vector<double> values);

// An endless sprite emitter holding `particles` particles in steady state: one
// spawn every 60 / particles frames, each living 60 frames, moving and turning.
Effekseer::EffectRef SteadyEffect(const Effekseer::SettingRef& setting, int particles);
constexpr int kSteadyLife = 60;

}  // namespace bench
