// The RichEditContent objects against a recording host: a small text model
// that answers the rich edit's messages, lays lines out on a fixed grid
// (8 pixels a character, 20 a line) and records what the objects send.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "DuiHostWnd.h"
#include "dui_fixture.h"
#include "richedit/RichEditObj.h"
#include "winui/controls.h"

namespace {

// Exercises the tree of rich edit objects built from XML without a real rich edit behind it.
// RecordingHost keeps the text and the selection as plain data, answers messages from them and
// notes formats, indents, alignments and notifications; FakeRange and FakePara lead text object
// calls back to it. A test builds a block, inserts it so that its parts get their character
// ranges, fits it to the host when it needs rectangles, and compares the results with the grid.
// The window is real, because the mouse tests need one for the capture.
constexpr int kCharW = 8, kLineH = 20;

// A format applies to what is selected when it is sent, so a copy of that selection is kept beside
// it; later moves of the caret don't change the record.
struct RecordedFormat {
  CHARFORMAT2W cf;
  CHARRANGE sel;
};

// Declared early because the paragraph and the range hold pointers to it. Their methods that reach
// into it are defined after the class, where its members are known.
class RecordingHost;

// Notes alignments and indents in the host and accepts spacing without recording it. The count
// starts at one for whoever created it, so one Release without an AddRef deletes it.
class FakePara final : public ITextPara {
 public:
  explicit FakePara(RecordingHost* h) : host_(h) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The result is copied first, since the member is gone once the object has deleted itself.
    ULONG r = --refs_;
    if (!r) delete this;
    return r;
  }
  HRESULT GetAlignment(long*) override { return E_NOTIMPL; }
  HRESULT SetAlignment(long value) override;
  HRESULT GetFirstLineIndent(float*) override { return E_NOTIMPL; }
  HRESULT GetLeftIndent(float*) override { return E_NOTIMPL; }
  HRESULT GetRightIndent(float*) override { return E_NOTIMPL; }
  HRESULT SetIndents(float first, float left, float right) override;
  HRESULT GetSpaceBefore(float*) override { return E_NOTIMPL; }
  HRESULT SetSpaceBefore(float) override { return S_OK; }
  HRESULT GetSpaceAfter(float*) override { return E_NOTIMPL; }
  HRESULT SetSpaceAfter(float) override { return S_OK; }

 private:
  RecordingHost* host_;
  ULONG refs_ = 1;
};

// Puts the two ends in order when constructed, so 8 and 3 give 3 to 8. SetRange stores its values
// as given, and neither checks them against the text.
class FakeRange final : public ITextRange {
 public:
  FakeRange(RecordingHost* h, long a, long b)
      : host_(h), start_(std::min(a, b)), end_(std::max(a, b)) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG r = --refs_;
    if (!r) delete this;
    return r;
  }
  HRESULT GetStart(long* cp) override {
    *cp = start_;
    return S_OK;
  }
  HRESULT GetEnd(long* cp) override {
    *cp = end_;
    return S_OK;
  }
  HRESULT SetRange(long a, long b) override {
    start_ = a;
    end_ = b;
    return S_OK;
  }
  HRESULT GetPoint(long type, long* x, long* y) override;
  // Hands out a new paragraph whose one reference belongs to the caller. It knows the host but not
  // this range, so paragraphs of different ranges write to the same lists.
  HRESULT GetPara(ITextPara** para) override {
    *para = new FakePara(host_);
    return S_OK;
  }
  HRESULT SetPara(ITextPara*) override { return S_OK; }

 private:
  RecordingHost* host_;
  long start_, end_;
  ULONG refs_ = 1;
};

// Host and document in one object. Tests reset it by assigning a fresh one, which also clears the
// container, so that has to be set again before the next block goes in.
class RecordingHost : public IRichEditObjHost, public ITextDocument {
 public:
  // One display line: the index of its first character and its length without the break.
  struct Line {
    int start, length;
  };

