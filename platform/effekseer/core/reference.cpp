#include "Effekseer.h"

namespace Effekseer {

ReferenceObject::ReferenceObject() = default;
ReferenceObject::~ReferenceObject() = default;

int ReferenceObject::AddRef() { return ++count_; }

int ReferenceObject::Release() {
  int left = --count_;
  if (left == 0) delete this;
  return left;
}

}  // namespace Effekseer
