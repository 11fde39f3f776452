#include "PageContainer.h"

#include <cairo.h>
#include <el_image.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "gdi/Font.h"

namespace web {

struct PageContainer::Font {
  PangoFontDescription* description = nullptr;
  bool underline = false;
  bool strikeOut = false;
  int ascent = 0;
  int descent = 0;
  // Widths of the words measured with this font: a page repeats its words.
  std::unordered_map<std::string, int> widths;
};

namespace {

// An <img> whose width and height come from the program's picture sizing
// when it has set them for the element's id, whatever the page says.
class SizedImage final : public litehtml::el_image {
 public:
  SizedImage(const std::shared_ptr<litehtml::document>& doc, ImageOverride image)
      : litehtml::el_image(doc), image_(std::move(image)) {
    // The page's own img may carry no size: these hold unless it does.
    litehtml::el_image::set_attr("width", std::to_string(image_.size.width).c_str());
    litehtml::el_image::set_attr("height", std::to_string(image_.size.height).c_str());
  }
  void set_attr(const litehtml::tchar_t* name, const litehtml::tchar_t* value) override {
    std::string n = name ? name : "";
    if (n == "width")
      return litehtml::el_image::set_attr(name, std::to_string(image_.size.width).c_str());
    if (n == "height")
      return litehtml::el_image::set_attr(name, std::to_string(image_.size.height).c_str());
    if (n == "src" && !image_.src.empty())
      return litehtml::el_image::set_attr(name, image_.src.c_str());
    litehtml::el_image::set_attr(name, value);
  }

 private:
  ImageOverride image_;
};

std::string FirstFamily(const char* faces) {
  std::string list = faces ? faces : "";
  std::string first = list.substr(0, list.find(','));
  auto strip = [](std::string s) {
    while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.front())) || s.front() == '"' ||
                          s.front() == '\''))
      s.erase(s.begin());
    while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == '"' ||
                          s.back() == '\''))
      s.pop_back();
    return s;
  };
  first = strip(first);
  if (first.empty() || first == "sans-serif") return "Arial";
  if (first == "serif") return "Times New Roman";
  if (first == "monospace") return "Courier New";
  return first;
}

void SetColor(cairo_t* cr, const litehtml::web_color& c) {
  cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

// A file beside `dir` whose name matches `name` without regard to case.
std::optional<std::filesystem::path> FindIgnoringCase(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) return file;
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  std::string wanted = lower(file.filename().string());
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec))
    if (entry.is_regular_file() && lower(entry.path().filename().string()) == wanted)
      return entry.path();
  return std::nullopt;
}

}  // namespace

PageContainer::PageContainer(PictureStore* pictures,
                             const std::unordered_map<std::string, ImageOverride>* sizes)
    : pictures_(pictures), sizes_(sizes) {
  gdi::EnsureFontsLoaded();
  context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context_, 96);
  measure_ = pango_layout_new(context_);
  drawContext_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
  pango_cairo_context_set_resolution(drawContext_, 96);
}

PageContainer::~PageContainer() {
  g_object_unref(drawContext_);
  g_object_unref(measure_);
  g_object_unref(context_);
}

std::string PageContainer::TakeImportedCss() { return std::exchange(importedCss_, {}); }

litehtml::uint_ptr PageContainer::create_font(const litehtml::tchar_t* faceName, int size,
                                              int weight, litehtml::font_style italic,
                                              unsigned int decoration, litehtml::font_metrics* fm) {
  gdi::LOGFONT lf;
  lf.lfHeight = -std::clamp(size, 1, 512);
  lf.lfWeight = weight;
  lf.lfItalic = italic == litehtml::fontStyleItalic;
  lf.lfFaceName = FirstFamily(faceName);
  auto* font = new Font;
  font->description = gdi::Font(lf).NewDescription();
  font->underline = decoration & litehtml::font_decoration_underline;
  font->strikeOut = decoration & litehtml::font_decoration_linethrough;
  PangoFontMetrics* metrics = pango_context_get_metrics(context_, font->description, nullptr);
  font->ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(metrics));
  font->descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(metrics));
  pango_font_metrics_unref(metrics);
  if (fm) {
    fm->ascent = font->ascent;
    fm->descent = font->descent;
    fm->height = font->ascent + font->descent;
    fm->x_height = std::max(1, font->ascent / 2);
    fm->draw_spaces = font->underline || font->strikeOut;
  }
  return reinterpret_cast<litehtml::uint_ptr>(font);
}