  // ---- the text model ----
  std::vector<Line> Lines() const {
    std::vector<Line> out;
    int start = 0;
    // Runs one step past the text so that the last line counts without a break. Empty text
    // therefore has one empty line, and "ab\r\n" has two: 0 with length 2, and 4 with length 0.
    for (int i = 0; i <= int(text.size()); ++i) {
      if (i == int(text.size()) || text[i] == L'\n') {
        int end = i;
        // The \r of a \r\n pair belongs to the break and not to the line's length.
        if (end > start && text[end - 1] == L'\r') --end;
        // Cuts a long line into pieces of the wrap width; the second condition lets an empty line
        // through once. With a wrap of 3, "hello" gives 0 with length 3 and 3 with length 2.
        for (int s = start; s < end || s == start; s += wrap) {
          out.push_back(Line{s, std::min(wrap, end - s)});
          // Stops at the last piece, so a length that is an exact multiple of the wrap adds no
          // empty line.
          if (end - s <= wrap) break;
        }
        start = i + 1;
      }
    }
    return out;
  }
  // The last line that starts at or before the position. A position on a break belongs to the line
  // it ends, and one past the text to the last line.
  int LineOf(int cp) const {
    std::vector<Line> lines = Lines();
    int l = 0;
    for (int i = 0; i < int(lines.size()); ++i)
      if (lines[i].start <= cp) l = i;
    return l;
  }
  POINT PointOf(int cp) const {
    std::vector<Line> lines = Lines();
    int l = LineOf(cp);
    return POINT{textRect.left + (cp - lines[l].start) * kCharW, textRect.top + l * kLineH};
  }

  // ---- IRichEditObjHost ----
  dui::ISwndContainer* GetHostContainer() override { return container; }
  // The host's and the text's rectangles are the same here, so no border enters the layout sums.
  BOOL GetHostRect(RECT* out) override {
    *out = textRect;
    return TRUE;
  }
  BOOL GetTextRect(RECT* out) override {
    *out = textRect;
    return TRUE;
  }
  int GetContentLength() override { return int(text.size()); }
  void DirectDraw(const RECT&) override {}
  void DelayDraw(const RECT&) override {}
  // Answers the selection, text and line messages from the model. Others get 0, but they are noted
  // in the message list as well.
  HRESULT SendHostMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override {
    LRESULT r = 0;
    switch (msg) {
      case EM_EXGETSEL:
        *reinterpret_cast<CHARRANGE*>(lp) = sel;
        break;
      case EM_EXSETSEL:
        sel = *reinterpret_cast<CHARRANGE*>(lp);
        break;
      case EM_REPLACESEL: {
        std::wstring s = reinterpret_cast<const wchar_t*>(lp);
        // Takes the place of the selected characters and leaves the caret behind the new ones:
        // inserting "hi" at 2 moves it to 4. The limit isn't applied here, so the objects have to
        // cut their text themselves.
        text.replace(sel.cpMin, sel.cpMax - sel.cpMin, s);
        sel.cpMin = sel.cpMax = sel.cpMin + LONG(s.size());
        replaced.push_back(s);
        break;
      }
      case EM_SETCHARFORMAT:
        formats.push_back({*reinterpret_cast<CHARFORMAT2W*>(lp), sel});
        break;
      case EM_EXLINEFROMCHAR:
        r = LineOf(int(lp));
        break;
      case EM_LINEINDEX: {
        std::vector<Line> lines = Lines();
        // A line number past the end gives -1, as the real control answers.
        r = int(wp) < int(lines.size()) ? lines[wp].start : -1;
        break;
      }
      case EM_LINELENGTH:
        // This message passes a character position and not a line number, hence the detour through
        // LineOf.
        r = Lines()[LineOf(int(wp))].length;
        break;
      default:
        break;
    }
    messages.push_back(msg);
    if (result) *result = r;
    return S_OK;
  }
  // The same object without a new reference, which fits the fixed counts below.
  ITextDocument* GetTextDocument() override { return this; }
  ITextServices* GetTextServices() override { return nullptr; }
  bool FireQueryAccept(void*) override { return false; }
  bool NotifyHost(RichEditObj*, UINT code, WPARAM, LPARAM) override {
    notes.push_back(int(code));
    return true;
  }
  void EnableDrawing(bool) override {}
  void UpdateObject(RichEditObj*) override {}
  int GetTextLimit() override { return limit; }
  bool CanEdit() override { return true; }
  void SetHostFocus() override {}
  int InsertContent(const std::wstring&, int) override { return -1; }
  void DeleteContent(int) override {}
  int GetContentCount() override { return 0; }
  std::wstring SaveContent(int, int) override { return L""; }
  void ClearContent() override {}
  void ScrollToBottom() override {}
  bool IsScrollAtTop() override { return true; }
  bool IsScrollAtBottom() override { return true; }

