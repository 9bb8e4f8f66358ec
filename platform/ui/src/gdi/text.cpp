// Fonts and text: LOGFONT to Pango, line measures, TextOut, ExtTextOut and
// DrawText. DrawText's line breaking and ellipsis are ours, built on a
// per-line measure, so the fixed-metric test mode and real fonts follow the
// same rules.
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "gdi/gdi_core.h"
#include "winui/text_engine.h"
#include "gdi_testing.h"
#include "winbase/codepage.h"

namespace winui::gdi {

// Fontconfig rules that ProcessFontConfig loads over the system's own. No length is passed along,
// so the text must end in a null.
extern const char kFontAliases[];

// What a LOGFONT resolves to: the Pango description and the pixel metrics. ImplOf builds it on
// first use, and the Font owns it from then on.
struct FontImpl {
  PangoFontDescription* desc = nullptr;
  TextMetricsPx metrics;
  ~FontImpl() {
    if (desc) pango_font_description_free(desc);
  }
};

// The delete stands here because FontImpl is a complete type in this file. A font that was never
// measured has a null `impl`, which delete accepts.
Font::~Font() { delete impl; }

namespace {

FixedFont g_fixed;

// A positive height switches measuring and drawing from Pango to fixed character cells.
bool FixedMode() { return g_fixed.height > 0; }

// `map` is borrowed from `ctx`, which keeps it alive. Both last as long as the process.
struct Pango {
  PangoFontMap* map = nullptr;
  PangoContext* ctx = nullptr;
};

// The process has one fontconfig configuration: the system's with our face
// aliases on top, made current before any font map exists, whoever makes the
// first. A font map created first starts loading the default configuration
// on a thread of its own (racing the one made here, and without the
// aliases), and a second full configuration for a map alone doubled the
// largest start-up cost of text (every configuration file parsed, every
// cache loaded, twice). The current configuration holds its own reference.
FcConfig* ProcessFontConfig() {
  // The static's initialiser runs once, and other threads wait for it. A failure is remembered as
  // null, and NewTextContext then leaves the font map's own configuration in place.
  static FcConfig* config = [] {
    FcConfig* cfg = FcInitLoadConfigAndFonts();
    if (!cfg) return static_cast<FcConfig*>(nullptr);
    FcConfigParseAndLoadFromMemory(cfg, reinterpret_cast<const FcChar8*>(kFontAliases), FcTrue);
    FcConfigSetCurrent(cfg);
    FcConfigDestroy(cfg);
    return cfg;
  }();
  return config;
}

Pango& pango() {
  static Pango p = [] {
    Pango r;
    r.ctx = NewTextContext();
    r.map = pango_context_get_font_map(r.ctx);
    return r;
  }();
  return p;
}

// East Asian wide characters. They take the wide cell in fixed mode, and BreakBefore allows a line
// break on either side of them. The last range needs a wchar_t of more than 16 bits.
bool IsWide(wchar_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Pango ascent + descent for a description at 1000 px, to turn a cell
// height into an em size.
void Measure(PangoFontDescription* d, double* asc, double* desc, double* lineHeight,
             double* aveWidth) {
  // The size measured is the one already set in `d`: CellPer1000 passes 1000 px, ImplOf the final
  // size. If no font loads, all four results are zero, and callers have to cope with that.
  Pango& p = pango();
  PangoFont* font = pango_font_map_load_font(p.map, p.ctx, d);
  if (!font) {
    *asc = *desc = *lineHeight = *aveWidth = 0;
    return;
  }
  PangoFontMetrics* m = pango_font_get_metrics(font, nullptr);
  *asc = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
  *desc = pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
  *lineHeight = pango_font_metrics_get_height(m) / double(PANGO_SCALE);
  *aveWidth = pango_font_metrics_get_approximate_char_width(m) / double(PANGO_SCALE);
  pango_font_metrics_unref(m);
  g_object_unref(font);
}

// Ascent + descent of a face at 1000 px, the scale from a cell height to an
// em size. It depends on the face alone (family, weight, style), so it is
// measured once per face: loading a face at 1000 px and taking its metrics is
// the dearest step of a new font, and every cell height asked for paid it.
double CellPer1000(PangoFontDescription* desc) {
  static std::mutex m;
  static std::map<std::string, double> cells;
  // The static copy borrows strings from `desc`, so it must be freed while `desc` is still alive.
  PangoFontDescription* key = pango_font_description_copy_static(desc);
  // One fixed size keeps the size out of the cache key, so all heights of a face share an entry.
  pango_font_description_set_absolute_size(key, 1000.0 * PANGO_SCALE);
  char* text = pango_font_description_to_string(key);
  std::string name = text;
  g_free(text);
  {
    // The mutex is not held while measuring. Two threads may then measure the same face at once,
    // which is harmless: they get the same number, and emplace keeps the first.
    std::lock_guard<std::mutex> g(m);
    if (auto it = cells.find(name); it != cells.end()) {
      pango_font_description_free(key);
      return it->second;
    }
  }
  double a, d, lh, aw;
  Measure(key, &a, &d, &lh, &aw);
  pango_font_description_free(key);
  std::lock_guard<std::mutex> g(m);
  cells.emplace(name, a + d);
  return a + d;
}

// Turns the LOGFONT into a description and metrics once and keeps them on the Font. Family, weight
// and style must be set before CellPer1000, which uses them as its key; the size comes last
// because it depends on that result. Later changes to `lf` would have no effect.
FontImpl* ImplOf(Font* f) {
  if (f->impl) return f->impl;
  auto* impl = new FontImpl;
  const LOGFONTW& lf = f->lf;
  impl->desc = pango_font_description_new();
  std::wstring face(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE));
  // Without a face name, the pitch bits choose between a fixed and a proportional default.
  if (face.empty())
    face = (lf.lfPitchAndFamily & 0x3) == FIXED_PITCH ? L"Fixedsys" : L"MS Shell Dlg";
  pango_font_description_set_family(impl->desc, winbase::WideToUtf8(face).c_str());
  // A weight of 0 means "don't care" in a LOGFONT and becomes normal. The rest is held to the
  // range Pango accepts.
  int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::clamp(int(lf.lfWeight), 100, 1000);
  pango_font_description_set_weight(impl->desc, PangoWeight(weight));
  pango_font_description_set_style(impl->desc,
                                   lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // lfHeight > 0 is the cell height (ascent + descent), < 0 the em height,
  // 0 a default size.
  double em = 12;
  if (lf.lfHeight < 0) {
    em = -double(lf.lfHeight);
  } else if (lf.lfHeight > 0) {
    double cell = CellPer1000(impl->desc);
    // A cell height scales down to an em size by the face's proportions: for a height of 16 and a
    // face measuring 1320 at 1000 px, em = 16000 / 1320, about 12.1. If the face could not be
    // measured, the height itself serves as the em.
    em = cell > 0 ? lf.lfHeight * 1000.0 / cell : lf.lfHeight;
  }
  em = std::clamp(em, 1.0, 2000.0);
  pango_font_description_set_absolute_size(impl->desc, em * PANGO_SCALE);
  double a, d, lh, aw;
  Measure(impl->desc, &a, &d, &lh, &aw);
  TextMetricsPx& m = impl->metrics;
  // Rounds up so that glyphs fit, but forgives a tiny excess: 13.004 gives 13, while 13.2 gives
  // 14.
  m.ascent = int(std::ceil(a - 0.01));
  m.descent = int(std::ceil(d - 0.01));
  // For a requested cell height the descent takes up the rounding, so ascent + descent is the
  // height asked for. With height 16 and ascent 13 the descent is 3, even if it measured 3.2. An
  // ascent taller than the cell leaves a descent of 0.
  if (lf.lfHeight > 0) m.descent = std::max(0, int(lf.lfHeight) - m.ascent);
  m.height = m.ascent + m.descent;
  // Internal leading is the part of the cell beyond the em: a cell of 16 with an em of 12.1 gives
  // 4.
  m.internalLeading = std::max(0, m.height - int(std::lround(em)));
  m.externalLeading = std::max(0, int(std::lround(lh - a - d)));
  // At least 1, so that callers can divide by the average width.
  m.aveWidth = std::max(1, int(std::lround(aw)));
  m.maxWidth = std::max(m.aveWidth, int(std::lround(em)));
  f->impl = impl;
  return impl;
}

// `underlineByte` and `underlineLen` count UTF-8 bytes, as Pango attributes do, and -1 means no
// underline. No width is set, so Pango does not wrap the text itself. The caller must unref the
// layout.
PangoLayout* MakeLayout(Font* f, const std::string& utf8, int underlineByte, int underlineLen) {
  PangoLayout* l = pango_layout_new(pango().ctx);
  pango_layout_set_font_description(l, ImplOf(f)->desc);
  pango_layout_set_text(l, utf8.data(), int(utf8.size()));
  PangoAttrList* attrs = pango_attr_list_new();
  // Ranges are half-open, and the list takes ownership of the attribute.
  auto add = [&](PangoAttribute* a, int start, int end) {
    a->start_index = guint(start);
    a->end_index = guint(end);
    pango_attr_list_insert(attrs, a);
  };
  if (f->lf.lfUnderline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), 0, int(utf8.size()));
  if (f->lf.lfStrikeOut) add(pango_attr_strikethrough_new(TRUE), 0, int(utf8.size()));
  if (underlineByte >= 0)
    add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), underlineByte,
        underlineByte + underlineLen);
  // The text as it stands: no hyphen that is not in it, wherever it breaks.
  add(pango_attr_insert_hyphens_new(FALSE), 0, int(utf8.size()));
  pango_layout_set_attributes(l, attrs);
  pango_attr_list_unref(attrs);
  return l;
}

}  // namespace

