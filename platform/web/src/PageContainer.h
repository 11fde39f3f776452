// What litehtml asks of its host, answered with Pango text, Cairo drawing
// and local files: fonts and text measures, pictures, style sheets, clip
// rectangles, links. A document is drawn into a BlockRecord (Record) and
// the record drawn with Cairo (Replay), so the document need not be kept;
// fonts therefore belong to the container, shared by every document.
#pragma once

#include <cairo.h>
#include <litehtml.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "BlockRecord.h"
#include "PictureStore.h"
#include "gdi/PangoTarget.h"

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace web {

class PageContainer final : public litehtml::document_container {
 public:
  PageContainer(PictureStore* pictures,
                const std::unordered_map<std::string, ImageOverride>* sizes);
  ~PageContainer();
  PageContainer(const PageContainer&) = delete;
  PageContainer& operator=(const PageContainer&) = delete;

  void SetBase(const std::filesystem::path& base) { base_ = base; }
  const std::filesystem::path& Base() const { return base_; }
  void SetClientSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  // Style sheet text of the links met since the last call.
  std::string TakeImportedCss();
  const std::string& Caption() const { return caption_; }
  std::function<void(const std::string&)> onLink;

  // What `doc` (laid out) draws, and its text runs, in its own coordinates.
  void Record(litehtml::document& doc, BlockRecord& out);
  // Draws a record with its top-left corner at (dx, dy); words wholly
  // outside the clip are not shaped.
  void Replay(cairo_t* cr, const BlockRecord& record, int dx, int dy);

  litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                 litehtml::font_style italic, unsigned int decoration,
                                 litehtml::font_metrics* fm) override;
  void delete_font(litehtml::uint_ptr hFont) override;
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override;
  void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                 litehtml::web_color color, const litehtml::position& pos) override;
  int pt_to_px(int pt) const override { return pt * 96 / 72; }
  int get_default_font_size() const override { return 12; }
  const litehtml::tchar_t* get_default_font_name() const override { return "Arial"; }
  void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
  void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                  bool redraw_on_ready) override;
  void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                      litehtml::size& sz) override;
  void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
  void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                    const litehtml::position& draw_pos, bool root) override;
  void set_caption(const litehtml::tchar_t* caption) override { caption_ = caption ? caption : ""; }
  void set_base_url(const litehtml::tchar_t*) override {}
  void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
  void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override;
  void set_cursor(const litehtml::tchar_t*) override {}
  void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
  void import_css(litehtml::tstring& text, const litehtml::tstring& url,
                  litehtml::tstring& baseurl) override;
  void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius,
                bool valid_x, bool valid_y) override;
  void del_clip() override;
  void get_client_rect(litehtml::position& client) const override;
  std::shared_ptr<litehtml::element> create_element(
      const litehtml::tchar_t* tag_name, const litehtml::string_map& attributes,
      const std::shared_ptr<litehtml::document>& doc) override;
  void get_media_features(litehtml::media_features& media) const override;
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

 private:
  struct Font;
  const gdi::Bitmap* Picture(const std::string& src);
  void ApplyClip(cairo_t* cr) const;
  Font* FontOf(litehtml::uint_ptr handle) const;
  // A word laid out for drawing in the drawing context's current state.
  struct ShapedWord {
    ShapedWord() = default;
    ShapedWord(ShapedWord&& other) noexcept
        : layout(std::exchange(other.layout, nullptr)),
          serial(other.serial),
          baseline(other.baseline),
          width(other.width),
          glyphs(std::move(other.glyphs)),
          scaledFont(other.scaledFont) {}
    ShapedWord& operator=(ShapedWord&&) = delete;
    ~ShapedWord();
    PangoLayout* layout = nullptr;
    unsigned serial = 0;
    int baseline = 0;
    int width = 0;
    // Without a renderer: the glyphs from the point shown at, in the
    // layout's font (nullptr: show the layout).
    std::vector<cairo_glyph_t> glyphs;
    cairo_scaled_font_t* scaledFont = nullptr;
  };
  const ShapedWord& Shaped(const Font& font, std::string_view text);
  void FlushWords(cairo_t* cr);
  static void TakeGlyphs(ShapedWord& word);
  void DrawWord(cairo_t* cr, const Font& font, std::string_view text, uint32_t color,
                const litehtml::position& pos);

  PictureStore* pictures_;
  const std::unordered_map<std::string, ImageOverride>* sizes_;
  std::filesystem::path base_;
  int width_ = 0;
  int height_ = 0;
  std::string caption_;
  std::string importedCss_;
  std::vector<litehtml::position> clips_;  // while replaying
  BlockRecord* recording_ = nullptr;
  // Fonts by what they were asked for, alive as long as the container.
  std::vector<std::unique_ptr<Font>> fonts_;
  std::unordered_map<std::string, size_t> fontIndex_;
  std::unordered_map<std::string, ShapedWord> shaped_;
  // Words drawn in one font and colour, not yet shown (while replaying).
  std::vector<cairo_glyph_t> batch_;
  cairo_scaled_font_t* batchFont_ = nullptr;
  uint32_t batchColor_ = 0;
  PangoContext* context_ = nullptr;
  PangoLayout* measure_ = nullptr;
  PangoContext* drawContext_ = nullptr;  // for drawing; follows each target
  gdi::PangoTargetFollower follower_;
};

}  // namespace web
