// Draws the program's artwork: button strips, icons, the logo, the skin's
// scrollbar, menu and list images and the document-list badges. Everything is
// drawn here from the table below, so a build always carries the whole set
// and one look. Labels go through Pango with the program's font aliases, so
// they use the same CJK face as the program's own text.
//
// Usage: talvenor_artgen <font aliases .conf> <program folder>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct Colour {
  double r = 0, g = 0, b = 0, a = 0;  // 0..255, alpha 0 means "transparent background"
};

constexpr Colour Rgb(int r, int g, int b) { return {double(r), double(g), double(b), 255}; }
constexpr Colour kNone{};

// The palette: the program's dark boxes, its blue accent and two greys.
constexpr Colour kBlue = Rgb(45, 140, 240);
constexpr Colour kButtonGrey = Rgb(92, 99, 110);
constexpr Colour kBoxBackground = Rgb(54, 59, 65);
constexpr Colour kCaptionDark = Rgb(62, 68, 75);
constexpr Colour kCaptionLight = Rgb(245, 245, 245);
constexpr Colour kWhite = Rgb(255, 255, 255);
constexpr Colour kTextDark = Rgb(51, 51, 51);
constexpr Colour kCrossLight = Rgb(214, 218, 224);
constexpr Colour kTrackDark = Rgb(45, 49, 56);
constexpr Colour kTrackDarkHover = Rgb(60, 65, 73);
constexpr Colour kTrackDarkDown = Rgb(74, 80, 90);
constexpr Colour kThumbDark = Rgb(106, 114, 126);
constexpr Colour kThumbDarkHover = Rgb(130, 138, 150);
constexpr Colour kThumbDarkDown = Rgb(152, 160, 172);
constexpr Colour kGlyphDark = Rgb(168, 174, 184);
constexpr Colour kTrackLight = Rgb(236, 238, 241);
constexpr Colour kThumbLight = Rgb(192, 197, 204);
constexpr Colour kMenuColumn = Rgb(238, 241, 245);
constexpr Colour kMenuBody = Rgb(252, 252, 253);
constexpr Colour kMenuLine = Rgb(222, 226, 232);
constexpr Colour kRowDark = Rgb(70, 77, 87);
constexpr Colour kRowLight = Rgb(226, 238, 252);
constexpr Colour kPdfRed = Rgb(224, 76, 64);
constexpr Colour kPptOrange = Rgb(232, 128, 44);
constexpr Colour kDocBlue = Rgb(48, 116, 214);
constexpr Colour kImageGreen = Rgb(46, 160, 98);
constexpr Colour kDeleteGrey = Rgb(150, 156, 166);
constexpr Colour kCrossGrey = Rgb(153, 153, 153);
constexpr Colour kWeChatGreen = Rgb(26, 173, 25);
constexpr Colour kWeiboRed = Rgb(230, 22, 45);
constexpr Colour kQZoneYellow = Rgb(245, 170, 20);
constexpr Colour kTabIdle = Rgb(140, 148, 160);

enum class Kind {
  Button,   // rounded label button; each frame a shade darker than the one before
  Logo,     // the program's mark: a blue tile with a play sign
  Cross,    // close cross
  Fill,     // one colour
  ThumbV,   // vertical scroll thumb: a bar with one-pixel end caps
  ThumbH,   // horizontal scroll thumb
  ArrowUp,  // arrow square of a scrollbar
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  Separator,  // a one-pixel line across the middle
  MenuArrow,  // submenu arrow
  Check,      // check mark
  Badge,      // document type badge
  Delete,     // round delete button
  Round,      // a filled disc with a short white label (share targets)
  Tab,        // a tab's mark: a glyph over its name, in the foreground colour
};

struct Art {
  const char* path;  // under the program folder
  int width, height;
  int frames;
  Kind kind;
  Colour fg, bg;
  const char* label;
};