PangoContext* NewTextContext() {
  FcConfig* cfg = ProcessFontConfig();
  PangoFontMap* map = pango_cairo_font_map_new();
  // Only a fontconfig-based map can take the configuration; another kind keeps its own.
  if (cfg && PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), cfg);
  PangoContext* ctx = pango_font_map_create_context(map);
  g_object_unref(map);  // the context holds it
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
  // Metric hinting rounds advances to whole pixels, which suits the integer widths kept in this
  // file.
  cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_SLIGHT);
  pango_cairo_context_set_font_options(ctx, opts);
  cairo_font_options_destroy(opts);
  // The resolution matters for sizes given in points. ImplOf sets absolute pixel sizes, which it
  // does not change.
  pango_cairo_context_set_resolution(ctx, 96);
  return ctx;
}

void UseFixedFont(const FixedFont& f) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  // Metrics cached on fonts stay valid, because fixed mode bypasses them. Setting a height of 0
  // goes back to Pango.
  g_fixed = f;
}

Font* CurrentFont(DC* dc) {
  Font* f = As<Font>(dc->st.font, Kind::Font);
  // If the DC's font handle does not lead to a font, the stock system font stands in.
  return f ? f : As<Font>(StockObject(SYSTEM_FONT), Kind::Font);
}

TextMetricsPx MetricsOf(Font* f) {
  if (FixedMode()) {
    TextMetricsPx m;
    m.height = g_fixed.height;
    // The descent is a quarter of the cell: a height of 16 splits into 12 above the baseline and 4
    // below.
    m.descent = g_fixed.height / 4;
    m.ascent = m.height - m.descent;
    m.aveWidth = g_fixed.narrow;
    m.maxWidth = std::max(g_fixed.narrow, g_fixed.wide);
    return m;
  }
  return ImplOf(f)->metrics;
}

