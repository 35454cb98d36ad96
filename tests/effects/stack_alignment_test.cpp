// The runtime does its floating point in SSE2 and the host calls in with a stack
// aligned to 4 bytes only: a whole scene run from a stack off by 4, 8 and 12 bytes
// must run, and give the same instances as from an aligned stack.
#include <cstring>

#include "effects_support.h"

#if defined(__i386__)

// Calls fn with the stack pointer `offset` bytes below a 16-byte boundary before the
// call (0: the alignment GCC itself keeps).
extern "C" void CallWithStackOffset(void (*fn)(), int offset);
asm(R"(
    .text
    .globl _CallWithStackOffset
_CallWithStackOffset:
    push %ebp
    mov %esp, %ebp
    mov 8(%ebp), %eax
    mov 12(%ebp), %ecx
    and $-16, %esp
    sub %ecx, %esp
    call *%eax
    mov %ebp, %esp
    pop %ebp
    ret
)");

namespace effects_test {
namespace {

std::vector<DrawCall>* g_log = nullptr;
Matrix44 g_matrices[3];

// Loading, playing at a fractional speed, turning, drawing, and the matrix helpers.
void Scene() {
  SettingRef setting = Setting::Create();
  NodeData node = StillSprite(40);
  node.spawnCount = 12;
  node.spawnInterval = 0.5f;
  node.velocity = {{0.1f, 0.2f, 0.3f}, {0.5f, 0.5f, 0.5f}};
  node.acceleration = {{0, -0.01f, 0}, {0.01f, 0.01f, 0.01f}};
  node.rotation = {{0.1f, 0.2f, 0.3f}, {1, 1, 1}};
  node.spin = {{0, 0, 0.05f}, {0.1f, 0.1f, 0.1f}};
  node.scaleDeath = {2, 3, 4};
  node.colorDeath = {10, 20, 30, 40};
  EffectRef effect = MakeEffect(setting, OneNode(node), 1.5f);
  ManagerRef manager = Manager::Create(100);
  WireRecorders(manager, g_log);
  Handle h = manager->Play(effect, 1, 2, 3);
  manager->SetRotation(h, 0.3f, -0.7f, 1.1f);
  manager->SetScale(h, 2, 2, 2);
  manager->SetSpeed(h, 0.75f);
  for (int i = 0; i < 20; ++i) manager->Update();
  manager->Draw();
  g_matrices[0].LookAtRH({1, 2, -3}, {0, 0.5f, 0}, {0, 1, 0});
  Matrix44::Inverse(g_matrices[1], g_matrices[0]);
  g_matrices[2].OrthographicRH(640, 480, 0, 5000);
  Matrix44::Mul(g_matrices[2], g_matrices[1], g_matrices[2]);
}

TEST(StackAlignment, ASceneRunsTheSameFromAStackAlignedTo4Bytes) {
  std::vector<DrawCall> aligned;
  g_log = &aligned;
  CallWithStackOffset(&Scene, 0);
  Matrix44 alignedMatrices[3];
  std::memcpy(alignedMatrices, g_matrices, sizeof g_matrices);
  ASSERT_GT(aligned.size(), 10u);
  for (int offset : {4, 8, 12}) {
    SCOPED_TRACE(offset);
    std::vector<DrawCall> off;
    g_log = &off;
    CallWithStackOffset(&Scene, offset);
    ASSERT_EQ(off.size(), aligned.size());
    for (std::size_t i = 0; i < off.size(); ++i)
      EXPECT_EQ(std::memcmp(&off[i].instance, &aligned[i].instance, sizeof(NodeInstance)), 0) << i;
    EXPECT_EQ(std::memcmp(g_matrices, alignedMatrices, sizeof g_matrices), 0);
  }
  g_log = nullptr;
}

}  // namespace
}  // namespace effects_test

#endif
