/*
 * Shows a page as a vertical stack of blocks, each parsed and laid out as its own litehtml
 * document and then kept as a record of drawing operations and text runs. Page calls go through
 * the chat state to AppendBlock, which lays a row out if it lies near the view and otherwise gives
 * it an estimated height. EnsureView later replaces estimates with real heights, and Restack moves
 * the blocks below. Painting replays records into per-block pictures and a frame reused while
 * scrolling, so whatever changes the look must drop that frame first. Selection and copying work
 * on the runs.
 */
#include "HtmlViewImpl.h"

#include <cairo.h>
#include <el_text.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "MasterCss.h"
#include "gdi/Bitmap.h"

namespace web {
namespace {

constexpr char kChatBlockHead[] = "<html><body><div class=\"container\">";
constexpr char kChatBlockTail[] = "</div></body></html>";
constexpr int kLineStep = 40;
// Upper limit of row bitmaps kept for reuse after their rows leave the view.
constexpr size_t kSparePictures = 8;
// Rows this far above and below the view are laid out with it, so a small
// scroll finds them ready.
constexpr int kLayOutMargin = 300;

// Works byte by byte and keeps the length, which Sections relies on. The unsigned char parameter
// matters because tolower is undefined for negative values other than EOF.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The text between <tag ...> and </tag> of a page, case-insensitively.
std::vector<std::string> Sections(const std::string& page, const std::string& tag) {
  std::vector<std::string> out;
  // Only the search uses the lowered copy; its offsets are applied to the original, so the text
  // returned keeps its case.
  std::string lower = Lower(page);
  size_t pos = 0;
  for (;;) {
    auto open = lower.find("<" + tag, pos);
    if (open == std::string::npos) break;
    auto start = lower.find('>', open);
    if (start == std::string::npos) break;
    auto close = lower.find("</" + tag, start);
    // A section that is never closed runs to the end of the page.
    if (close == std::string::npos) close = lower.size();
    out.push_back(page.substr(start + 1, close - start - 1));
    pos = close;
  }
  return out;
}

// Visits a parent before its children. A false from the visitor skips that element's children
// only; its siblings are still visited, so a visitor that wants to stop must keep returning false.
void WalkElements(const litehtml::element::ptr& el,
                  const std::function<bool(const litehtml::element::ptr&)>& visit) {
  if (!el || !visit(el)) return;
  for (size_t i = 0; i < el->get_children_count(); ++i)
    WalkElements(el->get_child(static_cast<int>(i)), visit);
}

// Whether a block's markup can hold an element named `id`: its text is
// there, or it is written in a way a plain search does not see.
bool MayName(const std::string& html, const std::string& id) {
  // A true costs the caller one parse, while a false makes it skip the block, so unclear cases
  // answer true. An id with a character that is escaped in HTML would not appear literally, and a
  // numeric reference could spell part of an id.
  return id.find_first_of("&<>\"'") != std::string::npos || html.find(id) != std::string::npos ||
         html.find("&#") != std::string::npos;
}

// Null for a missing argument as well as for a boolean, so callers may ask for an index before
// checking the count.
const std::string* StringArg(const PageCall& call, size_t i) {
  return i < call.args.size() ? std::get_if<std::string>(&call.args[i]) : nullptr;
}

}  // namespace

std::unique_ptr<HtmlView> HtmlView::Create(HtmlViewHost* host, HtmlViewOptions options) {
  return std::make_unique<HtmlViewImpl>(host, options);
}

HtmlViewImpl::HtmlViewImpl(HtmlViewHost* host, HtmlViewOptions options)
    : host_(host),
      options_(options),
      pictures_(options.maxPictureFileBytes),
      container_(&pictures_, &sizes_) {
  container_.onLink = [this](const std::string& url) {
    if (host_) host_->OnLink(url);
  };
}

HtmlViewImpl::~HtmlViewImpl() {
  // Documents hold fonts of the container: release them first.
  blocks_.clear();
  liveDocument_.reset();
  pageCss_.reset();
  pageShell_.reset();
}

bool HtmlViewImpl::Navigate(const std::filesystem::path& page) {
  frame_.reset();
  std::ifstream in(page, std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ClearBlocks();
  chat_.Clear();
  ClearImages();
  pageCss_.reset();
  pageShell_.reset();
  container_.SetBase(page.parent_path());
  container_.SetClientSize(width_, height_);
  // The old context is replaced only after ClearBlocks and the resets above have let go of the
  // documents made with it.
  context_ = std::make_unique<litehtml::context>();
  context_->load_master_stylesheet(kMasterCss);
  // This result is dropped; the call after parsing collects the sheets linked by the new page.
  container_.TakeImportedCss();
  // The page itself, laid out once for its title and its linked style
  // sheets; its body becomes the first block.
  pageShell_ = litehtml::document::createFromUTF8(text.c_str(), &container_, context_.get());
  title_ = container_.Caption();
  std::string css = container_.TakeImportedCss();
  // The page's own style sections follow the linked sheets, so at equal specificity their rules
  // win.
  for (const auto& style : Sections(text, "style")) css += style + "\n";
  pageCss_ = std::make_unique<litehtml::css>();
  pageCss_->parse_stylesheet(css.c_str(), container_.Base().string().c_str(), pageShell_, nullptr);
  pageCss_->sort_selectors();
  auto bodies = Sections(text, "body");
  std::string body = bodies.empty() ? std::string() : bodies.front();
  // A body with this exact attribute text, apart from case, marks a chat page. Its body is not
  // shown as a block; the page starts empty and rows arrive through page calls.
  chatBlocks_ = Lower(body).find("class=\"container\"") != std::string::npos;
  if (!chatBlocks_) AppendBlock(std::move(body), false);
  loaded_ = true;
  // Fired last, when the page is already marked loaded, so the host can run page calls from inside
  // the callback.
  if (host_) host_->OnDocumentComplete();
  return true;
}

bool HtmlViewImpl::SetBodyHtml(std::string_view html) {
  frame_.reset();
  if (!loaded_) return false;
  ClearBlocks();
  AppendBlock(std::string(html), false);
  return true;
}

bool HtmlViewImpl::ExecScript(std::string_view text) {
  frame_.reset();
  if (!loaded_) return false;
  auto call = ParsePageCall(text);
  if (!call) {
    if (host_) host_->OnTrace("page call refused: does not parse");
    return false;
  }
  return RunCall(*call);
}

bool HtmlViewImpl::RunCall(const PageCall& call) {
  const auto& f = call.function;
  if (f == "WinCall_Chat") {
    // The first seven arguments must be strings, in the order of the fields below. The eighth must
    // be present but is not read.
    if (call.args.size() != 8) return false;
    ChatMessage m;
    std::string* fields[] = {&m.rowId,    &m.senderId,   &m.name,       &m.contentHtml,
                             &m.dateTime, &m.avatarPath, &m.messageIcon};
    for (size_t i = 0; i < 7; ++i) {
      const std::string* arg = StringArg(call, i);
      if (!arg) return false;
      *fields[i] = *arg;
    }
    // Lets OnScrollToTop fire once more after a new message. A call with wrong arguments has
    // already returned and leaves the flag alone.
    topReported_ = false;
    for (auto& block : chat_.Chat(m)) AppendBlock(std::move(block.html), true);
    return true;
  }
  if (f == "WinCall_Notify") {
    const std::string *icon = StringArg(call, 0), *content = StringArg(call, 1),
                      *when = StringArg(call, 2);
    if (call.args.size() != 3 || !icon || !content || !when) return false;
    for (auto& block : chat_.Notify(*icon, *content, *when))
      AppendBlock(std::move(block.html), true);
    return true;
  }
  if (f == "WinCall_ScrollToBottom") {
    if (!call.args.empty()) return false;
    ScrollTo(-1);
    return true;
  }
  if (f == "Clear" || f == "WinCall_Clear") {
    if (!call.args.empty()) return false;
    // Blocks, grouping state and pictures go together: grouping left behind could make the next
    // message a further row of an item that is gone.
    ClearBlocks();
    chat_.Clear();
    ClearImages();
    return true;
  }
  if (host_) host_->OnTrace("page call refused: unknown function " + f);
  return false;
}

// Parses the block inside a small page of its own, with the context and style sheet shared by all
// blocks. Chat rows also get the container element around them, so rules written for content
// inside it apply. The width passed to the layout is at least 1, as a view not yet sized has none.
std::shared_ptr<litehtml::document> HtmlViewImpl::MakeDocument(const Block& block) const {
  container_.SetClientSize(width_, height_);
  std::string html = block.chatRow ? kChatBlockHead + block.html + kChatBlockTail
                                   : "<html><body>" + block.html + "</body></html>";
  auto doc =
      litehtml::document::createFromUTF8(html.c_str(), &container_, context_.get(), pageCss_.get());
  doc->render(std::max(width_, 1));
  return doc;
}

// Holds one document at a time. The reference returned is to that single slot, so asking for
// another block, or laying one out, replaces what it refers to.
const std::shared_ptr<litehtml::document>& HtmlViewImpl::Document(size_t block) const {
  if (liveBlock_ != block || !liveDocument_) {
    liveDocument_ = MakeDocument(blocks_[block]);
    liveBlock_ = block;
  }
  return liveDocument_;
}

// Builds the block's document, measures it and records its drawing and runs. It does not move
// other blocks: a caller that changes a height in the stack must call Restack. For a block being
// appended, the index is the place it is about to take.
void HtmlViewImpl::LayOut(size_t index, Block& block) {
  frame_.reset();
  auto doc = MakeDocument(block);
  if (block.chatRow) {
    // A row laid out before has its old height taken out of the sum, so it counts once. With rows
    // of 40 and 60 the sum is 100; if the second becomes 80, the sum is 120 and the average 60.
    if (block.counted) {
      measuredRowHeights_ -= block.height;
    } else {
      block.counted = true;
      ++measuredRows_;
    }
  }
  block.height = doc->height();
  if (block.chatRow) measuredRowHeights_ += block.height;
  block.current = true;
  container_.Record(*doc, block.record);
  // The cached bitmap shows the former layout and must be drawn again.
  block.picture.reset();
  // Kept as the live document, so a hit test on this block needs no second parse.
  liveDocument_ = std::move(doc);
  liveBlock_ = index;
}

// Adds a block at the end without moving the scroll position. With a view 600 high scrolled to 0,
// a chat row whose top is below 900 is laid out at once; one further down gets the average height
// for now.
void HtmlViewImpl::AppendBlock(std::string html, bool chatRow) {
  frame_.reset();
  Block block;
  block.html = std::move(html);
  block.chatRow = chatRow;
  block.top = contentHeight_;
  // A row that lands in view (or the first, the estimate's start) is laid
  // out now; one below the view waits until it is scrolled to.
  if (!chatRow || measuredRows_ == 0 || block.top < scrollY_ + height_ + kLayOutMargin) {
    LayOut(blocks_.size(), block);
  } else {
    block.height = EstimatedRowHeight();
  }
  contentHeight_ += block.height;
  blocks_.push_back(std::move(block));
}

int HtmlViewImpl::EstimatedRowHeight() const {
  return measuredRows_ == 0
             ? 0
             : static_cast<int>(measuredRowHeights_ / static_cast<int64_t>(measuredRows_));
}

// Recomputes the tops from block `from` on, after heights have changed. With keepView the same
// content stays at the view's top: if the view starts 10 pixels into a block whose top moves from
// 200 to 230, the scroll position goes from 210 to 240.
void HtmlViewImpl::Restack(size_t from, bool keepView) {
  frame_.reset();
  if (from >= blocks_.size()) {
    contentHeight_ = blocks_.empty() ? 0 : blocks_.back().top + blocks_.back().height;
    SetScroll(scrollY_);
    return;
  }
  // The block at the view's top and how far into it the view starts.
  std::optional<size_t> anchor = keepView ? BlockAt(scrollY_) : std::nullopt;
  int into = anchor ? scrollY_ - blocks_[*anchor].top : 0;
  int top = from == 0 ? 0 : blocks_[from - 1].top + blocks_[from - 1].height;
  for (size_t i = from; i < blocks_.size(); ++i) {
    blocks_[i].top = top;
    top += blocks_[i].height;
  }
  contentHeight_ = top;
  // Blocks up to and including `from` keep their tops, so only a later anchor needs the
  // correction.
  if (anchor && *anchor > from) scrollY_ = blocks_[*anchor].top + into;
  SetScroll(scrollY_);
}

// Lays out the stale blocks in and near the view. A real height that differs from its estimate
// moves the blocks below and may bring others into range, so passes repeat until no height
// changes. This ends because a repeated pass has made at least one more block current, and blocks
// stay current meanwhile.
void HtmlViewImpl::EnsureView(bool pinBottom) {
  if (width_ <= 0) return;
  for (;;) {
    // Replacing estimates changes the page's height and so where its bottom is; it is sought again
    // on each pass.
    if (pinBottom) SetScroll(-1);
    size_t first = BlockAt(std::max(0, scrollY_ - kLayOutMargin)).value_or(0);
    size_t changed = SIZE_MAX;
    for (size_t i = first; i < blocks_.size(); ++i) {
      if (blocks_[i].top >= scrollY_ + height_ + kLayOutMargin) break;
      if (blocks_[i].current) continue;
      int before = blocks_[i].height;
      LayOut(i, blocks_[i]);
      if (blocks_[i].height != before) changed = std::min(changed, i);
    }
    if (changed == SIZE_MAX) break;
    Restack(changed, !pinBottom);
  }
  if (pinBottom) SetScroll(-1);
}

// Lays out the stale blocks from `from` to `to` inclusive, so their runs can be read. It is const
// for the sake of readers such as RunsText, yet it changes heights, tops and possibly the scroll
// position, and drops the frame.
void HtmlViewImpl::MeasureRange(size_t from, size_t to) const {
  auto* self = const_cast<HtmlViewImpl*>(this);
  size_t changed = SIZE_MAX;
  for (size_t i = from; i <= to && i < blocks_.size(); ++i) {
    if (blocks_[i].current) continue;
    int before = blocks_[i].height;
    self->LayOut(i, self->blocks_[i]);
    if (blocks_[i].height != before) changed = std::min(changed, i);
  }
  if (changed != SIZE_MAX) self->Restack(changed, true);
}

// The selection, the list of pictured blocks and the live document all refer to blocks by index,
// so they must go with them. The scroll position is set directly, without reporting the top, and a
// playing voice is forgotten without calling the host.
void HtmlViewImpl::ClearBlocks() {
  frame_.reset();
  blocks_.clear();
  pictured_.clear();
  spare_.clear();
  liveDocument_.reset();
  liveBlock_ = SIZE_MAX;
  contentHeight_ = 0;
  scrollY_ = 0;
  anchor_.reset();
  focus_.reset();
  playingAudio_.clear();
}

void HtmlViewImpl::Resize(int width, int height) {
  frame_.reset();
  // Only a new width makes the layouts stale; a new height changes the visible range and the
  // scroll limit. Pictures sized by the program keep their size until FitImages is called.
  bool relayout = width != width_;
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  if (relayout) {
    // Every block is stale, its last height kept as the estimate; only
    // what shows is laid out again now.
    spare_.clear();
    for (auto& block : blocks_) {
      block.current = false;
      block.picture.reset();
    }
    liveDocument_.reset();
    liveBlock_ = SIZE_MAX;
  }
  Restack(0);
  EnsureView();
}

void HtmlViewImpl::ScrollTo(int y) {
  SetScroll(y);
  EnsureView(y < 0);
}

// Limits the position to the page: with content 1000 and a view of 600 the bottom is 400, so 550
// and -1 both give 400. Content shorter than the view gives 0. The top is checked only when the
// position really changes.
void HtmlViewImpl::SetScroll(int y) {
  int bottom = std::max(0, contentHeight_ - height_);
  int before = scrollY_;
  scrollY_ = y < 0 ? bottom : std::min(y, bottom);
  if (scrollY_ != before) CheckScrollTop();
}

void HtmlViewImpl::CheckScrollTop() {
  if (scrollY_ != 0 || topReported_) return;
  // Set before the callback, so a scroll made by the host inside it does not report again.
  topReported_ = true;
  if (host_) host_->OnScrollToTop();
}

// Binary search for the last block whose top is at or above y, which needs the tops in ascending
// order. With tops 0, 50 and 120, y = 60 gives block 1, and y = 500 gives block 2 even if the page
// ends before it.
std::optional<size_t> HtmlViewImpl::BlockAt(int y) const {
  if (blocks_.empty() || y < 0) return std::nullopt;
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), y,
                             [](int value, const Block& b) { return value < b.top; });
  if (it == blocks_.begin()) return std::nullopt;
  return static_cast<size_t>(it - blocks_.begin() - 1);
}