int TextWidth(Font* f, const std::wstring& s) {
  if (s.empty()) return 0;
  if (FixedMode()) {
    int w = 0;
    for (wchar_t c : s) w += IsWide(c) ? g_fixed.wide : g_fixed.narrow;
    return w;
  }
  PangoLayout* l = MakeLayout(f, winbase::WideToUtf8(s), -1, 0);
  PangoRectangle logical;
  // The logical extents count blanks at the ends, which the ink extents would leave out.
  pango_layout_get_pixel_extents(l, nullptr, &logical);
  g_object_unref(l);
  return logical.width;
}

// Gives the family that was really loaded after aliases and substitution, which can differ from
// the name in the LOGFONT. It asks Pango even in fixed mode.
std::string ResolvedFamily(Font* f) {
  Pango& p = pango();
  PangoFont* font = pango_font_map_load_font(p.map, p.ctx, ImplOf(f)->desc);
  if (!font) return {};
  PangoFontDescription* d = pango_font_describe(font);
  // The name belongs to `d`, so it is copied out before `d` is freed.
  std::string family =
      pango_font_description_get_family(d) ? pango_font_description_get_family(d) : "";
  pango_font_description_free(d);
  g_object_unref(font);
  return family;
}

namespace {

using Line = TextLine;

// Removes '&' prefixes: "&&" gives "&", "&x" underlines x.
std::wstring StripPrefix(const std::wstring& in, int* underline, bool show) {
  // `underline` is an index into the result, not the input: "Save &As" gives "Save As" and 5,
  // "A&&B" gives "A&B" and -1. With several marks the last one wins. When `show` is false the '&'
  // still goes, but nothing is underlined.
  std::wstring out;
  *underline = -1;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == L'&' && i + 1 < in.size()) {
      ++i;
      if (in[i] != L'&' && show) *underline = int(out.size());
    } else if (in[i] == L'&') {
      continue;  // a trailing '&' shows nothing
    }
    out.push_back(in[i]);
  }
  return out;
}