  // ---- ITextDocument ----
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The fixture holds the host by value, so references aren't counted and a Release can't delete
  // it.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Range(long a, long b, ITextRange** out) override {
    *out = new FakeRange(this, a, b);
    return S_OK;
  }
  HRESULT Freeze(long*) override { return S_OK; }
  HRESULT Unfreeze(long*) override { return S_OK; }

  std::wstring text;
  CHARRANGE sel{0, 0};
  int limit = 1000;
  int wrap = 1000;  // characters a display line holds
  RECT textRect{0, 0, 400, 300};
  dui::ISwndContainer* container = nullptr;
  std::vector<UINT> messages;
  std::vector<std::wstring> replaced;
  std::vector<RecordedFormat> formats;
  std::vector<int> notes;
  // First, left and right indent in points, in the order of the calls. Tests convert their pixel
  // values before comparing.
  std::vector<std::array<float, 3>> indents;
  std::vector<long> alignments;
};

HRESULT FakePara::SetAlignment(long value) {
  host_->alignments.push_back(value);
  return S_OK;
}
HRESULT FakePara::SetIndents(float first, float left, float right) {
  host_->indents.push_back({first, left, right});
  return S_OK;
}
HRESULT FakeRange::GetPoint(long type, long* x, long* y) {
  // The flag picks the end of the range to measure; without it the range's end is used.
  bool atStart = (type & tomStart) != 0;
  // A position where a line wraps belongs to the next line. With a wrap of 3, position 3 of
  // "hello" is at x 0 on the second line.
  POINT p = host_->PointOf(atStart ? start_ : end_);
  *x = p.x;
  *y = p.y + ((type & TA_BOTTOM) ? kLineH : 0);
  return S_OK;
}

// Builds a block from XML; the caller releases it.
RichEditObj* Build(const std::wstring& xml) {
  // The document ends with this function, so the objects must have taken what they need from it in
  // InitFromXml. Null is returned only when the XML doesn't parse.
  pugi::xml_document doc;
  if (!dui::ParseXml(xml, &doc)) return nullptr;
  RichEditObj* root = CreateRichEditObj(L"RichEditContent");
  root->InitFromXml(doc.document_element());
  return root;
}

// Gives the tests a real window on a blank layout, with the recording host on top. Blocks made
// through Insert belong to the fixture, so a test must not release them.
class RichEditObjTest : public duitest::DuiTest {
 protected:
  void SetUp() override {
    DuiTest::SetUp();
    // The layout has to be there before Create, since the window is made from it by name.
    Put("layout", "blank.xml", R"(<SOUI size="400,300"><root/></SOUI>)");
    ASSERT_NE(window_.Create(nullptr, WS_POPUP | WS_VISIBLE), nullptr);
    host_.container = &window_;
  }
  // Builds and inserts a block; laid out when `fit`.
  RichEditObj* Insert(const std::wstring& xml, bool fit = true) {
    RichEditObj* root = Build(xml);
    EXPECT_NE(root, nullptr);
    if (!root) return nullptr;
    // Insertion puts the text into the host and sets the character ranges. Fitting comes after it
    // because the rectangles are worked out from those ranges.
    root->InsertIntoHost(&host_);
    if (fit) root->FitToHost();
    blocks_.push_back(root);
    return root;
  }
  void TearDown() override {
    // Released before the base class takes down what the window and the objects rely on.
    for (RichEditObj* b : blocks_) b->Release();
    DuiTest::TearDown();
  }
  LPARAM At(int x, int y) { return MAKELPARAM(x, y); }
  BOOL Send(RichEditObj* o, UINT msg, int x, int y) {
    // Starts as FALSE, so a true result means that the object itself claimed the message.
    BOOL handled = FALSE;
    o->HandleMessage(msg, 0, At(x, y), handled);
    return handled;
  }

  dui::SHostWnd window_{L"blank"};
  RecordingHost host_;
  std::vector<RichEditObj*> blocks_;
};