void PageContainer::delete_font(litehtml::uint_ptr hFont) {
  auto* font = reinterpret_cast<Font*>(hFont);
  if (!font) return;
  pango_font_description_free(font->description);
  delete font;
}

int PageContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
  auto* font = reinterpret_cast<Font*>(hFont);
  if (!font || !text) return 0;
  auto it = font->widths.find(text);
  if (it != font->widths.end()) return it->second;
  pango_layout_set_font_description(measure_, font->description);
  pango_layout_set_text(measure_, text, -1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(measure_, &width, &height);
  if (font->widths.size() < 4096) font->widths.emplace(text, width);
  return width;
}

void PageContainer::ApplyClip(cairo_t* cr) const {
  for (const auto& c : clips_) {
    cairo_rectangle(cr, c.x, c.y, c.width, c.height);
    cairo_clip(cr);
  }
}

void PageContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text,
                              litehtml::uint_ptr hFont, litehtml::web_color color,
                              const litehtml::position& pos) {
  auto* cr = reinterpret_cast<cairo_t*>(hdc);
  auto* font = reinterpret_cast<Font*>(hFont);
  if (!cr || !font || !text) return;
  // Words wholly outside what is being drawn are not shaped at all (a
  // scrolled view draws only a strip); the margin covers glyphs that reach
  // past their box.
  double x0, y0, x1, y1;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  int margin = std::max(pos.height, 8);
  if (pos.bottom() + margin < y0 || pos.y - margin > y1 || pos.right() + margin < x0 ||
      pos.x - margin > x1)
    return;
  cairo_save(cr);
  ApplyClip(cr);
  // One context for every word drawn, brought up to date with the target.
  pango_cairo_update_context(cr, drawContext_);
  PangoLayout* layout = pango_layout_new(drawContext_);
  pango_layout_set_font_description(layout, font->description);
  pango_layout_set_text(layout, text, -1);
  int baseline = pos.bottom() - font->descent;
  int top = baseline - pango_layout_get_baseline(layout) / PANGO_SCALE;
  SetColor(cr, color);
  cairo_move_to(cr, pos.x, top);
  pango_cairo_show_layout(cr, layout);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  if (font->underline) {
    cairo_rectangle(cr, pos.x, baseline + 1, width, 1);
    cairo_fill(cr);
  }
  if (font->strikeOut) {
    cairo_rectangle(cr, pos.x, baseline - font->ascent / 3, width, 1);
    cairo_fill(cr);
  }
  g_object_unref(layout);
  cairo_restore(cr);
}

void PageContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
  auto* cr = reinterpret_cast<cairo_t*>(hdc);
  cairo_save(cr);
  ApplyClip(cr);
  SetColor(cr, marker.color);
  double r = std::max(1, marker.pos.width / 2);
  cairo_arc(cr, marker.pos.x + r, marker.pos.y + marker.pos.height / 2.0, r, 0, 6.2832);
  cairo_fill(cr);
  cairo_restore(cr);
}

const gdi::Bitmap* PageContainer::Picture(const std::string& src) {
  auto file = LocalReference(src, base_);
  if (!file) return nullptr;
  return pictures_->Get(*file);
}

void PageContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t*, bool) {
  if (src) Picture(src);
}

void PageContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t*,
                                   litehtml::size& sz) {
  const gdi::Bitmap* picture = src ? Picture(src) : nullptr;
  sz.width = picture ? picture->Width() : 0;
  sz.height = picture ? picture->Height() : 0;
}

void PageContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
  auto* cr = reinterpret_cast<cairo_t*>(hdc);
  cairo_save(cr);
  ApplyClip(cr);
  cairo_rectangle(cr, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
  cairo_clip(cr);
  if (bg.color.alpha) {
    SetColor(cr, bg.color);
    cairo_paint(cr);
  }
  const gdi::Bitmap* picture = bg.image.empty() ? nullptr : Picture(bg.image);
  if (picture && picture->Width() > 0 && picture->Height() > 0 && bg.image_size.width > 0 &&
      bg.image_size.height > 0) {
    // litehtml gives the picture's place in page coordinates.
    cairo_translate(cr, bg.position_x, bg.position_y);
    cairo_scale(cr, double(bg.image_size.width) / picture->Width(),
                double(bg.image_size.height) / picture->Height());
    cairo_set_source_surface(cr, picture->Surface(), 0, 0);
    cairo_paint(cr);
  }
  cairo_restore(cr);
}

void PageContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b,
                                 const litehtml::position& p, bool) {
  auto* cr = reinterpret_cast<cairo_t*>(hdc);
  cairo_save(cr);
  ApplyClip(cr);
  auto side = [&](const litehtml::border& border, double x, double y, double w, double h) {
    if (border.width <= 0 || border.style == litehtml::border_style_none ||
        border.style == litehtml::border_style_hidden)
      return;
    SetColor(cr, border.color);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
  };
  side(b.top, p.x, p.y, p.width, b.top.width);
  side(b.bottom, p.x, p.bottom() - b.bottom.width, p.width, b.bottom.width);
  side(b.left, p.x, p.y, b.left.width, p.height);
  side(b.right, p.right() - b.right.width, p.y, b.right.width, p.height);
  cairo_restore(cr);
}

void PageContainer::on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) {
  if (onLink && url) onLink(url);
}

void PageContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
  if (tt == litehtml::text_transform_uppercase || tt == litehtml::text_transform_capitalize) {
    gchar* t = tt == litehtml::text_transform_uppercase ? g_utf8_strup(text.c_str(), -1) : nullptr;
    if (t) {
      text = t;
      g_free(t);
    } else if (!text.empty()) {
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
  } else if (tt == litehtml::text_transform_lowercase) {
    gchar* t = g_utf8_strdown(text.c_str(), -1);
    text = t;
    g_free(t);
  }
}

void PageContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url,
                               litehtml::tstring&) {
  text.clear();
  auto file = LocalReference(url, base_);
  if (!file) return;
  auto found = FindIgnoringCase(*file);
  if (!found) return;
  std::ifstream in(*found, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  importedCss_ += text;
  importedCss_ += '\n';
}

void PageContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool,
                             bool) {
  clips_.push_back(pos);
}

void PageContainer::del_clip() {
  if (!clips_.empty()) clips_.pop_back();
}

void PageContainer::get_client_rect(litehtml::position& client) const {
  client = litehtml::position(0, 0, width_, height_);
}

std::shared_ptr<litehtml::element> PageContainer::create_element(
    const litehtml::tchar_t* tag_name, const litehtml::string_map& attributes,
    const std::shared_ptr<litehtml::document>& doc) {
  if (!tag_name || std::string(tag_name) != "img" || !sizes_ || sizes_->empty()) return nullptr;
  auto id = attributes.find("id");
  if (id == attributes.end()) return nullptr;
  auto size = sizes_->find(id->second);
  if (size == sizes_->end()) return nullptr;
  return std::make_shared<SizedImage>(doc, size->second);
}

void PageContainer::get_media_features(litehtml::media_features& media) const {
  media.type = litehtml::media_type_screen;
  media.width = width_;
  media.height = height_;
  media.device_width = 1920;
  media.device_height = 1080;
  media.color = 8;
  media.monochrome = 0;
  media.color_index = 256;
  media.resolution = 96;
}

void PageContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
  language = "zh";
  culture = "CN";
}

}  // namespace web