// Says whether a line may start at s[i]: after a blank, or next to a wide character. In "ab cd"
// that is index 3. The start and the end of the text do not count as break points.
bool BreakBefore(const std::wstring& s, size_t i) {
  if (i == 0 || i >= s.size()) return false;
  return s[i - 1] == L' ' || IsWide(s[i]) || IsWide(s[i - 1]);
}

std::wstring TrimRight(std::wstring s) {
  while (!s.empty() && s.back() == L' ') s.pop_back();
  return s;
}

// Greedy word wrap of one paragraph into lines no wider than `width`. A word
// wider than the line overflows it, unless `breakWords` splits it.
// Width of s[0, i) for every i, from one layout of the whole text, so
// breaking a long paragraph costs one measure rather than one per character.
std::vector<int> PrefixWidths(Font* f, const std::wstring& s) {
  // One entry more than there are characters: out[0] is 0 and out[s.size()] is the full width, so
  // the width of s[a, b) is out[b] - out[a].
  std::vector<int> out(s.size() + 1, 0);
  if (FixedMode()) {
    for (size_t i = 0; i < s.size(); ++i)
      out[i + 1] = out[i] + (IsWide(s[i]) ? g_fixed.wide : g_fixed.narrow);
    return out;
  }
  if (s.empty()) return out;
  std::string utf8 = winbase::WideToUtf8(s);
  PangoLayout* l = MakeLayout(f, utf8, -1, 0);
  size_t byte = 0;
  for (size_t i = 1; i <= s.size(); ++i) {
    // Pango addresses text by UTF-8 byte, so the byte offset advances by the encoded length of
    // each character.
    byte += winbase::WideToUtf8(s.substr(i - 1, 1)).size();
    // The end of the text has no character to ask about. Its width comes from the extents, as in
    // TextWidth, so both agree on the whole string.
    if (i == s.size()) {
      PangoRectangle logical;
      pango_layout_get_pixel_extents(l, nullptr, &logical);
      out[i] = logical.width;
    } else {
      PangoRectangle pos;
      pango_layout_index_to_pos(l, int(byte), &pos);
      out[i] = PANGO_PIXELS(pos.x);
    }
  }
  g_object_unref(l);
  return out;
}

void Wrap(Font* f, const Line& para, int width, bool breakWords, std::vector<Line>& out) {
  const std::wstring& s = para.text;
  const std::vector<int> pw = PrefixWidths(f, s);
  // Width of s[a, b) without its trailing blanks.
  auto span = [&](size_t a, size_t b) {
    while (b > a && s[b - 1] == L' ') --b;
    return pw[b] - pw[a];
  };
  size_t start = 0;
  while (true) {
    // An empty paragraph still yields one empty line, so blank lines keep their height.
    if (start >= s.size()) {
      if (start == 0) out.push_back(Line{L"", -1});
      return;
    }
    size_t lastBreak = std::wstring::npos;
    size_t end = start;
    while (end < s.size()) {
      // The break is noted before the width test, so one right before the overflowing character
      // counts. Take "aaa bbb" at 10 px a character and a width of 50: the break at 4 is noted,
      // "aaa b" fits at exactly 50, "aaa bb" does not, and the line is cut at 4.
      if (end > start && BreakBefore(s, end)) lastBreak = end;
      if (span(start, end + 1) > width) break;
      ++end;
    }
    // The rest fits, so it all goes on this line, whatever break was noted earlier.
    if (end >= s.size()) lastBreak = s.size();
    size_t cut;
    if (lastBreak != std::wstring::npos && lastBreak > start) {
      cut = lastBreak;
    } else if (breakWords) {
      // Splits before the first character that does not fit, but takes at least one, or a very
      // small width would loop forever.
      cut = std::max(end, start + 1);
    } else {
      // No break point inside the width: the word runs on to its end.
      cut = end + 1;
      while (cut < s.size() && !BreakBefore(s, cut)) ++cut;
      cut = std::min(cut, s.size());
    }
    Line l{TrimRight(s.substr(start, cut - start)), -1};
    // The underline index counts from the paragraph's start, so it is shifted to the line that
    // holds the character.
    if (para.underline >= int(start) && para.underline < int(cut))
      l.underline = para.underline - int(start);
    out.push_back(l);
    // Blanks at the break belong to neither line. If nothing but blanks remains, no empty line is
    // added for them.
    start = cut;
    while (start < s.size() && s[start] == L' ') ++start;
    if (start >= s.size()) return;
  }
}

