// Touch manipulation of an object: the manipulation processor turns the
// contacts on an object into translation, scale and rotation deltas, and
// the event sink applies each delta to its object and repaints the page.
// Positions are in hundredths of a pixel, as the page feeds them. UI thread
// only; the processor calls its sink synchronously.
#pragma once

#include <cstdint>
#include <map>

#include "whiteboard/Tool.h"

namespace whiteboard {

class ManipulationEvents {
 public:
  virtual ~ManipulationEvents() = default;
  virtual void ManipulationStarted(float x, float y) = 0;
  // Translation in hundredths of a pixel, scale as a factor, rotation in
  // radians (clockwise on the screen); expansion is the change of the
  // contacts' mean distance.
  virtual void ManipulationDelta(float x, float y, float translationX, float translationY,
                                 float scale, float expansion, float rotation) = 0;
  virtual void ManipulationCompleted(float x, float y) = 0;
};

class ManipulationProcessor {
 public:
  // The sink is not owned; false when one is connected already.
  bool Connect(ManipulationEvents* sink);
  void ProcessDown(uint32_t contact, float x, float y);
  void ProcessMove(uint32_t contact, float x, float y);
  void ProcessUp(uint32_t contact, float x, float y);
  size_t ContactCount() const { return contacts_.size(); }

 private:
  struct Spread {
    float x = 0, y = 0, distance = 0, angle = 0;
  };
  Spread Measure() const;

  ManipulationEvents* sink_ = nullptr;
  std::map<uint32_t, PointF> contacts_;
};

// Applies a processor's deltas to one object and repaints its page.
class CManipulationEventSink : public ManipulationEvents {
 public:
  CManipulationEventSink(XToolDraw* target, DrawPage* page) : target_(target), page_(page) {}
  // False without a target, page or processor, and when connected already.
  bool Connect(ManipulationProcessor* processor);

  void ManipulationStarted(float x, float y) override;
  void ManipulationDelta(float x, float y, float translationX, float translationY, float scale,
                         float expansion, float rotation) override;
  void ManipulationCompleted(float x, float y) override;

  XToolDraw* Target() const { return target_; }
  int Started() const { return started_; }
  int Deltas() const { return deltas_; }
  int Completed() const { return completed_; }

 private:
  XToolDraw* target_;
  DrawPage* page_;
  bool connected_ = false;
  int started_ = 0, deltas_ = 0, completed_ = 0;
  double lastX_ = 0, lastY_ = 0;
};

}  // namespace whiteboard
