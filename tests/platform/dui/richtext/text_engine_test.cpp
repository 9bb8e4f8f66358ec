// The rich-text engine alone, over a small host: the text model, limits,
// read-only, formats, objects, undo, and the geometry Pango gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "TextServices.h"
#include "winui/test.h"

namespace {

using winui::richtext::CreateTextServices;

struct Host : ITextHost {
  RECT view{0, 0, 200, 300};
  std::vector<UINT> notes;
  RECT TxGetViewRect() override { return view; }
  void TxInvalidate() override { ++invalidated; }
  void TxNotify(UINT code) override { notes.push_back(code); }
  int invalidated = 0;
  void TxSetCaret(bool, int x, int y, int h) override { caret = RECT{x, y, x, y + h}; }
  void TxSetCapture(bool) override {}
  void TxScrollChanged() override {}
  POINT TxScreenToClient(POINT pt) override { return pt; }
  RECT caret{};
};

// An object that only has a size.
struct Box : IOleObject {
  SIZEL size;
  ULONG refs = 1;
  explicit Box(int px) : size{LONG(px * 2540 / 96), LONG(px * 2540 / 96)} {}
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT SetClientSite(IOleClientSite*) override { return S_OK; }
  HRESULT GetClientSite(IOleClientSite** s) override {
    *s = nullptr;
    return E_FAIL;
  }
  HRESULT Close(DWORD) override { return S_OK; }
  HRESULT GetUserClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  HRESULT GetExtent(DWORD, SIZEL* s) override {
    *s = size;
    return S_OK;
  }
  HRESULT Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
};

struct Refusing : IRichEditOleCallback {
  int asked = 0;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetNewStorage(IStorage**) override { return E_NOTIMPL; }
  HRESULT GetInPlaceContext(void**, void**, void*) override { return E_NOTIMPL; }
  HRESULT ShowContainerUI(BOOL) override { return S_OK; }
  HRESULT QueryInsertObject(CLSID*, IStorage*, LONG) override {
    ++asked;
    return S_FALSE;
  }
  HRESULT DeleteObject(IOleObject*) override { return S_OK; }
  HRESULT QueryAcceptData(IDataObject*, CLIPFORMAT*, DWORD, BOOL, HGLOBAL) override {
    return S_OK;
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
  HRESULT GetClipboardData(CHARRANGE*, DWORD, IDataObject**) override { return E_NOTIMPL; }
  HRESULT GetDragDropEffect(BOOL, DWORD, DWORD*) override { return S_OK; }
  HRESULT GetContextMenu(WORD, IOleObject*, CHARRANGE*, HMENU*) override { return E_NOTIMPL; }
};

class TextEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Init();
    ts = CreateTextServices(&host);
  }
  void TearDown() override { ts->Release(); }
  LRESULT Send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
    LRESULT r = 0;
    ts->TxSendMessage(msg, wp, lp, &r);
    return r;
  }
  void SetText(const std::wstring& t) { Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str())); }
  void ReplaceSel(const std::wstring& t, bool undo = true) {
    Send(EM_REPLACESEL, undo, reinterpret_cast<LPARAM>(t.c_str()));
  }
  std::wstring Range(LONG a, LONG b) {
    if (b < 0) b = LONG(Length());
    std::vector<wchar_t> buf(size_t(b - a) + 2);
    TEXTRANGEW tr{{a, b}, buf.data()};
    Send(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr));
    return buf.data();
  }
  int Length() { return int(Send(WM_GETTEXTLENGTH)); }
  void Select(LONG a, LONG b) {
    CHARRANGE cr{a, b};
    Send(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr));
  }
  POINT Point(long cp, long type) {
    ITextDocument* doc = nullptr;
    ts->QueryInterface(IID_ITextDocument, reinterpret_cast<void**>(&doc));
    ITextRange* r = nullptr;
    doc->Range(cp, cp, &r);
    long x = 0, y = 0;
    r->GetPoint(type | tomAllowOffClient, &x, &y);
    r->Release();
    doc->Release();
    return POINT{int(x), int(y)};
  }
  int CharFromPos(POINT p) {
    POINTL pl{p.x, p.y};
    return int(Send(EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&pl)));
  }
  HRESULT Insert(IOleObject* obj, LONG cp = REO_CP_SELECTION) {
    IRichEditOle* ole = nullptr;
    Send(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
    REOBJECT re{};
    re.cbStruct = sizeof(re);
    re.cp = cp;
    re.poleobj = obj;
    re.dvaspect = DVASPECT_CONTENT;
    re.dwFlags = REO_BELOWBASELINE;
    HRESULT hr = ole->InsertObject(&re);
    ole->Release();
    return hr;
  }

  Host host;
  ITextServices* ts = nullptr;
};