void Ellipsize(Font* f, Line& l, int width) {
  const std::vector<int> pw = PrefixWidths(f, l.text);
  if (pw.back() <= width) return;
  const std::wstring dots = L"...";
  int dotsWidth = TextWidth(f, dots);
  // Drops characters until the rest and the dots fit. With 10 px characters, 12 px dots and a
  // width of 60, four are kept: 52 fits, 62 does not. In a very narrow space the dots remain
  // alone, even if they are too wide.
  size_t keep = l.text.size();
  while (keep > 0 && pw[keep] + dotsWidth > width) --keep;
  l.text = l.text.substr(0, keep) + dots;
  // The underlined character was cut off, so its index would now point into the dots or beyond.
  if (l.underline >= int(keep)) l.underline = -1;
}

}  // namespace

// The steps run in a fixed order: tabs, paragraphs, '&' prefixes, wrapping, ellipsis. Prefixes go
// before any measuring, so a '&' that is not shown takes no width.
std::vector<TextLine> BreakLines(Font* f, const std::wstring& input, int width,
                                 const LineRules& rules) {
  std::wstring text = input;
  if (rules.expandTabs) {
    std::wstring e;
    for (wchar_t c : text) {
      // A tab fills up to the next multiple of 8 characters: after "ab" it adds 6 blanks, after 8
      // characters another 8.
      if (c == L'\t')
        e.append(8 - e.size() % 8, L' ');
      else
        e.push_back(c);
    }
    text = e;
  }
  std::vector<std::wstring> paras;
  // In single-line mode line breaks are removed without a blank in their place, so "a\nb" becomes
  // "ab".
  if (rules.singleLine) {
    std::wstring one;
    for (wchar_t c : text)
      if (c != L'\r' && c != L'\n') one.push_back(c);
    paras.push_back(one);
  } else {
    std::wstring cur;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == L'\r' || text[i] == L'\n') {
        // CR LF counts as one break; a CR or LF alone is also one.
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        paras.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(text[i]);
      }
    }
    // What follows the last break is kept even when empty, so there is at least one paragraph, and
    // "a\n" gives two lines.
    paras.push_back(cur);
  }
  std::vector<TextLine> lines;
  for (const std::wstring& p : paras) {
    TextLine para;
    if (!rules.prefix)
      para.text = p;
    else
      para.text = StripPrefix(p, &para.underline, rules.showPrefix);
    if (rules.wrap && !rules.singleLine)
      Wrap(f, para, width, rules.breakWords, lines);
    else
      lines.push_back(para);
  }
  if (rules.ellipsis)
    for (TextLine& l : lines) Ellipsize(f, l, width);
  return lines;
}

// (x, y) is the top left corner of the text cell. Colour and clip are taken from `cr` as the
// caller set them.
void ShowLine(cairo_t* cr, Font* f, double x, double y, const std::wstring& s, int underline) {
  if (s.empty()) return;
  if (FixedMode()) {
    // Boxes stand for glyphs: one per non-blank character, inside its cell.
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_new_path(cr);
    double cx = x;
    for (size_t i = 0; i < s.size(); ++i) {
      int adv = IsWide(s[i]) ? g_fixed.wide : g_fixed.narrow;
      // A cell 8 wide and 16 high gets a box of 6 by 12. The rows left free at the bottom keep the
      // underline, drawn in the cell's last row, apart from the box.
      if (!iswspace(wint_t(s[i])) && adv > 2 && g_fixed.height > 2)
        cairo_rectangle(cr, cx + 1, y + 1, adv - 2, g_fixed.height - 2 - g_fixed.height / 8);
      if (int(i) == underline) cairo_rectangle(cr, cx, y + g_fixed.height - 1, adv, 1);
      cx += adv;
    }
    cairo_fill(cr);
    cairo_restore(cr);
    return;
  }
  std::string utf8 = winbase::WideToUtf8(s);
  int ub = -1, ul = 0;
  // The index counts characters while MakeLayout wants bytes: in "éa", index 1 becomes byte 2 with
  // length 1.
  if (underline >= 0 && size_t(underline) < s.size()) {
    ub = int(winbase::WideToUtf8(s.substr(0, size_t(underline))).size());
    ul = int(winbase::WideToUtf8(s.substr(size_t(underline), 1)).size());
  }
  PangoLayout* l = MakeLayout(f, utf8, ub, ul);
  // Text is placed by its baseline, not by the layout's top. A fallback font can push the layout's
  // baseline down, say to 15 where the font's ascent is 13; the layout then starts 2 px higher,
  // and lines of one font stay level.
  int baseline = pango_layout_get_baseline(l) / PANGO_SCALE;
  cairo_move_to(cr, x, y + MetricsOf(f).ascent - baseline);
  pango_cairo_show_layout(cr, l);
  g_object_unref(l);
}