void HtmlViewImpl::Paint(cairo_t* cr) {
  if (width_ <= 0 || height_ <= 0) return;
  // Has to come before the frame is examined, since laying out a block drops the frame and may
  // move the scroll position.
  EnsureView();
  if (!frame_ || frame_->Width() != width_ || frame_->Height() != height_) {
    frame_ = std::make_unique<gdi::Bitmap>(width_, height_);
    frameScrollY_ = scrollY_;
    frameOrigin_ = 0;
    DrawIntoFrame(0, height_);
  } else if (frameScrollY_ != scrollY_) {
    // The frame is a ring of rows: scrolling moves where the view's first
    // row is and draws only the strip that comes into view.
    int shift = scrollY_ - frameScrollY_;
    frameScrollY_ = scrollY_;
    if (std::abs(shift) >= height_) {
      frameOrigin_ = 0;
      DrawIntoFrame(0, height_);
    } else {
      // The remainder of a negative number is negative in C++, hence the second step. With height
      // 100 and origin 0, a shift of 30 gives origin 30 and draws view rows 70 to 100 into frame
      // rows 0 to 30; a shift of -30 gives origin 70.
      frameOrigin_ = ((frameOrigin_ + shift) % height_ + height_) % height_;
      if (shift > 0)
        DrawIntoFrame(height_ - shift, height_);
      else
        DrawIntoFrame(0, -shift);
    }
  }
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // View rows [0, height - origin) are the frame's rows from the origin on,
  // the rest its first rows.
  int split = height_ - frameOrigin_;
  cairo_rectangle(cr, 0, 0, width_, split);
  cairo_clip(cr);
  cairo_set_source_surface(cr, frame_->Surface(), 0, -frameOrigin_);
  cairo_paint(cr);
  cairo_reset_clip(cr);
  if (frameOrigin_ > 0) {
    cairo_rectangle(cr, 0, split, width_, frameOrigin_);
    cairo_clip(cr);
    cairo_set_source_surface(cr, frame_->Surface(), 0, split);
    cairo_paint(cr);
  }
  cairo_restore(cr);
  // Pictures of blocks scrolled away are let go.
  size_t first = BlockAt(scrollY_).value_or(0);
  size_t last = BlockAt(scrollY_ + height_ - 1).value_or(blocks_.empty() ? 0 : blocks_.size() - 1);
  std::erase_if(pictured_, [&](size_t i) {
    if (i < blocks_.size() && i >= first && i <= last) return false;
    if (i < blocks_.size()) {
      // Rows of a page are mostly of a few heights: the next row coming
      // into view draws into one let go here.
      auto& picture = blocks_[i].picture;
      // Reused only when nothing else holds the bitmap and it still has the view's width;
      // DrawBlock takes a spare only if its size matches exactly.
      if (picture && picture.use_count() == 1 && picture->Width() == width_ &&
          spare_.size() < kSparePictures)
        spare_.push_back(std::move(picture));
      picture.reset();
    }
    return true;
  });
}

