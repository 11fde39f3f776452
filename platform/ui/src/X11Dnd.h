// The receiving side of XDND (version 5) for the x11 backend: other
// programs' drags over the program's top-level windows become the window
// layer's drags (ui/DragDrop.h). The offered text/uri-list is fetched once
// at XdndEnter; positions and the drop wait until it has arrived.
//
// Threads: the display thread only; answers of the drop targets come back
// through post, which hands work to the display thread.
#pragma once

#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/DragDrop.h"

namespace ui::detail {

class X11DropReceiver {
 public:
  X11DropReceiver(xcb_connection_t* conn, xcb_window_t requestor, size_t maxRequestBytes,
                  std::function<void(std::function<void()>)> post);
  // Marks a top-level window as a drop site.
  void MakeAware(xcb_window_t window);
  // True when the event belonged to the drag protocol.
  bool HandleClientMessage(const xcb_client_message_event_t* ev);
  bool HandleSelectionNotify(const xcb_selection_notify_event_t* ev);

 private:
  xcb_atom_t Atom(const char* name);
  std::string AtomName(xcb_atom_t atom);
  void Reset();
  void Enter(const xcb_client_message_event_t* ev);
  void DeliverPosition();
  void DeliverDrop();
  void Send(xcb_window_t to, xcb_atom_t type, const uint32_t (&data)[5]);
  DROPEFFECT EffectOf(xcb_atom_t action) const;
  xcb_atom_t ActionOf(DROPEFFECT effect) const;

  xcb_connection_t* conn_;
  xcb_window_t requestor_;
  size_t maxRequestBytes_;
  std::function<void(std::function<void()>)> post_;
  xcb_atom_t aware_, enter_, position_, status_, leave_, drop_, finished_, selection_, typeList_,
      uriList_, property_, copy_, move_, link_;

  // The drag in progress.
  xcb_window_t source_ = 0;
  xcb_window_t target_ = 0;
  uint32_t version_ = 5;
  uint64_t generation_ = 0;  // answers of an older drag are dropped
  std::shared_ptr<DragData> data_;
  bool dataReady_ = false;
  bool dataSent_ = false;
  std::optional<POINT> pendingPosition_;
  POINT lastPoint_{};
  xcb_atom_t action_ = 0;
  bool dropPending_ = false;
};

}  // namespace ui::detail