void DrawLine(Target& t, Font* f, double x, double y, const std::wstring& s, uint32_t color,
              int underline) {
  if (s.empty()) return;
  cairo_t* cr = cairo_create(t.surface());
  ApplyClip(cr, t);
  // `color` is a pixel value with red in the high byte of the low 24 bits, so a COLORREF must pass
  // through ToPixel first.
  cairo_set_source_rgb(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       (color & 0xFF) / 255.0);
  ShowLine(cr, f, x, y, s, underline);
  // The cairo context is finished before Done, so its drawing has reached the surface by then.
  cairo_destroy(cr);
  t.Done();
}

}  // namespace winui::gdi

using namespace winui::gdi;
using Guard = std::lock_guard<std::recursive_mutex>;

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) return nullptr;
  Guard g(Lock());
  auto f = std::make_unique<Font>();
  f->lf = *lf;
  // A face name that fills the whole array has no terminator, so one is forced. No font is looked
  // up here; that waits until the first measure or draw.
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HFONT>(AddObject(std::move(f)));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = BYTE(italic);
  lf.lfUnderline = BYTE(underline);
  lf.lfStrikeOut = BYTE(strikeOut);
  lf.lfCharSet = BYTE(charSet);
  lf.lfOutPrecision = BYTE(outPrecision);
  lf.lfClipPrecision = BYTE(clipPrecision);
  lf.lfQuality = BYTE(quality);
  lf.lfPitchAndFamily = BYTE(pitchAndFamily);
  // wcsncpy adds no terminator to a name that is too long, but the last element is still zero from
  // the initialiser.
  if (face) wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectW(&lf);
}

namespace {

std::wstring TakeText(LPCWSTR text, int count) {
  if (!text) return {};
  // A negative count means the text ends at its null.
  if (count < 0) return std::wstring(text);
  return std::wstring(text, size_t(count));
}

// Here `count` is in bytes of UTF-8, not characters.
std::wstring TakeText(LPCSTR text, int count) {
  if (!text) return {};
  return winbase::Utf8ToWide(count < 0 ? std::string(text) : std::string(text, size_t(count)));
}

// Takes device coordinates, so callers convert with ToDevice first.
void FillBox(Target& t, RECT box, COLORREF c) {
  PaintRects(t, {box}, Paint{ToPixel(c)}, R2_COPYPEN);
}

}  // namespace

// The last parameter, the spacing between characters, is ignored; advances come from the font.
BOOL ExtTextOutW(HDC h, int x, int y, UINT options, const RECT* r, LPCWSTR text, UINT count,
                 const INT*) {
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc) return FALSE;
  Font* f = CurrentFont(dc);
  std::wstring s = TakeText(text, text ? int(count) : 0);
  TextMetricsPx m = MetricsOf(f);
  int width = TextWidth(f, s);
  UINT align = dc->st.textAlign;
  POINT at{x, y};
  if (align & TA_UPDATECP) at = dc->st.pos;
  // TA_CENTER contains the TA_RIGHT bit, and TA_BASELINE below contains TA_BOTTOM. The whole mask
  // is therefore compared first, or centred text would be taken for right-aligned.
  if ((align & TA_CENTER) == TA_CENTER)
    at.x -= width / 2;
  else if (align & TA_RIGHT)
    at.x -= width;
  if ((align & TA_BASELINE) == TA_BASELINE)
    at.y -= m.ascent;
  else if (align & TA_BOTTOM)
    at.y -= m.height;
  // The current position moves past the text: to its right end for left-aligned text, to its left
  // end for right-aligned text.
  if (align & TA_UPDATECP) dc->st.pos.x = ((align & TA_RIGHT) ? at.x : at.x + width);
  Target t(dc, true);
  if (!t.ok()) return FALSE;
  // The fill comes before the text, or it would cover it.
  if (r && (options & ETO_OPAQUE)) {
    RECT d = ToDevice(dc, *r);
    FillBox(t, d, dc->st.bkColor);
  }
  POINT d = ToDevice(dc, at.x, at.y);
  if (dc->st.bkMode == OPAQUE && !s.empty() && !(options & ETO_OPAQUE))
    FillBox(t, RECT{d.x, d.y, d.x + width, d.y + m.height}, dc->st.bkColor);
  if (r && (options & ETO_CLIPPED)) {
    t.Narrow(ToDevice(dc, *r));
    DrawLine(t, f, d.x, d.y, s, ToPixel(dc->st.textColor), -1);
    return TRUE;
  }
  DrawLine(t, f, d.x, d.y, s, ToPixel(dc->st.textColor), -1);
  return TRUE;
}