// Draws view rows top to bottom into the ring, in two parts when they pass its end. With height
// 100 and origin 30, rows 50 to 100 start at frame row 80: rows 50 to 70 fill it to the end, and
// rows 70 to 100 go to frame rows 0 to 30.
void HtmlViewImpl::DrawIntoFrame(int top, int bottom) {
  int at = (frameOrigin_ + top) % height_;  // the frame row of view row `top`
  int fits = std::min(bottom - top, height_ - at);
  DrawRows(*frame_, top, top + fits, at - top);
  if (top + fits < bottom) DrawRows(*frame_, top + fits, bottom, -(top + fits));
}

void HtmlViewImpl::DrawRows(gdi::Bitmap& frame, int top, int bottom, int dy) {
  cairo_t* cr = cairo_create(frame.Surface());
  cairo_translate(cr, 0, dy);
  cairo_rectangle(cr, 0, top, width_, bottom - top);
  cairo_clip(cr);
  auto first = BlockAt(scrollY_ + top).value_or(0);
  std::optional<Place> from, to;
  // The user may drag upwards, so the two ends are put in order here. The highlight is drawn over
  // the block and not into its cached picture, which therefore stays usable when the selection
  // changes.
  if (anchor_ && focus_) {
    from = std::min(*anchor_, *focus_);
    to = std::max(*anchor_, *focus_);
  }
  // Blocks draw their own background; the rows between and below them get
  // the page's.
  int drawn = top;
  for (size_t i = first; i < blocks_.size(); ++i) {
    const Block& block = blocks_[i];
    int y = block.top - scrollY_;
    if (y >= bottom) break;
    if (y > drawn) PaintBackground(cr, drawn, y);
    drawn = std::max(drawn, y + block.height);
    cairo_save(cr);
    cairo_rectangle(cr, 0, y, width_, block.height);
    cairo_clip(cr);
    DrawBlock(cr, i, y);
    if (from && i >= from->block && i <= to->block) {
      const auto& runs = Runs(i);
      size_t r0 = i == from->block ? from->run : 0;
      // SelectAll leaves SIZE_MAX as the last run, which is cut to the real count here. For a
      // block without runs the subtraction wraps around, and the empty test in the loop keeps it
      // from being used.
      size_t r1 =
          i == to->block ? std::min(to->run, runs.empty() ? 0 : runs.size() - 1) : runs.size() - 1;
      // The boxes are gathered into one path and filled once, so overlapping boxes do not darken
      // the translucent colour twice.
      cairo_set_source_rgba(cr, 0.2, 0.4, 0.9, 0.35);
      for (size_t r = r0; !runs.empty() && r <= r1 && r < runs.size(); ++r)
        cairo_rectangle(cr, runs[r].x, y + runs[r].y, runs[r].w, runs[r].h);
      cairo_fill(cr);
    }
    cairo_restore(cr);
  }
  if (drawn < bottom) PaintBackground(cr, drawn, bottom);
  cairo_destroy(cr);
  cairo_surface_flush(frame.Surface());
}