// Every file the program draws from. Later windows add their rows here.
const Art kArt[] = {
    // Buttons of the message and prompt boxes (two states side by side).
    {"res/bitmap/491.png", 156, 30, 2, Kind::Button, kBlue, kBoxBackground, "确定"},
    {"res/bitmap/492.png", 156, 30, 2, Kind::Button, kButtonGrey, kBoxBackground, "取消"},
    {"res/bitmap/503.png", 156, 30, 2, Kind::Button, kBlue, kBoxBackground, "发布"},
    {"res/bitmap/638.png", 156, 30, 2, Kind::Button, kBlue, kBoxBackground, "重新推流"},
    {"res/bitmap/639.png", 156, 30, 2, Kind::Button, kBlue, kBoxBackground, "结束直播"},
    {"res/bitmap/607.png", 200, 30, 2, Kind::Button, kBlue, kBoxBackground, "开始新直播"},
    {"res/bitmap/606.png", 176, 30, 2, Kind::Button, kButtonGrey, kBoxBackground, "继续直播"},
    {"res/bitmap/628.png", 18, 18, 1, Kind::Logo, kBlue, kCaptionLight, nullptr},
    // Close crosses: icons with alpha, and bitmaps on their caption bars.
    {"res/icon/602.png", 12, 12, 1, Kind::Cross, kCrossLight, kNone, nullptr},
    {"res/icon/493.png", 12, 12, 1, Kind::Cross, kTextDark, kNone, nullptr},
    {"res/bitmap/602.png", 12, 12, 1, Kind::Cross, kCrossLight, kCaptionDark, nullptr},
    {"res/bitmap/493.png", 12, 12, 1, Kind::Cross, kTextDark, kCaptionLight, nullptr},
    {"res/png/video_doc_delete.png", 16, 16, 1, Kind::Delete, kDeleteGrey, kNone, nullptr},
    // Document list.
    {"res/png/doclist/doclist_pdf.png", 48, 24, 1, Kind::Badge, kPdfRed, kNone, "PDF"},
    {"res/png/doclist/doclist_ppt.png", 48, 24, 1, Kind::Badge, kPptOrange, kNone, "PPT"},
    {"res/png/doclist/doclist_doc.png", 48, 24, 1, Kind::Badge, kDocBlue, kNone, "DOC"},
    {"res/png/doclist/doclist_jpg.png", 48, 24, 1, Kind::Badge, kImageGreen, kNone, "JPG"},
    {"res/png/doclist/doclist_jpeg.png", 48, 24, 1, Kind::Badge, kImageGreen, kNone, "JPEG"},
    {"res/png/doclist/doclist_png.png", 48, 24, 1, Kind::Badge, kImageGreen, kNone, "PNG"},
    {"res/png/doclist/doclist_delete.png", 24, 24, 1, Kind::Delete, kDeleteGrey, kNone, nullptr},
    // Skin: vertical scrollbars (dark lists) and their arrows.
    {"skins/default/ScrollBar/scrollbar_bkg.png", 14, 30, 1, Kind::Fill, kTrackDark, kNone,
     nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowup_normal.png", 14, 14, 1, Kind::ArrowUp, kGlyphDark,
     kTrackDark, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowup_highlight.png", 14, 14, 1, Kind::ArrowUp,
     kCaptionLight, kTrackDarkHover, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowup_down.png", 14, 14, 1, Kind::ArrowUp, kWhite,
     kTrackDarkDown, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowdown_normal.png", 14, 14, 1, Kind::ArrowDown,
     kGlyphDark, kTrackDark, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowdown_highlight.png", 14, 14, 1, Kind::ArrowDown,
     kCaptionLight, kTrackDarkHover, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowdown_down.png", 14, 14, 1, Kind::ArrowDown, kWhite,
     kTrackDarkDown, nullptr},
    {"skins/default/ScrollBar/scrollbar_bar_down.png", 14, 30, 1, Kind::ThumbV, kThumbDark,
     kTrackDark, nullptr},
    {"skins/default/ScrollBar/scrollbar_bkg_word.png", 7, 30, 1, Kind::Fill, kTrackLight, kNone,
     nullptr},
    {"skins/default/ScrollBar/scrollbarg_word.png", 7, 30, 1, Kind::ThumbV, kThumbLight,
     kTrackLight, nullptr},
    // Horizontal scrollbar.
    {"skins/default/ScrollBar/scrollbar_horz_bkg.png", 30, 14, 1, Kind::Fill, kTrackDark, kNone,
     nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowleft_normal.png", 14, 14, 1, Kind::ArrowLeft,
     kGlyphDark, kTrackDark, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowleft_highlight.png", 14, 14, 1, Kind::ArrowLeft,
     kCaptionLight, kTrackDarkHover, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowleft_down.png", 14, 14, 1, Kind::ArrowLeft, kWhite,
     kTrackDarkDown, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowright_normal.png", 14, 14, 1, Kind::ArrowRight,
     kGlyphDark, kTrackDark, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowright_highlight.png", 14, 14, 1, Kind::ArrowRight,
     kCaptionLight, kTrackDarkHover, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowright_down.png", 14, 14, 1, Kind::ArrowRight, kWhite,
     kTrackDarkDown, nullptr},
    {"skins/default/ScrollBar/scrollbar_horzbar_normal.png", 30, 14, 1, Kind::ThumbH, kThumbDark,
     kTrackDark, nullptr},
    {"skins/default/ScrollBar/scrollbar_horzbar_highlight.png", 30, 14, 1, Kind::ThumbH,
     kThumbDarkHover, kTrackDark, nullptr},
    {"skins/default/ScrollBar/scrollbar_horzbar_down.png", 30, 14, 1, Kind::ThumbH, kThumbDarkDown,
     kTrackDark, nullptr},
    // Document list and thumbnail scrollbars.
    {"skins/default/ScrollBar/scrollbar_doclist_bkg.png", 6, 30, 1, Kind::Fill, kTrackDark, kNone,
     nullptr},
    {"skins/default/ScrollBar/scrollbar_doclist_down.png", 6, 30, 1, Kind::ThumbV, kThumbDark,
     kTrackDark, nullptr},
    {"skins/default/ScrollBar/scrollbar_docthumb_down.png", 12, 30, 1, Kind::ThumbV, kThumbDark,
     kTrackDark, nullptr},
    // Popup menus: light, with the blue selection.
    {"skins/default/Menu/menu_left_bg.png", 28, 24, 1, Kind::Fill, kMenuColumn, kNone, nullptr},
    {"skins/default/Menu/menu_right_bg.png", 8, 24, 1, Kind::Fill, kMenuBody, kNone, nullptr},
    {"skins/default/Menu/menu_selected.png", 8, 24, 1, Kind::Fill, kBlue, kNone, nullptr},
    {"skins/default/Menu/menu_separtor.png", 8, 3, 1, Kind::Separator, kMenuLine, kMenuBody,
     nullptr},
    {"skins/default/Menu/menu_arrow.png", 7, 7, 1, Kind::MenuArrow, kTextDark, kNone, nullptr},
    {"skins/default/Menu/menu_check.png", 12, 12, 1, Kind::Check, kTextDark, kNone, nullptr},
    // List rows under the pointer or selected.
    {"skins/default/ListCtrl/listitem_even.png", 8, 28, 1, Kind::Fill, kRowDark, kNone, nullptr},
    {"skins/default/ListCtrl/listitem_even_wrod.png", 8, 40, 1, Kind::Fill, kRowLight, kNone,
     nullptr},
    // Share dialog: close, copy and the three share targets.
    {"res/icon/590.png", 10, 10, 1, Kind::Cross, kCrossGrey, kNone, nullptr},
    {"res/icon/591.png", 59, 23, 1, Kind::Button, kBlue, kWhite, "复制"},
    {"res/icon/592.png", 38, 38, 1, Kind::Round, kQZoneYellow, kNone, "空间"},
    {"res/icon/593.png", 38, 38, 1, Kind::Round, kWeiboRed, kNone, "微博"},
    {"res/icon/594.png", 38, 38, 1, Kind::Round, kWeChatGreen, kNone, "微信"},
    // Navigation bar tabs and the more popup: lit (pointer in, selected) and idle.
    {"res/icon/454.png", 48, 44, 1, Kind::Tab, kBlue, kNone, "聊天"},
    {"res/icon/455.png", 48, 44, 1, Kind::Tab, kTabIdle, kNone, "聊天"},
    {"res/icon/456.png", 48, 44, 1, Kind::Tab, kBlue, kNone, "用户"},
    {"res/icon/457.png", 48, 44, 1, Kind::Tab, kTabIdle, kNone, "用户"},
    {"res/icon/458.png", 48, 44, 1, Kind::Tab, kBlue, kNone, "答题"},
    {"res/icon/459.png", 48, 44, 1, Kind::Tab, kTabIdle, kNone, "答题"},
    {"res/icon/460.png", 48, 44, 1, Kind::Tab, kBlue, kNone, "广播"},
    {"res/icon/461.png", 48, 44, 1, Kind::Tab, kTabIdle, kNone, "广播"},
    {"res/icon/626.png", 48, 44, 1, Kind::Tab, kBlue, kNone, "更多"},
    {"res/icon/625.png", 48, 44, 1, Kind::Tab, kTabIdle, kNone, "更多"},
    {"res/icon/604.png", 48, 44, 1, Kind::Tab, kBlue, kNone, "我的"},
    {"res/icon/603.png", 48, 44, 1, Kind::Tab, kTabIdle, kNone, "我的"},
};