// Compares the host's whole text after insertion. A paragraph ends with \r\n unless its break
// attribute is 0.
TEST_F(RichEditObjTest, InsertionTable) {
  struct Case {
    std::wstring xml;
    int limit;
    const wchar_t* text;  // the host's text afterwards
  } cases[] = {
      // An element with no factory entry is skipped with its content.
      {L"<RichEditContent><para><text>first</text><nosuch><text>second</text></nosuch></para></"
       L"RichEditContent>",
       1000, L"first\r\n"},
      {L"<RichEditContent><para break=\"0\"><text>a</text></para></RichEditContent>", 1000, L"a"},
      // A run at or over the limit is cut to it.
      {L"<RichEditContent><para break=\"0\"><text>abcdefgh</text></para></RichEditContent>", 5,
       L"abcde"},
      {L"<RichEditContent><para break=\"0\"><text>abcde</text></para></RichEditContent>", 5,
       L"abcde"},
      // CDATA runs that split "]]>" read back whole.
      {(L"<RichEditContent><para>" + BuildCDataTextRun(L"a]]>b", 10) +
        L"</para></RichEditContent>"),
       1000, L"a]]>b\r\n"},
  };
  for (const Case& c : cases) {
    // A fresh host for each case, so that text from the one before doesn't shift the result or use
    // up the limit.
    host_ = RecordingHost{};
    host_.container = &window_;
    host_.limit = c.limit;
    RichEditObj* root = Insert(c.xml, false);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(host_.text, c.text) << dui::WideToUtf8(c.xml);
  }
  // The pieces are divided inside "]]>": the first ends with "]]" and the second starts with ">",
  // so neither holds the sequence that would close its CDATA section early.
  EXPECT_EQ(
      BuildCDataTextRun(L"a]]>b", 10),
      L"<text font-size=\"10\"><![CDATA[a]]]]></text><text font-size=\"10\"><![CDATA[>b]]></text>");
}

TEST_F(RichEditObjTest, RangesAndLineBreaks) {
  // Two characters already there shift the ranges by 2: "hi" takes 2 to 4, "\nthere" 4 to 10 and
  // the paragraph's break 10 to 12.
  host_.text = L"xy";
  host_.sel = {2, 2};
  RichEditObj* root = Insert(
      L"<RichEditContent><para><text>hi</text><text>\nthere</text></para><bkele/></"
      L"RichEditContent>",
      false);
  EXPECT_EQ(host_.text, L"xyhi\nthere\r\n");
  RichEditObj* para = root->GetFirstChild();
  EXPECT_EQ(para->GetCharStart(), 2);
  EXPECT_EQ(para->GetCharEnd(), 10);  // the break is not the paragraph's
  // One \n inside the second run makes two lines. The paragraph's own break doesn't count.
  EXPECT_EQ(static_cast<RichEditPara*>(para)->GetHardLines(), 2);
  EXPECT_EQ(root->GetCharStart(), 2);
  EXPECT_EQ(root->GetCharEnd(), 12);
  RichEditObj* bk = para->GetNext();
  // A background element puts no text into the host, so its range is empty.
  EXPECT_EQ(bk->GetCharStart(), bk->GetCharEnd());
  // The caret ends after the block: the last selection is collapsed there.
  EXPECT_EQ(host_.sel.cpMin, 12);
  RichEditObj* run = para->GetFirstChild();
  // Moves the whole tree, so the run's 2 to 4 becomes 5 to 7.
  root->OffsetCharRange(3, false);
  EXPECT_EQ(run->GetCharStart(), 5);
  EXPECT_EQ(run->GetCharEnd(), 7);
  // A change at the start moves only the ends; one before it moves both.
  root->AdjustCharRange(5, -1, 0);
  // The change was at 5, the run's own start, so its start stays and its end goes from 7 to 6. The
  // next change, two characters at 4, lies before the run and moves it to 7.
  EXPECT_EQ(run->GetCharStart(), 5);
  EXPECT_EQ(run->GetCharEnd(), 6);
  root->AdjustCharRange(4, 2, 0);
  EXPECT_EQ(run->GetCharStart(), 7);
  EXPECT_EQ(root->GetCharStart(), 7);
}

