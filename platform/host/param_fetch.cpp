/*
 * Keeps a stack of parameter scopes, linked through outer_ with running at the top, and answers
 * fetches from the top one. Opening a scope pushes it and its destructor pops it; in between,
 * successive fetches walk the parameters by position and turn each into one 32-bit word. Misuse
 * goes to the failure handler, which may return, so the code after a report still has to produce
 * an answer.
 */
#include "param_fetch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace simhost {

namespace {
FailureHandler& Handler() {
  static FailureHandler handler;
  return handler;
}
// One plain pointer for the whole process, so scopes have to open and close on one thread in
// strict nesting order.
ParameterScope* running = nullptr;

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}
}  // namespace

Param Param::Int(std::int32_t value) {
  Param param;
  param.kind = Kind::Integer;
  param.integer = value;
  return param;
}
Param Param::Text(std::wstring value) {
  Param param;
  param.kind = Kind::Text;
  param.text = std::move(value);
  return param;
}
Param Param::Float(float value) {
  Param param;
  param.kind = Kind::Float;
  param.real = value;
  return param;
}

std::int32_t AnswerNumber(const Param& param, std::uint32_t request) {
  // An integer is converted to float before its bits are copied: 2 becomes 2.0f and is answered as
  // 0x40000000.
  if (request == kFetchFloat) {
    const float real = param.kind == Param::Kind::Float ? param.real : static_cast<float>(param.integer);
    std::int32_t bits;
    std::memcpy(&bits, &real, sizeof bits);
    return bits;
  }
  if (param.kind == Param::Kind::Integer) return param.integer;
  // Toward zero, held to the integer range; not a number gives 0.
  const double real = param.real;
  if (!(real == real)) return 0;
  // The limits are tested before the cast because converting an out-of-range value is undefined:
  // 3e9 gives 2147483647, while -2.7 passes and gives -2.
  if (real >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (real <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(real);
}

void SetFailureHandler(FailureHandler handler) { Handler() = std::move(handler); }

void ReportFailure(const std::string& message) {
  if (Handler()) {
    Handler()(message);
    return;
  }
  std::fprintf(stderr, "simhost: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

ParameterScope::ParameterScope(void* runData, std::string what, const std::vector<Param>& params)
    : runData_(runData), what_(std::move(what)), params_(params), outer_(running) {
  running = this;
}

ParameterScope::~ParameterScope() {
  for (Param& param : params_)
    for (wchar_t& c : param.text) c = static_cast<wchar_t>(0xDEAD);
  running = outer_;
}

std::int32_t __stdcall FetchParameter(void* runData, std::uint32_t code, std::uint32_t zero) {
  ParameterScope* scope = running;
  if (!scope) {
    ReportFailure("a parameter was fetched while no action or expression was running");
    return 0;
  }
  if ((code != kFetchAny && code != kFetchFloat) || zero != 0)
    ReportFailure(scope->what_ + " fetched with (" + Hex(code) + ", " + Hex(zero) +
                  ") instead of (0xFFFFFFFF, 0) or (2, 0)");
  scope->requests_.push_back(code);
  if (runData != scope->runData_) ReportFailure(scope->what_ + " fetched with another RunData than the one it runs on");
  // The count grows before the range check: with two parameters given, a third call has index 2,
  // is reported as parameter 3 and leaves fetched_ at 3.
  int index = scope->fetched_++;
  if (index >= static_cast<int>(scope->params_.size())) {
    scope->overran_ = true;
    ReportFailure(scope->what_ + " fetched parameter " + std::to_string(index + 1) + " but was given " +
                  std::to_string(scope->params_.size()));
    return 0;
  }
  const Param& param = scope->params_[static_cast<std::size_t>(index)];
  if (param.kind != Param::Kind::Text) return AnswerNumber(param, code);
  if (code == kFetchFloat)
    ReportFailure(scope->what_ + " asked for parameter " + std::to_string(index + 1) + " as a float, but it is a text");
  // The address points into the scope's own copy and fits the answer word whole only in a 32-bit
  // process.
  return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(param.text.c_str()));
}

}  // namespace simhost
