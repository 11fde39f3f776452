/*
 * Supplies a MakeX11Backend that makes no backend and returns null.
 */
#include "Internal.h"
#include "ui/Display.h"

namespace ui::detail {
std::unique_ptr<Backend> MakeX11Backend() { return nullptr; }
}  // namespace ui::detail
