// What a whiteboard page holds, and how a received record changes it: the
// objects in stacking order, the selection of ghosts, the members' pointers,
// the page background and the pictures whose parts are still arriving.
//
// The page view owns one and hands it every record for the page; repaints,
// scrolling and sending go through the view's DrawPage. UI thread only.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "whiteboard/DrawList.h"
#include "whiteboard/PictureObjects.h"
#include "whiteboard/PointerTools.h"

class PageContent {
 public:
  explicit PageContent(whiteboard::DrawPage* page) : page_(page) {}

  CDrawList& Objects() { return objects_; }
  const CDrawList& Objects() const { return objects_; }
  CDrawList& Selection() { return selection_; }
  XToolBackground* Background() const { return background_.get(); }
  const std::vector<std::unique_ptr<XToolPoint>>& Hands() const { return hands_; }
  bool IsBackgroundShared() const { return backgroundShared_; }
  bool IsBackgroundStored() const { return backgroundStored_; }
  void SetBackgroundShared(bool on) { backgroundShared_ = on; }
  void SetBackgroundStored(bool on) { backgroundStored_ = on; }
  // Removes the background and hands it over (null when there is none).
  std::unique_ptr<XToolBackground> TakeBackground() { return std::move(background_); }
  // Sets the background as it was stored (no sending, no page work).
  void SetBackground(std::unique_ptr<XToolBackground> background) {
    background_ = std::move(background);
  }
  void AddHand(std::unique_ptr<XToolPoint> hand) { hands_.push_back(std::move(hand)); }
  // Removes every pointer.
  void ClearHands() { hands_.clear(); }

  // Applies one record body for this page with the operation of its head.
  // 1 when handled; 0 for operations not handled here, refused records
  // (counts beyond the bytes or above the caps), pictures still incomplete,
  // a background for a page that has one, or a finished background on a
  // canvas of several pages.
  int ProcessWB(std::span<const uint8_t> body, int op);

  // Applies a DRAW_COLORS, DRAW_LINESTYLE, DRAW_FONTS or DRAW_SHAPES record
  // to the objects it names (the selection is left alone); false when the
  // record is refused. The ids read go to applied.
  bool ApplyStyleRecord(std::span<const uint8_t> body, int op,
                        std::vector<whiteboard::Guid>* applied = nullptr);

  // Places an object (received, drawn, pasted or inserted): 0 when placed,
  // non-zero when it is empty. An object with the id of one on the page
  // replaces it at the top; a second background is dropped.
  int InsertTool(std::unique_ptr<XToolDraw> tool, bool save, bool send, bool scroll);
  // Shows, moves or removes a member's pointer; the pointer, or null.
  XToolPoint* MoveHandPoint(bool show, std::string name, whiteboard::PointF position,
                            const whiteboard::Guid& creator);
  // The local member's pointer on this page, or null.
  XToolPoint* IsHandVisible() const;
  int ClearTools();
  // Sends the background, every object bottom first and every pointer.
  void SendView();

 private:
  // The ids of a list in a record: false when the count is negative, above
  // the cap or beyond the bytes.
  bool ReadIds(std::span<const uint8_t> body, size_t countAt, size_t idsAt,
               std::vector<whiteboard::Guid>& ids) const;
  void DropFromSelection(const std::vector<whiteboard::Guid>& ids);
  int ReceivePicturePart(std::span<const uint8_t> body, bool history);

  whiteboard::DrawPage* page_;
  CDrawList objects_;
  CDrawList selection_;
  std::vector<std::unique_ptr<XToolPoint>> hands_;
  std::unique_ptr<XToolBackground> background_;
  whiteboard::PictureAssembler pictureParts_;
  bool backgroundShared_ = false;
  bool backgroundStored_ = false;
};