void Source(cairo_t* cr, const Colour& c, double scale = 1.0) {
  auto ch = [scale](double v) { return std::clamp(v * scale, 0.0, 255.0) / 255.0; };
  cairo_set_source_rgba(cr, ch(c.r), ch(c.g), ch(c.b), c.a / 255.0);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

PangoFontMap* FontMap(const char* aliases) {
  PangoFontMap* map = pango_cairo_font_map_new();
  FcConfig* cfg = FcInitLoadConfigAndFonts();
  if (cfg && !FcConfigParseAndLoad(cfg, reinterpret_cast<const FcChar8*>(aliases), FcTrue))
    std::fprintf(stderr, "artgen: cannot read font aliases %s\n", aliases);
  if (cfg && PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), cfg);
  if (cfg) FcConfigDestroy(cfg);
  return map;
}

// Centres one line of text in the box.
void Label(cairo_t* cr, PangoFontMap* map, const char* text, double x, double y, double w, double h,
           double px, bool bold, const Colour& c) {
  PangoContext* ctx = pango_font_map_create_context(map);
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(ctx, opts);
  cairo_font_options_destroy(opts);
  pango_cairo_context_set_resolution(ctx, 96);
  PangoLayout* layout = pango_layout_new(ctx);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, "微软雅黑");
  pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(desc, px * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_text(layout, text, -1);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  // Horizontally by the advance, vertically by the ink, so CJK and Latin
  // labels both sit in the optical middle.
  double tx = std::round(x + (w - logical.width) / 2.0 - logical.x);
  double ty = std::round(y + (h - ink.height) / 2.0 - ink.y);
  cairo_move_to(cr, tx, ty);
  Source(cr, c);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(desc);
  g_object_unref(layout);
  g_object_unref(ctx);
}