BOOL TextOutW(HDC h, int x, int y, LPCWSTR text, int count) {
  // A negative count has to be refused before it turns into a large unsigned one.
  if (!text || count < 0) return FALSE;
  return ExtTextOutW(h, x, y, 0, nullptr, text, UINT(count), nullptr);
}

BOOL TextOutA(HDC h, int x, int y, LPCSTR text, int count) {
  if (!text || count < 0) return FALSE;
  std::wstring w = TakeText(text, count);
  // The length is taken again after conversion, since the byte count can exceed the number of
  // characters.
  return ExtTextOutW(h, x, y, 0, nullptr, w.c_str(), UINT(w.size()), nullptr);
}

BOOL GetTextExtentPoint32W(HDC h, LPCWSTR text, int count, LPSIZE out) {
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  // Null text is accepted with a count of 0 and gives width 0 with the font's full height.
  if (!dc || !out || count < 0 || (!text && count > 0)) return FALSE;
  Font* f = CurrentFont(dc);
  *out = SIZE{TextWidth(f, TakeText(text, count)), MetricsOf(f).height};
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC h, LPCSTR text, int count, LPSIZE out) {
  if (count < 0 || (!text && count > 0)) return FALSE;
  std::wstring w = TakeText(text, count);
  return GetTextExtentPoint32W(h, w.c_str(), int(w.size()), out);
}

BOOL GetTextMetricsW(HDC h, TEXTMETRICW* out) {
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc || !out) return FALSE;
  Font* f = CurrentFont(dc);
  TextMetricsPx m = MetricsOf(f);
  *out = TEXTMETRICW{};
  out->tmHeight = m.height;
  out->tmAscent = m.ascent;
  out->tmDescent = m.descent;
  out->tmInternalLeading = m.internalLeading;
  out->tmExternalLeading = m.externalLeading;
  out->tmAveCharWidth = m.aveWidth;
  out->tmMaxCharWidth = m.maxWidth;
  out->tmWeight = f->lf.lfWeight ? f->lf.lfWeight : FW_NORMAL;
  out->tmDigitizedAspectX = out->tmDigitizedAspectY = 96;
  out->tmFirstChar = 0x20;
  out->tmLastChar = 0xFFFF;
  out->tmDefaultChar = L'?';
  out->tmBreakChar = L' ';
  out->tmItalic = f->lf.lfItalic;
  out->tmUnderlined = f->lf.lfUnderline;
  out->tmStruckOut = f->lf.lfStrikeOut;
  out->tmPitchAndFamily = f->lf.lfPitchAndFamily;
  out->tmCharSet = f->lf.lfCharSet;
  return TRUE;
}

int GetTextFaceW(HDC h, int count, LPWSTR out) {
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc) return 0;
  const wchar_t* face = CurrentFont(dc)->lf.lfFaceName;
  int n = int(wcsnlen(face, LF_FACESIZE));
  // A null buffer asks for the size needed, terminator included. Otherwise the result is the
  // number of characters copied without it: "Arial" into a buffer of 5 gives "Aria" and 4. The
  // name is the one requested, not the family Pango found.
  if (!out) return n + 1;
  if (count <= 0) return 0;
  int k = std::min(n, count - 1);
  wmemcpy(out, face, size_t(k));
  out[k] = 0;
  return k;
}