void HtmlViewImpl::PaintBackground(cairo_t* cr, int top, int bottom) const {
  cairo_save(cr);
  cairo_rectangle(cr, 0, top, width_, bottom - top);
  cairo_clip(cr);
  uint32_t bg = options_.background;
  cairo_set_source_rgb(cr, ((bg >> 16) & 0xFF) / 255.0, ((bg >> 8) & 0xFF) / 255.0,
                       (bg & 0xFF) / 255.0);
  cairo_paint(cr);
  cairo_restore(cr);
}

void HtmlViewImpl::DrawBlock(cairo_t* cr, size_t index, int y) {
  constexpr int kLargestPicture = 4096;
  Block& block = blocks_[index];
  // Empty blocks and those taller than the limit get no bitmap; they are replayed directly at the
  // end of the function.
  if (!block.picture && block.height > 0 && block.height <= kLargestPicture && width_ > 0) {
    // Drawn whole once, on the page's background, and copied from then on
    // while it stays in view.
    std::shared_ptr<gdi::Bitmap> picture;
    auto spare = std::find_if(spare_.begin(), spare_.end(), [&](const auto& bitmap) {
      return bitmap->Width() == width_ && bitmap->Height() == block.height;
    });
    if (spare != spare_.end()) {
      picture = std::move(*spare);
      spare_.erase(spare);
    } else {
      picture = std::make_shared<gdi::Bitmap>(width_, block.height);
    }
    cairo_t* pc = cairo_create(picture->Surface());
    // Covers the whole bitmap, which also wipes what a reused one still shows from its former row.
    PaintBackground(pc, 0, block.height);
    container_.Replay(pc, block.record, 0, 0);
    cairo_destroy(pc);
    cairo_surface_flush(picture->Surface());
    block.picture = std::move(picture);
    // The index may still be listed if a new layout dropped the picture while the block was in
    // view.
    if (std::find(pictured_.begin(), pictured_.end(), index) == pictured_.end())
      pictured_.push_back(index);
  }
  if (block.picture) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, block.picture->Surface(), 0, y);
    cairo_paint(cr);
    cairo_restore(cr);
    return;
  }
  PaintBackground(cr, y, y + block.height);
  container_.Replay(cr, block.record, 0, y);
}