TEST_F(TextEngineTest, ParagraphMarksLimitsReadOnlyAndUnits) {
  struct Case {
    std::wstring in;
    int length;
    std::wstring out;
  };
  for (const Case& c : std::vector<Case>{{L"ab\r\ncd", 5, L"ab\rcd"},
                                         {L"a\nb\rc", 5, L"a\rb\rc"},
                                         {L"x\r\n\r\ny", 4, L"x\r\ry"},
                                         {L"\U0001F600", 2, L"\U0001F600"}}) {
    SetText(c.in);
    EXPECT_EQ(Length(), c.length);
    EXPECT_EQ(Range(0, -1), c.out);
  }

  // A surrogate pair goes in and out as one character of two units.
  SetText(L"ab");
  Select(2, 2);
  Send(WM_CHAR, 0x1F600);
  EXPECT_EQ(Length(), 4);
  Send(WM_CHAR, VK_BACK);
  EXPECT_EQ(Length(), 2);

  // The limit cuts what goes in to the room left.
  SetText(L"");
  Send(EM_EXLIMITTEXT, 0, 255);
  ReplaceSel(std::wstring(300, L'x'));
  EXPECT_EQ(Length(), 255);
  Send(EM_EXLIMITTEXT, 0, 1000000);

  // Read-only refuses a replace and typing, but not the owner's own text.
  SetText(L"keep");
  Send(EM_SETREADONLY, TRUE);
  Select(0, -1);
  ReplaceSel(L"gone");
  Send(WM_CHAR, L'z');
  EXPECT_EQ(Range(0, -1), L"keep");
  Send(EM_SETREADONLY, FALSE);
  ReplaceSel(L"new");
  EXPECT_EQ(Range(0, -1), L"new");
}

TEST_F(TextEngineTest, FormatsMergeByMaskAndUndoRestoresText) {
  SetText(L"hello");
  Select(0, 5);
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof(cf);
  cf.dwMask = CFM_SIZE;
  cf.yHeight = 400;
  Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  cf = CHARFORMAT2W{};
  cf.cbSize = sizeof(cf);
  cf.dwMask = CFM_COLOR | CFM_BOLD;
  cf.dwEffects = CFE_BOLD;
  cf.crTextColor = RGB(200, 0, 0);
  Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  CHARFORMAT2W got{};
  got.cbSize = sizeof(got);
  Send(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&got));
  EXPECT_EQ(got.yHeight, 400);  // no CFM_SIZE the second time: the size stays
  EXPECT_EQ(got.crTextColor, RGB(200, 0, 0));
  EXPECT_TRUE(got.dwEffects & CFE_BOLD);

  Select(5, 5);
  ReplaceSel(L" world");
  EXPECT_EQ(Range(0, -1), L"hello world");
  EXPECT_TRUE(Send(EM_CANUNDO));
  Send(EM_UNDO);
  EXPECT_EQ(Range(0, -1), L"hello");
  ReplaceSel(L"!");
  Send(EM_EMPTYUNDOBUFFER);
  EXPECT_FALSE(Send(EM_CANUNDO));
  Send(EM_UNDO);
  EXPECT_EQ(Range(0, -1), L"hello!");
}

// A view filled and trimmed line by line for hours: only the last 100
// steps can be undone, the older ones are not kept.
TEST_F(TextEngineTest, UndoKeepsTheLastHundredSteps) {
  for (int i = 0; i < 150; ++i) ReplaceSel(L"a");
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(Send(EM_CANUNDO)) << i;
    Send(EM_UNDO);
  }
  EXPECT_EQ(Length(), 50);
  EXPECT_FALSE(Send(EM_CANUNDO));
  Send(EM_UNDO);
  EXPECT_EQ(Length(), 50);
}

