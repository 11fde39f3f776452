/*
 * Turns the movements of several touch contacts into pan, zoom and rotation steps for a target
 * object. The processor keeps the last position of each contact, measures the group before and
 * after a move, and reports the difference to its one sink. The sink forwards real changes to the
 * target and then redraws the page.
 */
#include "whiteboard/Manipulation.h"

#include <cmath>

namespace whiteboard {

namespace {
constexpr float kPi = 3.14159265358979f;
}  // namespace

bool ManipulationProcessor::Connect(ManipulationEvents* sink) {
  // One sink for good: a second call fails and leaves the first connected.
  if (!sink || sink_) return false;
  sink_ = sink;
  return true;
}

// Gives the centre of the contacts and their mean distance from it. Contacts at (0, 0) and (6, 8)
// give centre (3, 4) and distance 5. The angle comes from the first two contacts in container
// order and stays unset below two.
ManipulationProcessor::Spread ManipulationProcessor::Measure() const {
  Spread s;
  if (contacts_.empty()) return s;
  for (const auto& [id, p] : contacts_) {
    s.x += p.X;
    s.y += p.Y;
  }
  s.x /= static_cast<float>(contacts_.size());
  s.y /= static_cast<float>(contacts_.size());
  for (const auto& [id, p] : contacts_) s.distance += std::hypot(p.X - s.x, p.Y - s.y);
  s.distance /= static_cast<float>(contacts_.size());
  if (contacts_.size() >= 2) {
    const PointF a = contacts_.begin()->second, b = std::next(contacts_.begin())->second;
    s.angle = std::atan2(b.Y - a.Y, b.X - a.X);
  }
  return s;
}

void ManipulationProcessor::ProcessDown(uint32_t contact, float x, float y) {
  const bool first = contacts_.empty();
  contacts_[contact] = PointF(x, y);
  if (first && sink_) sink_->ManipulationStarted(x, y);
}

void ManipulationProcessor::ProcessMove(uint32_t contact, float x, float y) {
  const auto found = contacts_.find(contact);
  // Moves of a contact that never went down are ignored.
  if (found == contacts_.end()) return;
  const Spread before = Measure();
  found->second = PointF(x, y);
  const Spread after = Measure();
  if (!sink_) return;
  float scale = 1, rotation = 0;
  if (contacts_.size() >= 2) {
    // Contacts lying on one spot have distance 0, so the scale stays 1.
    if (before.distance > 0) scale = after.distance / before.distance;
    rotation = after.angle - before.angle;
    // Takes the short way round: from 3.0 to -3.0 radians the difference is -6.0, which becomes
    // about 0.28.
    if (rotation > kPi) rotation -= 2 * kPi;
    if (rotation < -kPi) rotation += 2 * kPi;
  }
  sink_->ManipulationDelta(after.x, after.y, after.x - before.x, after.y - before.y, scale,
                           after.distance - before.distance, rotation);
}

void ManipulationProcessor::ProcessUp(uint32_t contact, float x, float y) {
  if (!contacts_.erase(contact)) return;
  // The gesture ends only when the last contact lifts.
  if (contacts_.empty() && sink_) sink_->ManipulationCompleted(x, y);
}

bool CManipulationEventSink::Connect(ManipulationProcessor* processor) {
  // The target and page must be set before connecting, because ManipulationDelta() uses both
  // unchecked.
  if (!processor || !target_ || !page_ || connected_) return false;
  connected_ = processor->Connect(this);
  return connected_;
}

void CManipulationEventSink::ManipulationStarted(float, float) { ++started_; }

void CManipulationEventSink::ManipulationDelta(float x, float y, float translationX,
                                               float translationY, float scale, float,
                                               float rotation) {
  ++deltas_;
  // A step that changes nothing is counted but causes no redraw.
  if (translationX == 0 && translationY == 0 && scale == 1 && rotation == 0) return;
  target_->OnManipulationDelta(x / 100, y / 100, translationX, translationY, scale, rotation);
  page_->Invalidate(false);
}

void CManipulationEventSink::ManipulationCompleted(float x, float y) {
  ++completed_;
  lastX_ = x;
  lastY_ = y;
}

}  // namespace whiteboard
