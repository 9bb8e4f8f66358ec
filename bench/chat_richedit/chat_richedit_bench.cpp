// One character typed into the middle of a long paragraph of the chat
// input (10,000 mixed Latin and CJK characters): the change, the new layout
// of that paragraph and the repaint of the view; beside it, a bare Pango
// layout of the same paragraph laid out and drawn, the floor it stands on.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <string>

#include "DuiRender.h"
#include "TextServices.h"

namespace {

constexpr int kW = 800, kH = 600;

std::wstring Paragraph() {
  std::wstring s;
  const std::wstring words[] = {L"hello ", L"同学们好", L"class ", L"今天讲第三章", L"page 12 "};
  for (int i = 0; s.size() < 10000; ++i) s += words[i % 5];
  s.resize(10000);
  return s;
}

struct Host : ITextHost {
  RECT TxGetViewRect() override { return RECT{0, 0, kW, kH}; }
  void TxInvalidate() override {}
  void TxNotify(UINT) override {}
  void TxSetCaret(bool, int, int, int) override {}
  void TxSetCapture(bool) override {}
  void TxScrollChanged() override {}
  POINT TxScreenToClient(POINT pt) override { return pt; }
};

void BM_TypeIntoLongParagraph(benchmark::State& state) {
  Host host;
  ITextServices* ts = winui::richtext::CreateTextServices(&host);
  LRESULT r = 0;
  ts->TxSendMessage(EM_EXLIMITTEXT, 0, 10000000, &r);
  std::wstring text = Paragraph();
  ts->TxSendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), &r);
  dui::SRenderTarget rt(kW, kH);
  const TxSurface surface{rt.GetDC(), rt.Bits(), kW, kH};
  RECT all{0, 0, kW, kH};
  ts->TxSendMessage(EM_SETSEL, 5000, 5000, &r);
  ts->TxDraw(surface, all);
  bool type = true;
  const long unitsBefore = winui::richtext::StatsOf(ts).unitsLaidOut;
  for (auto _ : state) {
    // Type and take back in turn, so the paragraph keeps its length.
    ts->TxSendMessage(WM_CHAR, type ? L'字' : VK_BACK, 0, &r);
    type = !type;
    ts->TxDraw(surface, all);
  }
  // Units of the paragraph laid out again per keystroke.
  state.counters["units"] =
      benchmark::Counter(double(winui::richtext::StatsOf(ts).unitsLaidOut - unitsBefore),
                         benchmark::Counter::kAvgIterations);
  ts->Release();
}
BENCHMARK(BM_TypeIntoLongParagraph)->Unit(benchmark::kMillisecond);

// The bare side lays out and draws the whole paragraph on every key: it
// stands for what a plain Pango text view would do per key, not for the same
// work as the engine's, which lays out again only the lines the edit moved
// and draws only what shows. The engine is expected to be cheaper.
void BM_BarePangoParagraph(benchmark::State& state) {
  std::wstring text = Paragraph();
  std::string utf8;
  for (wchar_t c : text) {
    uint32_t u = uint32_t(c);
    if (u < 0x80) {
      utf8 += char(u);
    } else if (u < 0x800) {
      utf8 += char(0xC0 | (u >> 6));
      utf8 += char(0x80 | (u & 0x3F));
    } else {
      utf8 += char(0xE0 | (u >> 12));
      utf8 += char(0x80 | ((u >> 6) & 0x3F));
      utf8 += char(0x80 | (u & 0x3F));
    }
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t* cr = cairo_create(s);
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* ctx = pango_font_map_create_context(map);
  pango_cairo_context_set_resolution(ctx, 96);
  PangoFontDescription* d = pango_font_description_from_string("WenQuanYi Micro Hei 9");
  bool type = true;
  for (auto _ : state) {
    std::string t = utf8;
    if (type) t.insert(5000, "\xE5\xAD\x97");
    type = !type;
    PangoLayout* l = pango_layout_new(ctx);
    pango_layout_set_font_description(l, d);
    pango_layout_set_width(l, kW * PANGO_SCALE);
    pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(l, t.c_str(), int(t.size()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(l, &w, &h);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, l);
    g_object_unref(l);
  }
  pango_font_description_free(d);
  g_object_unref(ctx);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}
BENCHMARK(BM_BarePangoParagraph)->Unit(benchmark::kMillisecond);

}  // namespace
