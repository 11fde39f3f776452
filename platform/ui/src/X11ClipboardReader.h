// Reading what another program holds on the X clipboard for the x11
// backend, without anyone waiting: it asks the owner for its targets, then
// for the first picture (PNG first, then BMP, JPEG, GIF) or else its text,
// taking answers that come in pieces (the incremental protocol, up to
// 64 MB), and hands the result to the window layer's clipboard
// (detail::ForeignClipboardReading / ForeignClipboardRead). It reads by
// itself whenever another program takes the clipboard (XFixes tells it),
// and again on request. An owner that does not answer a step within its
// deadline ends the read with nothing; its later answers are dropped.
// (A server without XFixes, unheard of now, never tells of new owners: what
// was read then holds until this process takes the clipboard itself.)
//
// Threads: the display thread only.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace ui::detail {

class X11ClipboardReader {
 public:
  using Clock = std::chrono::steady_clock;
  // How long the owner has for each answer (the targets, the data, each
  // piece of it): no one waits for it, so it is generous.
  static constexpr std::chrono::seconds kAnswerWait{10};
  static constexpr size_t kLongestAnswer = 64u << 20;  // bytes

  // `window` receives the answers (its property changes selected); they
  // are written to properties on it named after `property`.
  X11ClipboardReader(xcb_connection_t* conn, xcb_window_t window, const char* property);

  // Starts a read unless one runs; `heldHere`: this process owns the
  // clipboard, so nothing foreign is held.
  void Read(bool heldHere);
  // True when the event belonged to a read or told of a new owner.
  bool HandleEvent(const xcb_generic_event_t* e);
  // When the read in progress gives up; none when no read runs.
  std::optional<Clock::time_point> Deadline() const;
  // Gives up the read when its deadline has passed.
  void Tick(Clock::time_point now);

 private:
  xcb_atom_t Atom(const char* name);
  void OwnerChanged(xcb_window_t owner);
  void Ask(xcb_atom_t target);
  void Answered(std::optional<std::string> bytes);
  void AskNext();
  void Finish();
  bool HandleSelectionNotify(const xcb_selection_notify_event_t* ev);
  bool HandlePropertyNotify(const xcb_property_notify_event_t* ev);
  xcb_get_property_reply_t* TakeProperty();

  xcb_connection_t* conn_;
  xcb_window_t window_;
  // Each ask names the next property of the ring for its answer: an answer
  // to an ask given up (a read restarted for a new owner) then lands where
  // the ask in progress neither reads nor clears it.
  static constexpr size_t kAnswerProperties = 8;
  std::vector<xcb_atom_t> properties_;
  size_t nextProperty_ = 0;
  xcb_atom_t clipboard_, targets_, incr_, utf8_;
  std::vector<xcb_atom_t> pictureTargets_;  // best first
  uint8_t fixesEvent_ = 0;                  // XFixes' first event; 0 without XFixes

  struct Read_ {
    xcb_atom_t target = 0;            // asked for now
    xcb_atom_t property = 0;          // where its answer is written
    std::deque<xcb_atom_t> next;      // to ask for after it, in order
    std::optional<std::string> pieces;  // an answer in pieces so far
    Clock::time_point deadline;
  };
  std::optional<Read_> read_;
};

}  // namespace ui::detail
