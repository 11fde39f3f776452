// Colour matrices and colour keys for DrawImage.
#include <algorithm>
#include <cmath>

#include "gdi/Plus.h"

namespace gdi::plus {

// A null matrix or a single NaN or infinite entry is refused before the assignment, so the earlier
// matrix stays in force.
Status ImageAttributes::SetColorMatrix(const ColorMatrix* matrix) {
  if (!matrix) return InvalidParameter;
  for (const auto& row : matrix->m)
    for (float v : row)
      if (!std::isfinite(v)) return InvalidParameter;
  matrix_ = *matrix;
  return Ok;
}

// Alpha takes no part in the check, and a refused pair leaves the earlier key in place.
Status ImageAttributes::SetColorKey(Color low, Color high) {
  if (low.GetR() > high.GetR() || low.GetG() > high.GetG() || low.GetB() > high.GetB())
    return InvalidParameter;
  key_ = std::make_pair(low, high);
  return Ok;
}

// Reports when the adjustment comes down to one opacity factor: no key, and a matrix that differs
// from identity at [3][3] alone. An alpha scale of 0.5 returns 0.5.
std::optional<float> ImageAttributes::PlainOpacity() const {
  if (key_) return std::nullopt;
  if (!matrix_) return 1.0f;
  const auto& m = matrix_->m;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) {
      if (r == 3 && c == 3) continue;
      float identity = (r == c) ? 1.0f : 0.0f;
      if (m[r][c] != identity) return std::nullopt;
    }
  return std::clamp(m[3][3], 0.0f, 1.0f);
}

bool ImageAttributes::Apply(ARGB in, ARGB* out) const {
  Color c(in);
  // The key is tested on the incoming colour, before the matrix. Both ends count, and a hit leaves
  // *out unwritten.
  if (key_) {
    const auto& [lo, hi] = *key_;
    if (c.GetR() >= lo.GetR() && c.GetR() <= hi.GetR() && c.GetG() >= lo.GetG() &&
        c.GetG() <= hi.GetG() && c.GetB() >= lo.GetB() && c.GetB() <= hi.GetB())
      return false;
  }
  if (!matrix_) {
    *out = in;
    return true;
  }
  const float v[5] = {c.GetR() / 255.0f, c.GetG() / 255.0f, c.GetB() / 255.0f, c.GetA() / 255.0f, 1.0f};
  uint8_t result[4];
  for (int col = 0; col < 4; ++col) {
    float sum = 0;
    for (int row = 0; row < 5; ++row) sum += v[row] * matrix_->m[row][col];
    // Alpha 255 scaled by 0.5 gives 127.5, which rounds to 128. The clamp keeps a sum above 1 from
    // wrapping in the byte.
    result[col] = static_cast<uint8_t>(std::lround(std::clamp(sum, 0.0f, 1.0f) * 255.0f));
  }
  *out = Color(result[3], result[0], result[1], result[2]).GetValue();
  return true;
}

}  // namespace gdi::plus