void HtmlViewImpl::PaintTo(gdi::Bitmap& target) {
  cairo_t* cr = cairo_create(target.Surface());
  Paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(target.Surface());
}

// Searches blocks in page order, parsing only those whose markup may hold the id. The element
// belongs to the live document, so use it before another block's document is asked for.
litehtml::element::ptr HtmlViewImpl::FindElement(const std::string& id, size_t* blockIndex) const {
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (!MayName(blocks_[i].html, id)) continue;
    litehtml::element::ptr found;
    WalkElements(Document(i)->root(), [&](const litehtml::element::ptr& el) {
      if (found) return false;
      const char* a = el->get_attr("id");
      const char* n = el->get_attr("name");
      if ((a && id == a) || (n && id == n)) found = el;
      return !found;
    });
    if (found) {
      if (blockIndex) *blockIndex = i;
      return found;
    }
  }
  return nullptr;
}

bool HtmlViewImpl::HasElement(const std::string& id) const {
  return FindElement(id, nullptr) != nullptr;
}

std::string HtmlViewImpl::ElementAttribute(const std::string& id, const std::string& name) const {
  auto el = FindElement(id, nullptr);
  const char* value = el ? el->get_attr(name.c_str()) : nullptr;
  return value ? value : "";
}

bool HtmlViewImpl::SetImage(const std::string& id, const std::filesystem::path& path) {
  frame_.reset();
  if (width_ <= 0) return false;
  size_t block = 0;
  if (!FindElement(id, &block)) return false;
  const gdi::Bitmap* picture = pictures_.Get(path);
  if (!picture) return false;
  PictureSize natural{picture->Width(), picture->Height()};
  // The natural size is kept so that FitImages scales from the original; after a narrow view, a
  // wider one can enlarge the picture again.
  naturalSizes_[id] = natural;
  // Must be stored before LayOut, because the container was given this map to size pictures by. In
  // a view 1000 wide the limit is 900 - 160 = 740, so a 1480 x 1000 picture is shown at 740 x 500
  // if the screen is tall enough.
  sizes_[id] = {FitPicture(natural, width_, options_.screenHeight), path.string()};
  fitWidth_ = width_;
  LayOut(block, blocks_[block]);
  Restack(block);
  return true;
}

