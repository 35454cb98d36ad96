// Instances held one by one, laid out as the batches a manager hands a node
// renderer (the renderer tests and benchmarks draw such lists).
#pragma once

#include <algorithm>
#include <vector>

#include "Effekseer.h"

namespace renderer_test {

class InstanceBatches {
 public:
  explicit InstanceBatches(const std::vector<Effekseer::NodeInstance>& instances)
      : count_(static_cast<int32_t>(instances.size())), colors_(instances.size()) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) {
        rows_[r][c].resize(instances.size());
        for (std::size_t k = 0; k < instances.size(); ++k) rows_[r][c][k] = instances[k].transform.Values[r][c];
      }
    for (std::size_t k = 0; k < instances.size(); ++k) colors_[k] = instances[k].color;
  }
  int32_t Count() const { return count_; }

  // Begin, the batches (of batchSize at most) in order, End; allocates nothing.
  void Draw(Effekseer::NodeRenderer& node, const Effekseer::NodeRenderParameter& parameter,
            int32_t batchSize = Effekseer::kMaxBatchInstances) const {
    node.BeginRendering(parameter, count_);
    for (int32_t first = 0; first < count_; first += batchSize) {
      Effekseer::NodeInstanceBatch batch;
      batch.count = std::min(count_ - first, batchSize);
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) batch.rows[r][c] = rows_[r][c].data() + first;
      batch.colors = colors_.data() + first;
      node.Rendering(parameter, batch);
    }
    node.EndRendering(parameter);
  }

 private:
  int32_t count_;
  std::vector<float> rows_[4][3];
  std::vector<Effekseer::Color> colors_;
};

}  // namespace renderer_test
