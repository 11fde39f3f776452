// The HTML view: a page made of blocks stacked top to bottom, each its own
// litehtml document laid out at the view's width. A page call adds blocks
// at the end, so appending lays out only what it adds. Once laid out, a
// block keeps only its markup and a record of its drawing and text runs;
// its document is made again from the markup when an element of it is
// looked for or clicked (one at a time).
//
// A row of the chat page is laid out only when it comes into (or near)
// view, or when its text is read: a history of thousands of rows costs the
// few that show. Until then its height is an estimate (the mean of the rows
// measured so far), and the page's height is that of the measured rows plus
// the estimates. A width change marks every block stale, its last height
// kept as the estimate, and lays out again only what shows.
#pragma once

#include <litehtml.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "BlockRecord.h"
#include "PageContainer.h"
#include "PictureStore.h"
#include "gdi/Bitmap.h"
#include "web/ChatPage.h"
#include "web/HtmlView.h"
#include "web/PageCall.h"

namespace web {

class HtmlViewImpl final : public HtmlView {
 public:
  HtmlViewImpl(HtmlViewHost* host, HtmlViewOptions options);
  ~HtmlViewImpl() override;

  bool Navigate(const std::filesystem::path& page) override;
  bool HasDocument() const override { return loaded_; }
  std::string Title() const override { return title_; }
  bool ExecScript(std::string_view call) override;
  bool SetBodyHtml(std::string_view html) override;
  void Resize(int width, int height) override;
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  int ContentHeight() const override { return contentHeight_; }
  int ScrollY() const override { return scrollY_; }
  void ScrollTo(int y) override;
  void Paint(cairo_t* cr) override;
  void PaintTo(gdi::Bitmap& target) override;
  bool SetImage(const std::string& id, const std::filesystem::path& path) override;
  void FitImages(int width, bool force) override;
  void ClearImages() override;
  std::string ElementAttribute(const std::string& id, const std::string& name) const override;
  bool HasElement(const std::string& id) const override;
  void MouseDown(int x, int y) override;
  void MouseMove(int x, int y) override;
  void MouseUp(int x, int y) override;
  void DoubleClick(int x, int y) override;
  void RightClick(int x, int y) override;
  void SelectAll() override;
  bool HasSelection() const override;
  std::string SelectedText() const override;
  std::string Text() const override;
  bool KeyDown(ViewKey key, bool ctrl, std::string* copied) override;
  size_t BlockCount() const override { return blocks_.size(); }

 private:
  struct Block {
    std::string html;      // the body's markup, to lay it out again
    bool chatRow = false;  // a row of the chat page's container
    BlockRecord record;
    int top = 0;
    int height = 0;
    bool current = false;  // laid out at the view's width, `height` measured
    bool counted = false;  // a chat row whose height is in the estimate's mean
    // The block drawn once while it is on screen, so scrolling only copies.
    std::shared_ptr<gdi::Bitmap> picture;
  };
  using Run = BlockRecord::Run;
  // A place in the page: block index, run index within the block.
  struct Place {
    size_t block = 0;
    size_t run = 0;
    auto operator<=>(const Place&) const = default;
  };

  void AppendBlock(std::string html, bool chatRow);
  void LayOut(size_t index, Block& block);
  std::shared_ptr<litehtml::document> MakeDocument(const Block& block) const;
  // The document of a block, made again from its markup unless it is the
  // one made last.
  const std::shared_ptr<litehtml::document>& Document(size_t block) const;
  // Stacks the blocks from `from` on again. With keepView, a change above
  // the view's first block moves the scroll position with it, so what
  // shows stays where it was.
  void Restack(size_t from, bool keepView = false);
  // Lays out the stale blocks in (and near) the view until none is left
  // there; pinBottom keeps the view at the page's bottom meanwhile.
  void EnsureView(bool pinBottom = false);
  // Lays out the stale blocks [from, to] (their text is read). The view is
  // never a const object: a lookup that needs a block's layout makes it.
  void MeasureRange(size_t from, size_t to) const;
  int EstimatedRowHeight() const;
  // Sets the scroll position, kept within the page.
  void SetScroll(int y);
  void ClearBlocks();
  bool RunCall(const PageCall& call);
  const std::vector<Run>& Runs(size_t block) const;
  std::optional<Place> PlaceAt(int x, int y) const;
  std::optional<size_t> BlockAt(int y) const;
  litehtml::element::ptr FindElement(const std::string& id, size_t* block) const;
  std::string RunsText(Place from, Place to) const;
  void CheckScrollTop();
  // Draws a block at y from its picture, made first unless the block is
  // too tall for one (then it draws only what the clip shows).
  void DrawBlock(cairo_t* cr, size_t index, int y);
  void PaintBackground(cairo_t* cr, int top, int bottom) const;
  // Draws the view's rows [top, bottom) into the frame where the ring puts
  // them; DrawRows draws them into `frame` moved down by dy.
  void DrawIntoFrame(int top, int bottom);
  void DrawRows(gdi::Bitmap& frame, int top, int bottom, int dy);

  HtmlViewHost* host_;
  HtmlViewOptions options_;
  PictureStore pictures_;
  std::unordered_map<std::string, ImageOverride> sizes_;       // shown sizes by element id
  std::unordered_map<std::string, PictureSize> naturalSizes_;  // as read from the files
  mutable PageContainer container_;  // documents made again from a const lookup use it
  std::unique_ptr<litehtml::context> context_;
  std::unique_ptr<litehtml::css> pageCss_;
  std::shared_ptr<litehtml::document> pageShell_;  // keeps the page's style sheet alive
  std::deque<Block> blocks_;                       // grows without moving or doubling its blocks
  mutable size_t liveBlock_ = SIZE_MAX;
  mutable std::shared_ptr<litehtml::document> liveDocument_;
  ChatPage chat_;
  bool loaded_ = false;
  bool chatBlocks_ = false;  // blocks go into the page's container
  std::string title_;
  int width_ = 0;
  int height_ = 0;
  int contentHeight_ = 0;
  int scrollY_ = 0;
  int fitWidth_ = 0;
  int64_t measuredRowHeights_ = 0;  // sum over the counted chat rows
  size_t measuredRows_ = 0;
  bool topReported_ = true;
  std::optional<Place> anchor_;
  std::optional<Place> focus_;
  bool dragging_ = false;
  std::string playingAudio_;
  std::vector<size_t> pictured_;                     // blocks holding a picture
  std::vector<std::shared_ptr<gdi::Bitmap>> spare_;  // pictures let go, to draw into again
  // The view as last painted, at frameScrollY_, as a ring of rows whose
  // view row 0 is frame row frameOrigin_; any change but a scroll drops it.
  std::unique_ptr<gdi::Bitmap> frame_;
  int frameScrollY_ = 0;
  int frameOrigin_ = 0;
};

}  // namespace web
