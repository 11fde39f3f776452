// The cursors of the drawing tools over a page: a picture of its own for
// every tool that draws (a cross with the shape it makes, a pencil, an
// eraser), the system's hand for the pointer, and for the move tool the
// four-way arrows while the page is larger than its window.
#pragma once

#include "gdi/Bitmap.h"
#include "ui/Window.h"
#include "whiteboard/Tool.h"

namespace whiteboard {

// The cursor of a tool (null: the window's own cursor). Made once per
// process, on first use; any thread.
ui::HCURSOR ToolCursor(TOOL_TYPE tool, bool pannable);
// The picture of a tool's own cursor and its hot spot; an empty bitmap for
// the tools that show a system cursor.
gdi::Bitmap ToolCursorPicture(TOOL_TYPE tool, int* hotX = nullptr, int* hotY = nullptr);

}  // namespace whiteboard