void HtmlViewImpl::FitImages(int width, bool force) {
  frame_.reset();
  if (width == fitWidth_ && !force) return;
  fitWidth_ = width;
  size_t firstChanged = blocks_.size();
  for (const auto& [id, natural] : naturalSizes_) {
    size_t block = 0;
    if (!FindElement(id, &block)) continue;
    PictureSize shown =
        natural.width == 0 ? PictureSize{0, natural.height} : FitPicture(natural, width, 0);
    sizes_[id].size = shown;
    LayOut(block, blocks_[block]);
    firstChanged = std::min(firstChanged, block);
  }
  // One pass from the topmost block laid out again moves everything below it.
  if (firstChanged < blocks_.size()) Restack(firstChanged);
}

void HtmlViewImpl::ClearImages() {
  frame_.reset();
  sizes_.clear();
  naturalSizes_.clear();
  pictures_.Clear();
}

const std::vector<HtmlViewImpl::Run>& HtmlViewImpl::Runs(size_t block) const {
  return blocks_[block].record.runs;
}

// Finds the run nearest to a point in the view, by vertical distance first and horizontal distance
// second; a point inside a run's box has distance 0 both ways. The first run wins a tie, and a
// block without runs gives run 0.
std::optional<HtmlViewImpl::Place> HtmlViewImpl::PlaceAt(int x, int y) const {
  auto block = BlockAt(std::max(0, y + scrollY_));
  if (!block) return blocks_.empty() ? std::nullopt : std::optional<Place>(Place{0, 0});
  int ly = y + scrollY_ - blocks_[*block].top;
  const auto& runs = Runs(*block);
  Place best{*block, 0};
  // Below the block's last line: its end, in the order the text is read.
  int lowest = 0;
  for (const auto& run : runs) lowest = std::max(lowest, run.bottom());
  if (!runs.empty() && ly >= lowest) return Place{*block, runs.size() - 1};
  long bestDy = -1, bestDx = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    const auto& p = runs[r];
    long dy = ly < p.y ? p.y - ly : (ly >= p.bottom() ? ly - p.bottom() + 1 : 0);
    long dx = x < p.x ? p.x - x : (x >= p.right() ? x - p.right() + 1 : 0);
    if (bestDy < 0 || dy < bestDy || (dy == bestDy && dx < bestDx)) {
      best.run = r;
      bestDy = dy;
      bestDx = dx;
    }
  }
  return best;
}

