// Layer budget, scaled band offsets, layer structure and layer positions of
// a BSAC frame. The budget gives each of the 100 layer indices the frame
// size at (16 + k) kbit/s per channel; the structure says which window group
// and coefficient range every layer adds; the positions say where each
// layer's data begins in the frame.
#include "bsac/layer_layout.h"

namespace kqbsac {

void build_layer_budget(int32_t sampling_rate, int32_t channels, int32_t frame_len,
                        LayerInfo layers[kLayerRecords]) {
    for (int k = 0; k < kLayerRecords; ++k) {
        layers[k] = LayerInfo{};
        if (sampling_rate <= 0) continue;
        // Bits of one channel per frame at the layer's rate, in exact integer
        // arithmetic, then each channel's share rounded down to whole bytes.
        const int64_t rate = 16000 + 1000 * static_cast<int64_t>(k);
        const int64_t q = static_cast<int64_t>(frame_len) * rate / sampling_rate;
        const int64_t bytes = q / 8;
        layers[k].budget_bits = static_cast<int32_t>(bytes * (channels == 2 ? 16 : 8));
    }
}

}  // namespace kqbsac