// A paragraph's format sits on its mark: a range that ends just past a mark
// formats that paragraph only, and text put in before a paragraph never
// changes the paragraph's own format.
TEST_F(TextEngineTest, AParagraphFormatStaysWithItsMark) {
  auto spaceBefore = [&](LONG cp) {
    Select(cp, cp);
    PARAFORMAT2 pf{};
    pf.cbSize = sizeof(pf);
    Send(EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
    return pf.dySpaceBefore;
  };
  auto setSpaceBefore = [&](LONG a, LONG b, LONG twips) {
    Select(a, b);
    PARAFORMAT2 pf{};
    pf.cbSize = sizeof(pf);
    pf.dwMask = PFM_SPACEBEFORE;
    pf.dySpaceBefore = twips;
    Send(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
  };
  // New text takes the format around it: each case starts unspaced.
  auto fresh = [&](const std::wstring& text) {
    SetText(text);
    setSpaceBefore(0, Length(), 0);
  };
  // Three paragraphs starting at 0, 2 and 4; the last one empty or not.
  struct Case {
    const wchar_t* text;
    LONG a, b;
    std::vector<bool> formatted;
  };
  for (const Case& c : std::vector<Case>{{L"a\rb\rc", 0, 2, {true, false, false}},
                                         {L"a\rb\rc", 0, 1, {true, false, false}},
                                         {L"a\rb\rc", 2, 4, {false, true, false}},
                                         {L"a\rb\rc", 2, 2, {false, true, false}},
                                         {L"a\rb\rc", 1, 3, {true, true, false}},
                                         {L"a\rb\rc", 4, 4, {false, false, true}},
                                         {L"a\rb\rc", 0, 5, {true, true, true}},
                                         {L"a\rb\rc", 4, 2, {false, true, false}},
                                         {L"a\rb\r", 0, 4, {true, true, true}},
                                         {L"a\rb\r", 2, 4, {false, true, true}}}) {
    fresh(c.text);
    setSpaceBefore(c.a, c.b, 240);
    for (int p = 0; p < 3; ++p)
      EXPECT_EQ(spaceBefore(p * 2), c.formatted[size_t(p)] ? 240 : 0)
          << c.text << " " << c.a << ".." << c.b << " paragraph " << p;
  }
  // The same through the object model, whose range over a paragraph holds
  // its mark.
  fresh(L"a\rb\rc");
  ITextDocument* doc = nullptr;
  ts->QueryInterface(IID_ITextDocument, reinterpret_cast<void**>(&doc));
  ITextRange* r = nullptr;
  doc->Range(2, 4, &r);
  ITextPara* para = nullptr;
  r->GetPara(&para);
  para->SetSpaceBefore(12);
  para->Release();
  r->Release();
  doc->Release();
  EXPECT_EQ(spaceBefore(0), 0);
  EXPECT_EQ(spaceBefore(2), 240);
  EXPECT_EQ(spaceBefore(4), 0);

  // Lines put in before a spaced paragraph, the new ones then formatted as
  // their own (the last with its mark): the old one keeps its space, and
  // so does its place below the new lines.
  fresh(L"old\rbody\r");
  setSpaceBefore(0, 4, 240);
  Select(0, 0);
  ReplaceSel(L"new\rtext\r");
  EXPECT_EQ(spaceBefore(9), 240);
  setSpaceBefore(0, 4, 240);
  setSpaceBefore(4, 9, 0);
  EXPECT_EQ(spaceBefore(9), 240);
  EXPECT_EQ(spaceBefore(13), 0);
  // A first line's top is the top of its paragraph's space: "old" stands
  // 16 pixels taller than "text", one line of the same font.
  auto height = [&](long cp) {
    return Point(cp, tomStart | TA_BOTTOM).y - Point(cp, tomStart | TA_TOP).y;
  };
  EXPECT_EQ(height(9) - height(4), 16);
  EXPECT_EQ(Point(9, tomStart | TA_TOP).y, Point(4, tomStart | TA_BOTTOM).y);
}

TEST_F(TextEngineTest, ObjectsTakeOneUnitAndARefusingCallbackKeepsThemOut) {
  SetText(L"abcd");
  Select(2, 2);
  Box box(22);
  ASSERT_EQ(Insert(&box), S_OK);
  EXPECT_EQ(Length(), 5);
  EXPECT_EQ(Range(2, 3), std::wstring(1, wchar_t(0xFFFC)));
  EXPECT_EQ(box.refs, 2u);

  IRichEditOle* ole = nullptr;
  Send(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
  EXPECT_EQ(ole->GetObjectCount(), 1);
  REOBJECT re{};
  re.cbStruct = sizeof(re);
  re.cp = 2;
  ASSERT_EQ(ole->GetObject(REO_IOB_USE_CP, &re, REO_GETOBJ_NO_INTERFACES), S_OK);
  EXPECT_EQ(re.cp, 2);
  EXPECT_EQ(re.sizel.cx, 582);

  // Deleting the text releases the object.
  Select(1, 4);
  ReplaceSel(L"");
  EXPECT_EQ(ole->GetObjectCount(), 0);
  EXPECT_EQ(box.refs, 1u);

  Refusing cb;
  Send(EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(&cb));
  EXPECT_EQ(Insert(&box), E_FAIL);
  EXPECT_EQ(cb.asked, 1);
  EXPECT_EQ(ole->GetObjectCount(), 0);
  EXPECT_EQ(Length(), 2);
  Send(EM_SETOLECALLBACK, 0, 0);
  ole->Release();
}

// A page of objects and words put in while the view is frozen asks for one
// repaint, at the thaw, with everything in it; unfrozen, each change asks.
TEST_F(TextEngineTest, AFrozenViewIsShownAgainOnceAtTheThaw) {
  SetText(L"ab");
  ITextDocument* doc = nullptr;
  ts->QueryInterface(IID_ITextDocument, reinterpret_cast<void**>(&doc));
  ASSERT_NE(doc, nullptr);
  Box box(22);
  doc->Freeze(nullptr);
  host.invalidated = 0;
  for (int i = 0; i < 50; ++i) {
    Select(Length(), Length());
    ASSERT_EQ(Insert(&box), S_OK);
    ReplaceSel(i % 10 == 9 ? L"x\r" : L"x");
  }
  EXPECT_EQ(host.invalidated, 0);
  doc->Unfreeze(nullptr);
  EXPECT_EQ(host.invalidated, 1);
  EXPECT_EQ(Length(), 2 + 50 * 2 + 5);
  ReplaceSel(L"y");
  EXPECT_GE(host.invalidated, 2);
  doc->Release();
  SetText(L"");  // the objects go before the box does
  EXPECT_EQ(box.refs, 1u);
}

TEST_F(TextEngineTest, WrappedLinesAgreeWithPointsAndHitTests) {
  std::wstring text;
  for (int i = 0; i < 12; ++i) text += L"word 中文 ";
  SetText(text + L"\r\nend");
  int lines = int(Send(EM_GETLINECOUNT));
  ASSERT_GT(lines, 3);
  int covered = 0;
  for (int l = 0; l < lines; ++l) {
    int start = int(Send(EM_LINEINDEX, WPARAM(l)));
    int len = int(Send(EM_LINELENGTH, WPARAM(start)));
    EXPECT_EQ(Send(EM_EXLINEFROMCHAR, 0, start), l) << l;
    EXPECT_GE(start, covered) << l;
    covered = start + len;
  }
  EXPECT_EQ(Send(EM_LINEINDEX, WPARAM(lines)), -1);
  EXPECT_EQ(covered, Length());
  for (int cp : {0, 3, 7, 30, int(text.size()) - 2, Length() - 1}) {
    POINT p = Point(cp, tomStart | TA_TOP | TA_LEFT);
    EXPECT_EQ(CharFromPos(POINT{p.x, p.y + 1}), cp) << cp;
  }
  // Points below the view are allowed when asked for, else refused.
  host.view = RECT{0, 0, 200, 20};
  ts->OnTxViewChange();
  ITextDocument* doc = nullptr;
  ts->QueryInterface(IID_ITextDocument, reinterpret_cast<void**>(&doc));
  ITextRange* r = nullptr;
  doc->Range(Length(), Length(), &r);
  long x = 0, y = 0;
  EXPECT_EQ(r->GetPoint(tomStart | TA_TOP, &x, &y), S_FALSE);
  EXPECT_EQ(r->GetPoint(tomStart | TA_TOP | tomAllowOffClient, &x, &y), S_OK);
  EXPECT_GT(y, 20);
  r->Release();
  doc->Release();
}

TEST_F(TextEngineTest, AnObjectRaisesItsLineAndSitsOnItsBottom) {
  SetText(L"ab\r\ncd");
  POINT top0 = Point(0, tomStart | TA_TOP), bottom0 = Point(0, tomStart | TA_BOTTOM);
  int plain = bottom0.y - top0.y;
  ASSERT_GT(plain, 0);
  ASSERT_LT(plain, 22);
  Select(1, 1);
  Box box(22);
  ASSERT_EQ(Insert(&box), S_OK);
  POINT top = Point(0, tomStart | TA_TOP), bottom = Point(0, tomStart | TA_BOTTOM);
  EXPECT_GE(bottom.y - top.y, 22);
  // The next paragraph moved down by as much.
  EXPECT_GT(Point(4, tomStart | TA_TOP).y, top0.y + plain);
  SetText(L"");  // the engine lets go of the object before it goes
  EXPECT_EQ(box.refs, 1u);
}

// Pictures side by side in boxes of one size are one run for Pango, each in
// its own place; a box of another size or a character between starts a new run.
TEST_F(TextEngineTest, ObjectsSideBySideOfOneSizeAreOneRun) {
  SetText(L"ab");
  Select(1, 1);
  Box small(16), large(24);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(Insert(&small), S_OK);  // 1-6
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Insert(&large), S_OK);  // 7-8
  ReplaceSel(L"x");                                             // 9
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Insert(&small), S_OK);  // 10-12
  const winui::richtext::LayoutStats& stats = winui::richtext::StatsOf(ts);
  const long runs = stats.objectRuns;
  const int built = stats.layoutsBuilt;
  host.view.right = 400;  // one line, laid out again
  ts->OnTxViewChange();
  const int x0 = Point(1, tomStart | TA_TOP).x;
  EXPECT_EQ(stats.layoutsBuilt - built, 1);
  EXPECT_EQ(stats.objectRuns - runs, 3);
  for (int k = 0; k <= 6; ++k) EXPECT_EQ(Point(1 + k, tomStart | TA_TOP).x - x0, 16 * k) << k;
  EXPECT_EQ(Point(8, tomStart | TA_TOP).x - x0, 16 * 6 + 24);
  EXPECT_EQ(Point(11, tomStart | TA_TOP).x - Point(10, tomStart | TA_TOP).x, 16);
  // The larger boxes raise the line as far as one alone does.
  EXPECT_GE(Point(2, tomStart | TA_BOTTOM).y - Point(2, tomStart | TA_TOP).y, 24);
  SetText(L"");
}

// Lines put in one by one above the lines shown, while the document is
// frozen, as a page of history goes in: only the new paragraphs are laid
// out, each once, and the text reads the new lines in order above the old.
TEST_F(TextEngineTest, ParagraphsPutInAtTheTopLayOutOnlyThemselves) {
  std::wstring shown;
  for (int i = 0; i < 300; ++i) shown += L"shown " + std::to_wstring(i) + L"\r";
  Send(EM_GETLINECOUNT);
  const winui::richtext::LayoutStats& stats = winui::richtext::StatsOf(ts);
  ITextDocument* doc = nullptr;
  ts->QueryInterface(IID_ITextDocument, reinterpret_cast<void**>(&doc));
  ASSERT_NE(doc, nullptr);
  struct Case {
    const char* name;
    bool frozen;
    int at;             // where the lines go: after the head's text, or at the top
    bool markFirst;     // each line as a mark and then its text, or its text and a mark
    int mostBuilt;      // paragraphs laid out at most
  } cases[] = {// The 20 new paragraphs, once each.
               {"after the head, frozen", true, 4, true, 20},
               // And the head, which held the first line's text until its mark.
               {"at the top, frozen", true, 0, false, 21},
               // Each step lays out the one paragraph it changed.
               {"after the head, each step laid out", false, 4, true, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetText(L"head\r" + shown);
    Send(EM_GETLINECOUNT);
    const int built = stats.layoutsBuilt;
    if (c.frozen) doc->Freeze(nullptr);
    Select(c.at, c.at);
    std::wstring page;
    for (int i = 0; i < 20; ++i) {
      const std::wstring line = L"older " + std::to_wstring(i);
      page += c.markFirst ? L"\r" + line : line + L"\r";
      if (c.markFirst) ReplaceSel(L"\r", false);
      ReplaceSel(line, false);
      if (!c.markFirst) ReplaceSel(L"\r", false);
    }
    if (c.frozen) doc->Unfreeze(nullptr);
    Send(EM_GETLINECOUNT);
    EXPECT_LE(stats.layoutsBuilt - built, c.mostBuilt);
    EXPECT_EQ(Range(0, -1), c.at ? L"head" + page + L"\r" + shown : page + L"head\r" + shown);
  }
  doc->Release();
}

TEST_F(TextEngineTest, OneEditRebuildsOneParagraph) {
  std::wstring text;
  for (int i = 0; i < 20; ++i) text += L"line " + std::to_wstring(i) + L"\r";
  SetText(text);
  Send(EM_GETLINECOUNT);
  int before = winui::richtext::StatsOf(ts).layoutsBuilt;
  Select(12, 12);
  Send(WM_CHAR, L'x');
  Send(EM_GETLINECOUNT);
  EXPECT_EQ(winui::richtext::StatsOf(ts).layoutsBuilt - before, 1);
  // A new paragraph mark builds the two halves only.
  before = winui::richtext::StatsOf(ts).layoutsBuilt;
  Send(WM_CHAR, L'\r');
  Send(EM_GETLINECOUNT);
  EXPECT_EQ(winui::richtext::StatsOf(ts).layoutsBuilt - before, 2);
  EXPECT_EQ(Range(0, 14), L"line 0\rline x\r");
}

// What a reader of the engine's lines sees: each line's start, top and
// bottom, hit tests across each line, the caret at some places, the height.
struct LinesSeen {
  std::vector<long> starts, tops, bottoms, hits, carets;
  LONG height = 0;
};

LinesSeen SeeLines(ITextServices* ts, Host& host, const std::vector<long>& caretAt) {
  auto send = [&](UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
    LRESULT r = 0;
    ts->TxSendMessage(msg, wp, lp, &r);
    return long(r);
  };
  send(WM_VSCROLL, SB_TOP);
  ITextDocument* doc = nullptr;
  ts->QueryInterface(IID_ITextDocument, reinterpret_cast<void**>(&doc));
  auto point = [&](long cp, long type) {
    ITextRange* r = nullptr;
    doc->Range(cp, cp, &r);
    long x = 0, y = 0;
    r->GetPoint(type | tomStart | TA_LEFT | tomAllowOffClient, &x, &y);
    r->Release();
    return y;
  };
  LinesSeen seen;
  // The caret first: where the engine has laid out only part of a paragraph.
  for (long cp : caretAt) {
    send(EM_SETSEL, WPARAM(cp), cp);
    seen.carets.insert(seen.carets.end(), {host.caret.left, host.caret.top, host.caret.bottom});
  }
  for (long l = 0, n = send(EM_GETLINECOUNT); l < n; ++l) {
    long start = send(EM_LINEINDEX, WPARAM(l));
    long top = point(start, TA_TOP), bottom = point(start, TA_BOTTOM);
    seen.starts.push_back(start);
    seen.tops.push_back(top);
    seen.bottoms.push_back(bottom);
    for (int x : {2, 90, 230, 399}) {
      POINTL pt{x, LONG((top + bottom) / 2)};
      seen.hits.push_back(send(EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&pt)));
    }
  }
  ts->TxGetVScroll(nullptr, &seen.height, nullptr, nullptr, nullptr);
  doc->Release();
  return seen;
}

// A long paragraph is laid out in pieces and, after an edit in its middle,
// only around the edit; its lines stay those of one fresh layout of the
// whole paragraph.
TEST_F(TextEngineTest, ALongParagraphEditedInItsMiddleKeepsTheLinesOfOneLayout) {
  host.view = RECT{0, 0, 400, 300};
  ts->OnTxViewChange();
  std::wstring text;
  const std::wstring words[] = {L"hello ", L"同学们好，", L"class ", L"今天讲第三章", L"page 12 ",
                                L"(see www.example.com/a/b) ", L"一二三四五六七八九十"};
  for (int i = 0; text.size() < 6000; ++i) text += words[(i * 3 + i / 7) % 7];
  SetText(text);
  Send(EM_GETLINECOUNT);
  CHARFORMAT2W bold{};
  bold.cbSize = sizeof(bold);
  bold.dwMask = CFM_BOLD | CFM_SIZE;
  bold.dwEffects = CFE_BOLD;
  bold.yHeight = 300;
  struct Step {
    const char* what;
    long a, b;               // the selection the step starts from
    std::wstring typed;      // typed over it, or
    bool formatted = false;  // made bold and larger
  };
  const Step steps[] = {
      {"one letter", 3000, 3000, L"x"},
      {"a CJK character and a space", 3001, 3001, L"字 "},
      {"a long stretch removed across pieces", 1200, 2100, L""},
      {"a long word without a break", 2500, 2510, std::wstring(90, L'w')},
      {"at a line start", -1, -1, L""},
      {"a run made bold and larger", 4000, 4040, L"", true},
      {"at the paragraph's end", 5990, 5990, L"尾"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    long a = step.a, b = step.b;
    if (a < 0) {  // the first three units of a line in the middle go
      a = long(Send(EM_LINEINDEX, WPARAM(Send(EM_GETLINECOUNT) / 2)));
      b = a + 3;
    }
    Select(a, b);
    if (step.formatted)
      Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&bold));
    else if (step.typed.empty())
      Send(WM_KEYDOWN, VK_DELETE);
    else if (step.typed.size() == 1)
      Send(WM_CHAR, WPARAM(step.typed[0]));
    else
      ReplaceSel(step.typed);

    Host refHost;
    refHost.view = host.view;
    ITextServices* ref = CreateTextServices(&refHost);
    winui::richtext::SetLongParagraph(ref, 1 << 30);
    std::wstring now = Range(0, -1);
    LRESULT r = 0;
    ref->TxSendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(now.c_str()), &r);
    if (steps[5].formatted && &step >= &steps[5]) {
      CHARRANGE cr{LONG(steps[5].a), LONG(steps[5].b)};
      ref->TxSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr), &r);
      ref->TxSendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&bold), &r);
    }
    std::vector<long> caretAt = {a + long(step.typed.size()), a, 0, long(now.size())};
    LinesSeen want = SeeLines(ref, refHost, caretAt);
    LinesSeen got = SeeLines(ts, host, caretAt);
    ASSERT_GT(want.starts.size(), 100u);
    EXPECT_EQ(got.starts, want.starts);
    EXPECT_EQ(got.tops, want.tops);
    EXPECT_EQ(got.bottoms, want.bottoms);
    EXPECT_EQ(got.hits, want.hits);
    EXPECT_EQ(got.carets, want.carets);
    EXPECT_EQ(got.height, want.height);
    ref->Release();
  }
  // A letter typed into the middle of a long paragraph lays out again the
  // lines around it, far less than the paragraph: in words the new lines
  // soon meet the old ones; in CJK text every later line start moves, and
  // the lines below the view wait until they are needed.
  for (const wchar_t* word : {L"word ", L"同学们好"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(word)));
    text.clear();
    for (int i = 0; text.size() < 6000; ++i) text += word + std::to_wstring(i % 97);
    SetText(text);
    Select(3000, 3000);
    long before = winui::richtext::StatsOf(ts).unitsLaidOut;
    Send(WM_CHAR, L'x');
    EXPECT_LT(winui::richtext::StatsOf(ts).unitsLaidOut - before, Length() / 3);
  }
}