std::string HtmlViewImpl::RunsText(Place from, Place to) const {
  // Blocks not laid out yet have no runs of their own to read, so they are measured first.
  MeasureRange(from.block, to.block);
  std::string out;
  for (size_t b = from.block; b <= to.block && b < blocks_.size(); ++b) {
    const auto& runs = Runs(b);
    if (runs.empty()) continue;
    size_t r0 = b == from.block ? from.run : 0;
    size_t r1 = b == to.block ? std::min(to.run, runs.size() - 1) : runs.size() - 1;
    const Run* previous = nullptr;
    if (!out.empty() && out.back() != '\n') out += '\n';
    for (size_t r = r0; r <= r1 && r < runs.size(); ++r) {
      const Run& run = runs[r];
      std::string_view text = blocks_[b].record.Text(run.first, run.count);
      if (previous) {
        // A run starting at or below the middle of the previous one begins a new line. After a run
        // at y 10 with height 20 the limit is 20: a run at 14 stays on the line, one at 22 does
        // not.
        if (run.y >= previous->bottom() - previous->h / 2) {
          out += '\n';
        } else if (run.x > previous->right() + 2 && !out.empty() && out.back() != ' ' &&
                   text != " ") {
          out += ' ';  // cells of one row
        }
      }
      out += text;
      if (run.blankAfter) out += ' ';
      previous = &run;
    }
  }
  return out;
}

void HtmlViewImpl::SelectAll() {
  frame_.reset();
  if (blocks_.empty()) return;
  anchor_ = Place{0, 0};
  // The last block may not be laid out yet, so its run count is unknown; SIZE_MAX stands for its
  // last run, and the readers cut it down.
  focus_ = Place{blocks_.size() - 1, SIZE_MAX};
}

bool HtmlViewImpl::HasSelection() const {
  if (!anchor_ || !focus_ || *anchor_ == *focus_) return false;
  // Block by block, so a selection over a long page lays out only rows up
  // to the first that has a word in it.
  Place from = std::min(*anchor_, *focus_), to = std::max(*anchor_, *focus_);
  for (size_t b = from.block; b <= to.block && b < blocks_.size(); ++b) {
    std::string text =
        RunsText(b == from.block ? from : Place{b, 0}, b == to.block ? to : Place{b, SIZE_MAX});
    if (text.find_first_not_of(" \n\t") != std::string::npos) return true;
  }
  return false;
}

std::string HtmlViewImpl::SelectedText() const {
  if (!anchor_ || !focus_ || *anchor_ == *focus_) return {};
  return RunsText(std::min(*anchor_, *focus_), std::max(*anchor_, *focus_));
}

