// The run header's parameter-fetch routine: answers the running action's parameters
// in declared order, and reports loudly whatever an extension does wrong with it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace simhost {

// One parameter of an action or expression, as a scene wrote it. The host answers
// a number as the routine asks for it: the generic request (0xFFFFFFFF) gives an
// integer (a number with a fraction toward zero), the float request (2) the bits
// of the number as a float, whether it was written 2 or 2.0.
struct Param {
  enum class Kind { Integer, Text, Float };
  Kind kind = Kind::Integer;
  std::int32_t integer = 0;
  float real = 0.0f;
  std::wstring text;

  static Param Int(std::int32_t value);
  static Param Text(std::wstring value);
  static Param Float(float value);  // a number with a fraction
};

// The request words of the fetch routine.
constexpr std::uint32_t kFetchAny = 0xFFFFFFFFu;
constexpr std::uint32_t kFetchFloat = 2u;

// The word the host answers for a number parameter asked with `request`.
std::int32_t AnswerNumber(const Param& param, std::uint32_t request);

// What the host does when an extension misuses it (a fetch past the last parameter,
// a fetch outside any action, wrong arguments). The default writes the message to
// stderr and aborts the process, so that no test goes on with garbage; tests install
// a handler that records a test failure instead.
using FailureHandler = std::function<void(const std::string& message)>;
void SetFailureHandler(FailureHandler handler);  // null restores the default
void ReportFailure(const std::string& message);

// The routine stored at run header 0x3A0: stdcall (RunData*, request, 0), the
// request 0xFFFFFFFF or 2 (a float).
std::int32_t __stdcall FetchParameter(void* runData, std::uint32_t code, std::uint32_t zero);

// One action's (or expression's) parameters while its routine runs. Constructing it
// makes it the running context; destroying it ends the context and invalidates the
// texts handed out (they are overwritten before they are freed).
class ParameterScope {
 public:
  ParameterScope(void* runData, std::string what, const std::vector<Param>& params);
  ~ParameterScope();
  ParameterScope(const ParameterScope&) = delete;
  ParameterScope& operator=(const ParameterScope&) = delete;

  int fetched() const { return fetched_; }
  // The request word of each fetch, in order.
  const std::vector<std::uint32_t>& requests() const { return requests_; }
  int given() const { return static_cast<int>(params_.size()); }
  bool overran() const { return overran_; }

 private:
  friend std::int32_t __stdcall FetchParameter(void*, std::uint32_t, std::uint32_t);
  void* runData_;
  std::string what_;
  std::vector<Param> params_;  // owned copies: texts live until the routine returns
  int fetched_ = 0;
  std::vector<std::uint32_t> requests_;
  bool overran_ = false;
  ParameterScope* outer_;
};

}  // namespace simhost