TEST_F(RichEditObjTest, CharacterFormats) {
  Insert(
      L"<RichEditContent><para break=\"0\">"
      L"<text>plain</text>"
      L"<text bold=\"0\" color=\"#01bffd\" font-size=\"12\" underline=\"1\">sized</text>"
      L"<text color=\"\" bold=\"1\" italic=\"1\" "
      L"font-face=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\">face</text>"
      L"</para></RichEditContent>");
  ASSERT_EQ(host_.formats.size(), 3u);
  // These four bits are set for every run, whether or not it has the attributes. A plain run thus
  // states black, upright text instead of taking on what surrounds it.
  const DWORD always = CFM_COLOR | CFM_UNDERLINE | CFM_BOLD | CFM_ITALIC;
  const CHARFORMAT2W& plain = host_.formats[0].cf;
  EXPECT_EQ(plain.dwMask, always);
  EXPECT_EQ(plain.crTextColor, 0u);
  EXPECT_EQ(plain.dwEffects, 0u);
  EXPECT_EQ(host_.formats[0].sel.cpMin, 0);
  // The format was sent while the five characters of "plain" were selected.
  EXPECT_EQ(host_.formats[0].sel.cpMax, 5);
  const CHARFORMAT2W& sized = host_.formats[1].cf;
  EXPECT_EQ(sized.dwMask, always | CFM_SIZE);
  // Heights are in twips, twenty to a point: 12 * 20 = 240.
  EXPECT_EQ(sized.yHeight, 240);
  // The text form gives red first, while a COLORREF holds red in its lowest byte.
  EXPECT_EQ(sized.crTextColor, RGB(0x01, 0xBF, 0xFD));
  EXPECT_EQ(sized.dwEffects, DWORD(CFE_UNDERLINE));
  const CHARFORMAT2W& face = host_.formats[2].cf;
  EXPECT_EQ(face.dwMask, always | CFM_FACE);
  EXPECT_EQ(face.crTextColor, 0u);  // the empty colour was refused
  EXPECT_EQ(face.dwEffects, DWORD(CFE_BOLD | CFE_ITALIC));
  // The name field holds 32 characters with the terminator, so 31 of the 36 given remain: the 26
  // letters and "01234".
  EXPECT_EQ(std::wstring(face.szFaceName), L"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
}

TEST_F(RichEditObjTest, AttributesRefusedKeepTheOldValue) {
  RichEditObj* o = CreateRichEditObj(L"bkele");
  // Attribute names are matched without regard to case, unlike element names.
  EXPECT_EQ(o->SetAttribute(std::wstring(L"ALIGN"), std::wstring(L"right"), FALSE), dui::kAttrDone);
  EXPECT_EQ(o->SetAttribute(std::wstring(L"align"), std::wstring(L"middle"), FALSE),
            dui::kAttrRefused);
  // Still "right": the refused value must not have touched the alignment.
  EXPECT_EQ(o->GetAlign(), 2);
  EXPECT_EQ(o->SetAttribute(std::wstring(L"pos"), std::wstring(L"1,2,3,4"), FALSE), dui::kAttrDone);
  // A position needs all four values, and "@", which marks a size, isn't accepted for the left
  // edge.
  EXPECT_EQ(o->SetAttribute(std::wstring(L"pos"), std::wstring(L"1,2,3"), FALSE),
            dui::kAttrRefused);
  EXPECT_EQ(o->SetAttribute(std::wstring(L"pos"), std::wstring(L"@1,2,3,4"), FALSE),
            dui::kAttrRefused);
  EXPECT_EQ(o->SetAttribute(std::wstring(L"text-color"), std::wstring(L""), FALSE),
            dui::kAttrRefused);
  // A name nobody knows has its own result, distinct from a known name with a bad value.
  EXPECT_EQ(o->SetAttribute(std::wstring(L"no-such"), std::wstring(L"1"), FALSE),
            dui::kAttrUnknown);
  EXPECT_EQ(o->SetAttribute(std::wstring(L"Margin"), std::wstring(L"3,4"), FALSE), dui::kAttrDone);
  // Two values fill left and top, and the others are zero.
  EXPECT_EQ(o->GetMargin().left, 3);
  EXPECT_EQ(o->GetMargin().top, 4);
  EXPECT_EQ(o->GetMargin().right, 0);
  o->Release();
  // (The embedded kinds such as "img" join the factory once per process,
  // so whether they are there depends on what ran before.)
  EXPECT_EQ(CreateRichEditObj(L"no-such-element"), nullptr);
  EXPECT_EQ(CreateRichEditObj(L"Para"), nullptr);  // element names keep their case
}

TEST_F(RichEditObjTest, BackgroundElementPositions) {
  // A bkele before a paragraph, and one after it.
  host_.text = L"line0\nline1\n";
  host_.sel = {12, 12};
  RichEditObj* root = Insert(
      L"<RichEditContent>"
      L"<bkele name=\"a\" pos=\"[5,]15,@30,@15\"/>"
      L"<para disable-layout=\"1\"><text>hello</text></para>"
      L"<bkele name=\"b\" pos=\"200,{13,@48,@15\"/>"
      L"</RichEditContent>");
  RichEditObj* a = root->GetFirstChild();
  RichEditObj* para = a->GetNext();
  RichEditObj* b = para->GetNext();
  RECT pr = para->GetRect();
  EXPECT_EQ(pr.top, 2 * kLineH);
  RECT ra = a->GetRect();
  EXPECT_EQ(ra.left, 5);
  // "]" measures from the next sibling's top, here the paragraph: 40 + 15 = 55. This element must
  // therefore be placed after a sibling that follows it.
  EXPECT_EQ(ra.top, pr.top + 15);
  EXPECT_EQ(ra.right - ra.left, 30);
  EXPECT_EQ(ra.bottom - ra.top, 15);
  RECT rb = b->GetRect();
  EXPECT_EQ(rb.left, 200);
  // "{" measures from the previous sibling's top: 40 + 13 = 53.
  EXPECT_EQ(rb.top, pr.top + 13);
  EXPECT_EQ(rb.right - rb.left, 48);
  // The block's rectangle covers its children.
  RECT all = root->GetRect();
  EXPECT_EQ(all.left, 0);
  // The right edge comes from the second element, 200 + 48.
  EXPECT_EQ(all.right, 248);
}

TEST_F(RichEditObjTest, BackgroundElementMouse) {
  RichEditObj* root = Insert(
      L"<RichEditContent>"
      L"<bkele name=\"hover\" optype=\"0\" visible=\"0\" pos=\"10,10,@20,@20\"/>"
      L"<bkele name=\"btn\" interactive=\"1\" cursor=\"hand\" pos=\"100,10,@20,@20\"/>"
      L"</RichEditContent>");
  auto* hover = static_cast<RichEditBkElement*>(root->GetFirstChild());
  auto* btn = static_cast<RichEditBkElement*>(hover->GetNext());
  EXPECT_FALSE(hover->IsVisible());
  EXPECT_FALSE(hover->IsHitTestable());
  // Sent to the element directly, since a hidden one isn't found by a hit test. The move shows it
  // and the leave hides it again.
  Send(hover, WM_MOUSEMOVE, 15, 15);
  EXPECT_TRUE(hover->IsVisible());
  EXPECT_TRUE(hover->IsHitTestable());
  Send(hover, WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(hover->IsVisible());

  EXPECT_TRUE(btn->IsInteractive());
  EXPECT_TRUE(Send(btn, WM_SETCURSOR, 105, 15));
  EXPECT_EQ(test::CurrentCursor(), LoadCursorW(nullptr, IDC_HAND));
  EXPECT_TRUE(Send(btn, WM_LBUTTONDOWN, 105, 15));
  // The press takes the capture for the window, so the release comes back even if the pointer has
  // moved away.
  EXPECT_EQ(::GetCapture(), window_.m_hWnd);
  EXPECT_TRUE(host_.notes.empty());
  EXPECT_TRUE(Send(btn, WM_LBUTTONUP, 106, 16));
  EXPECT_EQ(::GetCapture(), nullptr);
  // The click is reported on release, and the release may be at another point inside the element.
  EXPECT_EQ(host_.notes, (std::vector<int>{9}));
  Send(btn, WM_LBUTTONUP, 106, 16);  // no press before it: no click
  EXPECT_EQ(host_.notes.size(), 1u);
  EXPECT_FALSE(Send(btn, WM_MOUSEWHEEL, 105, 15));
  // The element covers 100 to 120 across and 10 to 30 down, so this press is outside it and isn't
  // claimed.
  EXPECT_FALSE(Send(btn, WM_LBUTTONDOWN, 300, 200));
}

TEST_F(RichEditObjTest, LinkTextMouse) {
  // Two characters before the link put its left edge at 2 * 8 = 16, so the rectangle must come
  // from the range and not from the paragraph's start.
  host_.text = L"ab";
  host_.sel = {2, 2};
  RichEditObj* root = Insert(
      L"<RichEditContent><para>"
      L"<text link=\"1\" link-data=\"u1\">link</text></para></RichEditContent>");
  RichEditObj* link = root->GetFirstChild()->GetLastChild();
  EXPECT_TRUE(link->IsInteractive());
  EXPECT_TRUE(link->IsHitTestable());
  RichEditObj* plain = CreateRichEditObj(L"text");
  EXPECT_FALSE(plain->IsHitTestable());
  plain->Release();
  RECT r = link->GetRect();
  EXPECT_EQ(r.left, 2 * kCharW);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom, kLineH);
  int x = r.left + 4, y = 10;
  BOOL handled = FALSE;
  // Sent to the root, which has to find the link below the point and pass the message down.
  root->HandleMessage(WM_MOUSEMOVE, 0, At(x, y), handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(test::CurrentCursor(), LoadCursorW(nullptr, IDC_HAND));
  handled = FALSE;
  root->HandleMessage(WM_MOUSEMOVE, 0, At(300, 200), handled);
  EXPECT_FALSE(handled);
  EXPECT_TRUE(Send(root, WM_LBUTTONDOWN, x, y));
  EXPECT_EQ(::GetCapture(), window_.m_hWnd);
  EXPECT_TRUE(Send(root, WM_LBUTTONUP, x, y));
  EXPECT_EQ(::GetCapture(), nullptr);
  // One notification each for moving onto the link, moving off it and clicking it, in that order.
  EXPECT_EQ(host_.notes, (std::vector<int>{11, 12, 7}));
}

TEST_F(RichEditObjTest, LayoutAlignment) {
  struct Case {
    int width;
    int align;
  } cases[] = {{1024, 2}, {1025, 0}};
  for (const Case& c : cases) {
    host_.textRect = RECT{0, 0, c.width, 300};
    RichEditObj* root =
        Insert(L"<RichEditContent auto-layout=\"1\"><para><text>x</text></para></RichEditContent>");
    EXPECT_EQ(root->GetAlign(), c.align) << c.width;
    // The alignment has to reach the run inside the paragraph, not just the block.
    EXPECT_EQ(root->GetFirstChild()->GetFirstChild()->GetAlign(), c.align) << c.width;
  }
  // A right-aligned paragraph with margin 14,0,1,0 keeps 14 pixels on the
  // right: the indents swap sides.
  host_ = RecordingHost{};
  host_.container = &window_;
  Insert(
      L"<RichEditContent><para align=\"right\" "
      L"margin=\"14,0,1,0\"><text>x</text></para></RichEditContent>");
  ASSERT_EQ(host_.indents.size(), 1u);
  EXPECT_FLOAT_EQ(host_.indents[0][1], PixelToPoint(1));
  EXPECT_FLOAT_EQ(host_.indents[0][2], PixelToPoint(14));
  EXPECT_EQ(host_.alignments, (std::vector<long>{tomAlignRight}));
  // Simulated right alignment: the rich edit keeps left alignment and the
  // indent moves a one-line paragraph to the right; a wrapped one keeps the
  // full width.
  host_ = RecordingHost{};
  host_.container = &window_;
  Insert(
      L"<RichEditContent><para align=\"right\" "
      L"simulate-align=\"1\"><text>hello</text></para></RichEditContent>");
  EXPECT_EQ(host_.alignments, (std::vector<long>{tomAlignLeft}));
  // Simulation needs two passes: the first lays the paragraph out, and the second shifts it once
  // the width of its line is known.
  ASSERT_EQ(host_.indents.size(), 2u);
  // The width of 400 less five characters of 8 and one more pixel leaves an indent of 359 pixels.
  EXPECT_FLOAT_EQ(host_.indents[1][1], PixelToPoint(400 - 5 * kCharW - 0 - 1));
  host_ = RecordingHost{};
  host_.container = &window_;
  // Breaks "hello" into "hel" and "lo", so the paragraph counts as wrapped and the second,
  // shifting pass is left out.
  host_.wrap = 3;
  RichEditObj* wrapped = Insert(
      L"<RichEditContent><para align=\"center\" "
      L"simulate-align=\"1\"><text>hello</text></para></RichEditContent>");
  EXPECT_TRUE(static_cast<RichEditPara*>(wrapped->GetFirstChild())->IsWrapped());
  EXPECT_EQ(host_.indents.size(), 1u);
  RECT pr = wrapped->GetFirstChild()->GetRect();
  EXPECT_EQ(pr.left, 0);
  EXPECT_EQ(pr.right, 400);
}

// Counts the probes alive, so a test can tell that objects are deleted at the right moment and
// that none is left over.
int g_probesAlive = 0;
struct Probe : RichEditObj {
  Probe() { ++g_probesAlive; }
  ~Probe() override { --g_probesAlive; }
};

// Follows sibling order and ownership through insertion, moving and release. A parent takes over
// the reference an object was created with, so the test doesn't release the probes it inserts.
TEST_F(RichEditObjTest, ChildOrderAndRelease) {
  RegisterRichEditObj(L"probe", [] { return static_cast<RichEditObj*>(new Probe); });
  RichEditObj* root = Build(
      L"<RichEditContent><probe userid=\"a\"/><probe "
      L"userid=\"b\"><probe/></probe></RichEditContent>");
  ASSERT_EQ(g_probesAlive, 3);
  // Walks the sibling links and writes "-" for a child without a user id, so order and membership
  // show in one string.
  auto ids = [&] {
    std::wstring s;
    for (RichEditObj* c = root->GetFirstChild(); c; c = c->GetNext())
      s += c->GetUserId().empty() ? L"-" : c->GetUserId();
    return s;
  };
  EXPECT_EQ(ids(), L"ab");
  RichEditObj* first = new Probe;
  first->SetAttribute(std::wstring(L"userid"), std::wstring(L"f"), TRUE);
  root->InsertChild(first, RichEditObj::kFirst);
  RichEditObj* mid = new Probe;
  mid->SetAttribute(std::wstring(L"userid"), std::wstring(L"m"), TRUE);
  // Goes in right behind "a". The second insertion of the same child must neither move it nor take
  // another reference.
  root->InsertChild(mid, root->FindChildByUserId(L"a"));
  root->InsertChild(mid, nullptr);  // already a child: nothing changes
  EXPECT_EQ(ids(), L"famb");
  EXPECT_EQ(root->GetChildCount(), 4);
  EXPECT_EQ(root->FindChildByUserId(L"b")->GetPrev(), mid);
  EXPECT_EQ(root->FindChildByUserId(L"zz"), nullptr);
  // Moving a child to another parent takes it out of the first list.
  RichEditObj* other = CreateRichEditObj(L"para");
  other->InsertChild(mid);
  EXPECT_EQ(ids(), L"fab");
  EXPECT_EQ(root->GetChildCount(), 3);
  // "After" an object of another parent: appended, the other list untouched.
  RichEditObj* last = new Probe;
  // The object named as the place belongs to another parent, so it can't serve as one here.
  root->InsertChild(last, mid);
  EXPECT_EQ(ids(), L"fab-");
  EXPECT_EQ(other->GetChildCount(), 1);
  EXPECT_EQ(mid->GetNext(), nullptr);
  other->Release();
  // Three probes from the XML and three made by hand are six; the one moved to the other parent
  // went with it.
  EXPECT_EQ(g_probesAlive, 5);
  // A reference held elsewhere keeps a child alive past its parent.
  RichEditObj* kept = root->FindChildByUserId(L"a");
  kept->AddRef();
  root->Release();
  // The root took its children and the nested probe with it. The one held here remains, with its
  // parent pointer cleared so that it doesn't point at a deleted object.
  EXPECT_EQ(g_probesAlive, 1);
  EXPECT_EQ(kept->GetParent(), nullptr);
  kept->Release();
  EXPECT_EQ(g_probesAlive, 0);
}

}  // namespace