// Content taller than int Pango units hold (about 2.1 million pixels, as a
// chat of many long lines of breaks grows): scrolled to its bottom it is
// laid out, drawn, measured and hit in order, with no size overflowing on
// the way (the sanitizer build stops at the first that does).
TEST_F(TextEngineTest, ContentPastWhatIntPangoUnitsHoldIsLaidOutInOrder) {
  constexpr LONG kFar = 2200000;  // pixels: past INT_MAX / 1024
  Box tall(1);
  tall.size.cy = 1600000L * 2540 / 96;  // 1.6 million pixels tall, as its extent says
  struct Case {
    const char* name;
    bool spaced;  // paragraphs followed by a million pixels of space each
    bool object;  // a picture taller than a layout line may be in each
  } cases[] = {{"paragraphs spaced far apart", true, false},
               {"pictures of a vast extent", false, true}};
  std::vector<uint32_t> pixels(200 * 300);
  HDC dc = CreateCompatibleDC(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetText(L"one\rtwo\rthree\rfour");
    if (c.spaced) {  // all but the last, which ends the text
      Select(0, LONG(Range(0, -1).find(L"four")));
      PARAFORMAT2 pf{};
      pf.cbSize = sizeof(pf);
      pf.dwMask = PFM_SPACEAFTER;
      pf.dySpaceAfter = 15000000;  // twips: a million pixels
      Send(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
    }
    if (c.object) {
      for (LONG cp : {13L, 7L, 3L}) ASSERT_EQ(Insert(&tall, cp), S_OK);  // one ending each paragraph
    }
    // At the bottom a line arrives, laid out where the view stands.
    Send(WM_VSCROLL, SB_BOTTOM);
    Select(LONG(Length()), LONG(Length()));
    ReplaceSel(L"!");
    Send(WM_VSCROLL, SB_BOTTOM);
    LONG max = 0, pos = 0, page = 0;
    ts->TxGetVScroll(nullptr, &max, &pos, &page, nullptr);
    EXPECT_GT(max, kFar);
    EXPECT_EQ(pos, max - page);
    TxSurface surface{dc, pixels.data(), 200, 300};
    EXPECT_EQ(ts->TxDraw(surface, RECT{0, 0, 200, 300}), S_OK);
    // The paragraphs in order, the last one's line on the screen and hit there.
    const long last = long(Range(0, -1).find(L"four!"));
    long previous = LONG_MIN;
    for (long cp : {0L, long(Range(0, -1).find(L"two")), long(Range(0, -1).find(L"three")), last}) {
      const long y = Point(cp, tomStart | TA_TOP).y;
      EXPECT_GT(y, previous) << cp;
      previous = y;
    }
    const POINT end = Point(last, tomStart | TA_TOP);
    EXPECT_GE(end.y, 0);
    EXPECT_LT(end.y, 300);
    EXPECT_EQ(CharFromPos(POINT{end.x, end.y + 2}), last);
    EXPECT_EQ(Send(EM_GETLINECOUNT), 4);
  }
  DeleteDC(dc);
  SetText(L"");
  EXPECT_EQ(tall.refs, 1u);

  // A font size as large as a sender likes is drawn at the largest the
  // rich edit takes, 1,638 points.
  SetText(L"x");
  Select(0, 1);
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof(cf);
  cf.dwMask = CFM_SIZE;
  cf.yHeight = 2000000000;
  Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  const long height = Point(0, tomStart | TA_BOTTOM).y - Point(0, tomStart | TA_TOP).y;
  EXPECT_GT(height, 1638 * 96 / 72);
  EXPECT_LT(height, 2 * 1638 * 96 / 72);
}

// A long word wraps as it stands: no line of it ends in a hyphen the text
// lacks. Each wrapped line inks no further than its last character's edge,
// where a hyphen put in at the break would ink past it.
TEST_F(TextEngineTest, ALongWordWrapsWithoutAHyphenItLacks) {
  host.view = RECT{0, 0, 120, 300};
  ts->OnTxViewChange();
  SetText(
      L"Supercalifragilisticexpialidociousandanotherwordwithoutspace"
      L"andyetmoreofthesamelongwordtowrapitoften");
  const int lines = int(Send(EM_GETLINECOUNT));
  ASSERT_GT(lines, 2);
  std::vector<uint32_t> pixels(120 * 300, 0xFFFFFFFFu);
  HDC dc = CreateCompatibleDC(nullptr);
  TxSurface surface{dc, pixels.data(), 120, 300};
  ASSERT_EQ(ts->TxDraw(surface, RECT{0, 0, 120, 300}), S_OK);
  DeleteDC(dc);
  for (int l = 0; l + 1 < lines; ++l) {
    SCOPED_TRACE(l);
    const long start = long(Send(EM_LINEINDEX, WPARAM(l)));
    const long len = long(Send(EM_LINELENGTH, WPARAM(start)));
    ASSERT_GT(len, 0);
    const POINT top = Point(start, tomStart | TA_TOP);
    const POINT bottom = Point(start, tomStart | TA_BOTTOM);
    const long edge = Point(start + len - 1, tomStart | TA_TOP | TA_RIGHT).x;
    int inked = -1;
    for (int y = std::max(0, int(top.y)); y < std::min(300, int(bottom.y)); ++y)
      for (int x = 0; x < 120; ++x)
        if ((pixels[size_t(y * 120 + x)] & 0xFFFFFFu) != 0xFFFFFFu) inked = std::max(inked, x);
    ASSERT_GE(inked, 0);
    EXPECT_LE(inked, edge + 1);
  }
}

// A line of thousands of line breaks put in at the end of a long text, as a
// chat line is, formatted and the caret set after it: only its own
// paragraphs are laid out (once for the text, once for the format) and
// placed; the paragraphs above keep their layouts and their places. The
// oldest lines trimmed from the top lay out nothing again, and a letter
// typed at the end then lays out and places one paragraph.
TEST_F(TextEngineTest, ALineOfManyBreaksLaysOutAndPlacesOnlyItself) {
  std::wstring shown;
  for (int i = 0; i < 3000; ++i) shown += L"shown line " + std::to_wstring(i) + L"\r";
  SetText(shown);
  Send(EM_GETLINECOUNT);
  const winui::richtext::LayoutStats& stats = winui::richtext::StatsOf(ts);
  constexpr int kBreaks = 2000;
  std::wstring line = L"sender:";
  for (int i = 0; i < kBreaks; ++i) line += L"\n";
  line += L"end";
  const int built = stats.layoutsBuilt;
  const long placed = stats.paragraphsPlaced;
  const LONG start = LONG(Length());
  Select(start, start);
  ReplaceSel(line, false);
  Select(start, LONG(Length()));
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof(cf);
  cf.dwMask = CFM_COLOR;
  cf.crTextColor = RGB(200, 0, 0);
  Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  Select(LONG(Length()), LONG(Length()));
  Send(EM_GETLINECOUNT);
  EXPECT_LE(stats.layoutsBuilt - built, 2 * (kBreaks + 1) + 1);
  EXPECT_LE(stats.paragraphsPlaced - placed, 3 * (kBreaks + 1) + 3);
  EXPECT_EQ(Send(EM_GETLINECOUNT), 3000 + kBreaks + 1);

  // The oldest 1,000 lines go, as a view trims its top.
  int before = stats.layoutsBuilt;
  const LONG cut = LONG(Range(0, -1).find(L"shown line 1000"));
  Select(0, cut);
  ReplaceSel(L"", false);
  Send(EM_GETLINECOUNT);
  EXPECT_LE(stats.layoutsBuilt - before, 1);
  EXPECT_EQ(Range(0, 15), L"shown line 1000");

  before = stats.layoutsBuilt;
  const long placedBefore = stats.paragraphsPlaced;
  Select(LONG(Length()), LONG(Length()));
  Send(WM_CHAR, L'!');
  Send(EM_GETLINECOUNT);
  EXPECT_EQ(stats.layoutsBuilt - before, 1);
  EXPECT_LE(stats.paragraphsPlaced - placedBefore, 2);
  EXPECT_EQ(Range(LONG(Length()) - 4, -1), L"end!");
}

}  // namespace