void Triangle(cairo_t* cr, double x0, double y0, double x1, double y1, double x2, double y2) {
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void Cross(cairo_t* cr, double cx, double cy, double half, double width) {
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, cx - half, cy - half);
  cairo_line_to(cr, cx + half, cy + half);
  cairo_move_to(cr, cx + half, cy - half);
  cairo_line_to(cr, cx - half, cy + half);
  cairo_stroke(cr);
}

// The tab glyphs, drawn in the upper part of a tab's mark by its name.
void TabGlyph(cairo_t* cr, const Art& a) {
  const std::string name = a.label;
  const double cx = a.width / 2.0, top = 3, size = a.height * 0.5;
  Source(cr, a.fg);
  cairo_set_line_width(cr, 1.6);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  if (name == "聊天") {  // a speech bubble
    RoundedRect(cr, cx - 10, top + 1, 20, 14, 3);
    cairo_stroke(cr);
    Triangle(cr, cx - 5, top + 14, cx + 1, top + 14, cx - 6, top + 20);
  } else if (name == "用户" || name == "我的") {  // a head over shoulders
    cairo_arc(cr, cx, top + 6, 4.5, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, cx, top + 21, 9, M_PI, 2 * M_PI);
    cairo_stroke(cr);
    if (name == "我的") {
      cairo_arc(cr, cx + 9, top + 4, 2, 0, 2 * M_PI);
      cairo_fill(cr);
    }
  } else if (name == "答题") {  // a sheet with a tick
    cairo_rectangle(cr, cx - 8, top + 0.5, 16, size - 1);
    cairo_stroke(cr);
    cairo_move_to(cr, cx - 4, top + 10);
    cairo_line_to(cr, cx - 1, top + 13);
    cairo_line_to(cr, cx + 5, top + 6);
    cairo_stroke(cr);
  } else if (name == "广播") {  // a loudspeaker
    cairo_move_to(cr, cx - 9, top + 7);
    cairo_line_to(cr, cx - 4, top + 7);
    cairo_line_to(cr, cx + 4, top + 2);
    cairo_line_to(cr, cx + 4, top + 18);
    cairo_line_to(cr, cx - 4, top + 13);
    cairo_line_to(cr, cx - 9, top + 13);
    cairo_close_path(cr);
    cairo_stroke(cr);
    cairo_arc(cr, cx + 5, top + 10, 5, -M_PI / 3, M_PI / 3);
    cairo_stroke(cr);
  } else {  // three dots
    for (int i = -1; i <= 1; ++i)
      cairo_arc(cr, cx + i * 7, top + 10, 2.2, 0, 2 * M_PI), cairo_fill(cr);
  }
}