std::string HtmlViewImpl::Text() const {
  if (blocks_.empty()) return {};
  return RunsText(Place{0, 0}, Place{blocks_.size() - 1, SIZE_MAX});
}

void HtmlViewImpl::MouseDown(int x, int y) {
  frame_.reset();
  EnsureView();
  anchor_ = focus_ = PlaceAt(x, y);
  dragging_ = true;
  if (auto block = BlockAt(y + scrollY_)) {
    litehtml::position::vector redraw;
    // litehtml takes the point in the block's own coordinates first, then in the view's. The
    // redraw boxes are ignored because the whole frame has been dropped.
    Document(*block)->on_lbutton_down(x, y + scrollY_ - blocks_[*block].top, x, y, redraw);
  }
}

void HtmlViewImpl::MouseMove(int x, int y) {
  frame_.reset();
  EnsureView();
  if (!dragging_) return;
  focus_ = PlaceAt(x, y);
}

void HtmlViewImpl::MouseUp(int x, int y) {
  frame_.reset();
  EnsureView();
  if (!dragging_) return;
  dragging_ = false;
  focus_ = PlaceAt(x, y);
  auto block = BlockAt(y + scrollY_);
  if (!block) return;
  int ly = y + scrollY_ - blocks_[*block].top;
  litehtml::position::vector redraw;
  Document(*block)->on_lbutton_up(x, ly, x, y, redraw);
  // Press and release on different runs make a selection, which must not start or stop a voice.
  if (anchor_ != focus_) return;
  // A click on a voice element plays it or stops it.
  auto el = Document(*block)->root()->get_element_by_point(x, ly, x, y);
  // The click may land on something inside the voice element, so its parents are searched too. The
  // handler's text is only recognised, never run.
  for (; el; el = el->parent()) {
    const char* onclick = el->get_attr("onclick");
    if (!onclick || std::string(onclick).find("audio_play(") == std::string::npos) continue;
    std::string id = el->get_attr("id", "");
    if (!host_ || id.empty()) return;
    if (id == playingAudio_) {
      if (host_->OnAudioStop(id)) playingAudio_.clear();
      return;
    }
    // One voice plays at a time. If the host refuses to stop the current one, the new one is not
    // started and the current one stays marked as playing.
    if (!playingAudio_.empty()) {
      if (!host_->OnAudioStop(playingAudio_)) return;
      playingAudio_.clear();
    }
    if (host_->OnAudioPlay(id)) playingAudio_ = id;
    return;
  }
}

void HtmlViewImpl::DoubleClick(int x, int y) {
  frame_.reset();
  EnsureView();
  auto block = BlockAt(y + scrollY_);
  if (!block || !host_) return;
  int ly = y + scrollY_ - blocks_[*block].top;
  auto el = Document(*block)->root()->get_element_by_point(x, ly, x, y);
  // The picture itself must be hit; parents are not searched here. One without a source is
  // ignored, while a missing id is passed on as empty text.
  if (!el || std::string(el->get_tagName()) != "img") return;
  const char* handler = el->get_attr("ondblclick");
  if (!handler || std::string(handler).find("OnDbClickImage(") == std::string::npos) return;
  std::string src = el->get_attr("src", "");
  if (!src.empty()) host_->OnDbClickImage(el->get_attr("id", ""), src);
}

void HtmlViewImpl::RightClick(int x, int y) {
  frame_.reset();
  if (host_) host_->OnContextMenu(HasSelection() ? 1 : 0, x, y);
}

bool HtmlViewImpl::KeyDown(ViewKey key, bool ctrl, std::string* copied) {
  frame_.reset();
  if (key == ViewKey::F5) return true;
  if (ctrl) {
    if (key == ViewKey::A) SelectAll();
    // Only hands the text to the caller, and does nothing if no place for it was given; the key
    // counts as used either way.
    if (key == ViewKey::C && copied) *copied = SelectedText();
    return true;
  }
  switch (key) {
    case ViewKey::Up:
      // Cut off at 0 because ScrollTo takes a negative value as the bottom: from 30, one step up
      // would give -10 and jump to the end. Moving down needs no such limit, as SetScroll stops at
      // the bottom.
      ScrollTo(std::max(0, scrollY_ - kLineStep));
      return true;
    case ViewKey::Down:
      ScrollTo(scrollY_ + kLineStep);
      return true;
    case ViewKey::PageUp:
      ScrollTo(std::max(0, scrollY_ - height_));
      return true;
    case ViewKey::PageDown:
      ScrollTo(scrollY_ + height_);
      return true;
    case ViewKey::Home:
      ScrollTo(0);
      return true;
    case ViewKey::End:
      ScrollTo(-1);
      return true;
    default:
      return false;
  }
}

}  // namespace web