namespace {
int DrawTextImpl(HDC h, const std::wstring& input, LPRECT rect, UINT fmt) {
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc || !rect) return 0;
  Font* f = CurrentFont(dc);
  TextMetricsPx m = MetricsOf(f);
  int lineH = m.height + ((fmt & DT_EXTERNALLEADING) ? m.externalLeading : 0);
  int width = rect->right - rect->left;

  LineRules rules;
  rules.singleLine = (fmt & DT_SINGLELINE) != 0;
  rules.wrap = (fmt & DT_WORDBREAK) != 0;
  rules.breakWords = (fmt & DT_EDITCONTROL) != 0;
  rules.prefix = !(fmt & DT_NOPREFIX);
  rules.showPrefix = !(fmt & DT_HIDEPREFIX);
  // The three ellipsis styles are treated alike: the end of a line that is too wide is cut.
  rules.ellipsis = (fmt & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) != 0;
  rules.expandTabs = (fmt & DT_EXPANDTABS) != 0;
  std::vector<TextLine> lines = BreakLines(f, input, width, rules);
  std::vector<int> widths;
  int maxW = 0;
  for (const Line& l : lines) {
    // Lines are measured after breaking, because trimming and the ellipsis change their text.
    widths.push_back(TextWidth(f, l.text));
    maxW = std::max(maxW, widths.back());
  }
  int total = lineH * int(lines.size());
  int top = rect->top;
  // Vertical placement applies to single lines only. In a rectangle from 0 to 40, a 16 px line
  // centred starts at 12.
  if (fmt & DT_SINGLELINE) {
    if (fmt & DT_VCENTER)
      top = (rect->top + rect->bottom - total) / 2;
    else if (fmt & DT_BOTTOM)
      top = rect->bottom - total;
  }
  // Measuring ends before a Target is made, so nothing is drawn. The left and top edges stay, and
  // the right edge can move outwards when a word is wider than the rectangle.
  if (fmt & DT_CALCRECT) {
    rect->right = rect->left + maxW;
    rect->bottom = rect->top + total;
    return total;
  }
  Target t(dc, true);
  if (!t.ok()) return 0;
  if (!(fmt & DT_NOCLIP)) {
    t.Narrow(ToDevice(dc, *rect));
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    int x = rect->left;
    if (fmt & DT_CENTER)
      x = (rect->left + rect->right - widths[i]) / 2;
    else if (fmt & DT_RIGHT)
      x = rect->right - widths[i];
    int y = top + int(i) * lineH;
    POINT d = ToDevice(dc, x, y);
    // The background covers the text's width and height, so external leading between lines is not
    // painted.
    if (dc->st.bkMode == OPAQUE && widths[i] > 0)
      FillBox(t, RECT{d.x, d.y, d.x + widths[i], d.y + m.height}, dc->st.bkColor);
    DrawLine(t, f, d.x, d.y, lines[i].text, ToPixel(dc->st.textColor), lines[i].underline);
  }
  // For these two placements the result is the distance from the rectangle's top to the text's
  // bottom: 28 for the 16 px line centred in 40.
  if ((fmt & DT_SINGLELINE) && (fmt & (DT_VCENTER | DT_BOTTOM))) return top + total - rect->top;
  return total;
}

}  // namespace

int DrawTextW(HDC h, LPCWSTR text, int count, LPRECT r, UINT format) {
  // Null text is allowed with a count of 0 and draws as empty; a count of -1 would need a string
  // to read.
  if (!text && count != 0) return 0;
  return DrawTextImpl(h, TakeText(text, count), r, format);
}

int DrawTextA(HDC h, LPCSTR text, int count, LPRECT r, UINT format) {
  if (!text && count != 0) return 0;
  return DrawTextImpl(h, TakeText(text, count), r, format);
}

namespace winui {

void WarmTextEngine() {
  // These two calls go before the lock, so the slow configuration load does not block drawing on
  // other threads. Their statics guard themselves.
  gdi::ProcessFontConfig();
  gdi::pango();
  // The interface face's match, which the first text of every window needs.
  PangoFontDescription* desc = pango_font_description_from_string("微软雅黑 15px");
  {
    std::lock_guard<std::recursive_mutex> g(gdi::Lock());
    gdi::Pango& p = gdi::pango();
    // The font itself is dropped at once; the load is done for the match it leaves cached in the
    // shared map. The lock is needed because drawing uses the same map and context.
    if (PangoFont* font = pango_font_map_load_font(p.map, p.ctx, desc)) g_object_unref(font);
  }
  pango_font_description_free(desc);
}

}  // namespace winui