void Draw(cairo_t* cr, PangoFontMap* map, const Art& a) {
  const double w = a.width, h = a.height;
  if (a.bg.a > 0 && a.kind != Kind::ThumbV && a.kind != Kind::ThumbH) {
    Source(cr, a.bg);
    cairo_paint(cr);
  }
  switch (a.kind) {
    case Kind::Button: {
      const double fw = w / a.frames;
      for (int f = 0; f < a.frames; ++f) {
        const double x = f * fw, shade = 1.0 - 0.14 * f;
        // A faint top-to-bottom light on the face, the label in white.
        cairo_pattern_t* face = cairo_pattern_create_linear(0, 0, 0, h);
        auto stop = [&](double at, double lift) {
          auto ch = [&](double v) { return std::clamp(v * shade * lift, 0.0, 255.0) / 255.0; };
          cairo_pattern_add_color_stop_rgb(face, at, ch(a.fg.r), ch(a.fg.g), ch(a.fg.b));
        };
        stop(0, 1.06);
        stop(1, 0.95);
        RoundedRect(cr, x + 1, 1, fw - 2, h - 2, 4);
        cairo_set_source(cr, face);
        cairo_fill(cr);
        cairo_pattern_destroy(face);
        Label(cr, map, a.label, x, 0, fw, h, 14, false, kWhite);
      }
      break;
    }
    case Kind::Logo:
      RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 4);
      Source(cr, a.fg);
      cairo_fill(cr);
      Source(cr, kWhite);
      Triangle(cr, w * 0.38, h * 0.27, w * 0.38, h * 0.73, w * 0.76, h * 0.5);
      break;
    case Kind::Cross:
      Source(cr, a.fg);
      Cross(cr, w / 2, h / 2, w * 0.3, 1.6);
      break;
    case Kind::Fill:
      Source(cr, a.fg);
      cairo_paint(cr);
      break;
    case Kind::ThumbV:
    case Kind::ThumbH: {
      // The track shows beside the bar; the first and last pixel rows (or
      // columns) are the end caps the nine-grid keeps unstretched.
      const bool vert = a.kind == Kind::ThumbV;
      const double thick = vert ? w : h, len = vert ? h : w;
      const double inset = thick >= 10 ? 3 : (thick >= 7 ? 1 : 0);
      Source(cr, a.bg);
      cairo_paint(cr);
      Source(cr, a.fg);
      if (vert)
        cairo_rectangle(cr, inset, 1, w - 2 * inset, len - 2);
      else
        cairo_rectangle(cr, 1, inset, len - 2, h - 2 * inset);
      cairo_fill(cr);
      Source(cr, a.fg, 0.86);
      if (vert) {
        cairo_rectangle(cr, inset + 1, 0, w - 2 * inset - 2, 1);
        cairo_rectangle(cr, inset + 1, len - 1, w - 2 * inset - 2, 1);
      } else {
        cairo_rectangle(cr, 0, inset + 1, 1, h - 2 * inset - 2);
        cairo_rectangle(cr, len - 1, inset + 1, 1, h - 2 * inset - 2);
      }
      cairo_fill(cr);
      break;
    }
    case Kind::ArrowUp:
      Source(cr, a.fg);
      Triangle(cr, w / 2, h * 0.34, w * 0.25, h * 0.64, w * 0.75, h * 0.64);
      break;
    case Kind::ArrowDown:
      Source(cr, a.fg);
      Triangle(cr, w / 2, h * 0.66, w * 0.25, h * 0.36, w * 0.75, h * 0.36);
      break;
    case Kind::ArrowLeft:
      Source(cr, a.fg);
      Triangle(cr, w * 0.34, h / 2, w * 0.64, h * 0.25, w * 0.64, h * 0.75);
      break;
    case Kind::ArrowRight:
      Source(cr, a.fg);
      Triangle(cr, w * 0.66, h / 2, w * 0.36, h * 0.25, w * 0.36, h * 0.75);
      break;
    case Kind::Separator:
      Source(cr, a.fg);
      cairo_rectangle(cr, 0, std::floor(h / 2), w, 1);
      cairo_fill(cr);
      break;
    case Kind::MenuArrow:
      Source(cr, a.fg);
      Triangle(cr, 1.5, 0.5, 1.5, h - 0.5, w - 1, h / 2);
      break;
    case Kind::Check:
      Source(cr, a.fg);
      cairo_set_line_width(cr, 1.8);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_move_to(cr, w * 0.18, h * 0.52);
      cairo_line_to(cr, w * 0.42, h * 0.76);
      cairo_line_to(cr, w * 0.84, h * 0.26);
      cairo_stroke(cr);
      break;
    case Kind::Badge:
      RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 4);
      Source(cr, a.fg);
      cairo_fill(cr);
      Label(cr, map, a.label, 0, 0, w, h, 12, true, kWhite);
      break;
    case Kind::Delete:
      cairo_arc(cr, w / 2, h / 2, w / 2 - 0.5, 0, 2 * M_PI);
      Source(cr, a.fg);
      cairo_fill(cr);
      Source(cr, kWhite);
      Cross(cr, w / 2, h / 2, w * 0.18, w >= 20 ? 2.0 : 1.4);
      break;
    case Kind::Round:
      cairo_arc(cr, w / 2, h / 2, w / 2 - 0.5, 0, 2 * M_PI);
      Source(cr, a.fg);
      cairo_fill(cr);
      Label(cr, map, a.label, 0, 0, w, h, 12, true, kWhite);
      break;
    case Kind::Tab:
      TabGlyph(cr, a);
      Label(cr, map, a.label, 0, h * 0.58, w, h * 0.42, 12, false, a.fg);
      break;
  }
}

// Whether the file needs an alpha channel: anything drawn on no background.
bool HasAlpha(const Art& a) {
  return a.bg.a == 0 && a.kind != Kind::Fill && a.kind != Kind::Button;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <font aliases .conf> <program folder>\n", argv[0]);
    return 2;
  }
  PangoFontMap* map = FontMap(argv[1]);
  const std::filesystem::path root = argv[2];
  int failures = 0;
  for (const Art& a : kArt) {
    const std::filesystem::path out = root / a.path;
    std::error_code ec;
    std::filesystem::create_directories(out.parent_path(), ec);
    cairo_surface_t* s = cairo_image_surface_create(
        HasAlpha(a) ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, a.width, a.height);
    cairo_t* cr = cairo_create(s);
    Draw(cr, map, a);
    cairo_destroy(cr);
    if (cairo_surface_write_to_png(s, out.c_str()) != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "artgen: cannot write %s\n", out.c_str());
      ++failures;
    }
    cairo_surface_destroy(s);
  }
  g_object_unref(map);
  return failures ? 1 : 0;
}
