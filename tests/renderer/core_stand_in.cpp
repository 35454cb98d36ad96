// Until the portable core is in this tree: the few core pieces the renderer and
// its tests link against. Built only while platform/effekseer/core/ has no sources.
#include <cstdio>

#include "Effekseer.h"

namespace Effekseer {

ReferenceObject::ReferenceObject() = default;
ReferenceObject::~ReferenceObject() = default;
int ReferenceObject::AddRef() { return ++count_; }
int ReferenceObject::Release() {
  const int left = --count_;
  if (left == 0) delete this;
  return left;
}

Matrix44::Matrix44() {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) Values[r][c] = r == c ? 1.0f : 0.0f;
}

namespace {
class StdioReader final : public FileReader {
 public:
  explicit StdioReader(std::FILE* file) : file_(file) {}
  std::size_t Read(void* buffer, std::size_t size) override { return std::fread(buffer, 1, size, file_); }
  std::size_t GetLength() override {
    long here = std::ftell(file_);
    std::fseek(file_, 0, SEEK_END);
    long length = std::ftell(file_);
    std::fseek(file_, here, SEEK_SET);
    return length < 0 ? 0 : static_cast<std::size_t>(length);
  }
 protected:
  ~StdioReader() override { std::fclose(file_); }
 private:
  std::FILE* file_;
};

FailureProbe gProbe = nullptr;
}  // namespace

FileReaderRef DefaultFileInterface::OpenRead(const char16_t* path) {
  std::FILE* file = _wfopen(reinterpret_cast<const wchar_t*>(path), L"rb");
  if (!file) return nullptr;
  return FileReaderRef(new StdioReader(file));
}

void SetJournalSink(JournalSink) {}
void SetFailureProbe(FailureProbe probe) { gProbe = probe; }

namespace internal {
void Journal(const char*, ...) {}
bool ProbeFails(const char* operation) { return gProbe && gProbe(operation) != 0; }
}  // namespace internal

}  // namespace Effekseer
