// The chat rich edit in a host window: its blocks, saving, read-only, the
// mute switch, scrolling events, typing and the input method, its drop
// target and OLE callback, the embedded-object base, and its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "TextServices.h"
#include "dui_fixture.h"
#include "imm.h"
#include "richedit/RichEditOleBase.h"
#include "richedit/RichEditOleCallback.h"
#include "richedit/RichFormatConv.h"
#include "richedit/SImRichEdit.h"
#include "winbase/codepage.h"

namespace {

constexpr CLSID kPicClass = {0x1234, 0x5678, 0x9ABC, {1, 2, 3, 4, 5, 6, 7, 8}};

// A 22 x 22 embedded picture whose face is a coloured layout.
class TestPic : public RichEditOleBase {
 public:
  TestPic() {
    SetClassId(kPicClass);
    SetLayoutName(L"LAYOUT:pic");
    SetSize(22, 22);
  }
  std::wstring ToContentXml() override { return L"<testpic/>"; }
};

constexpr char kLayout[] = R"(<SOUI size="300,200" appWnd="0">
  <root colorBkgnd="#ffffff">
    <imrichedit name="re" pos="0,0,-0,-0" vscrollBar="1" inset="4,4,4,4" scrollSpeed="20"
                font="size:14" colorText="#333333" cueText="说点什么吧…" enableDragdrop="1"
                wantReturn="1"/>
  </root>
</SOUI>)";

class ImRichEditTest : public duitest::DuiTest {
 protected:
  void SetUp() override {
    DuiTest::SetUp();
    test::Init();  // the engine lays text out with the real fonts; so does the cue text
    RegisterChatUiClassesForTest();
    PutStrip("pic", 20, 20, {0xFF2E9BF0});
    PutStrip("mute", 16, 16, {0xFFE04040});
    PutStrip("unmute", 16, 16, {0xFF40A040});
    Put("uidef", "init.xml",
        R"(<uidef><skin><imglist name="skin_pic" src="IMG:pic" states="1"/>
           <imglist name="skin_chat_mute" src="IMG:mute"/><imglist name="skin_chat_unmute" src="IMG:unmute"/>
           </skin></uidef>)");
    ASSERT_TRUE(app_->LoadUiDef(L"uidef:init"));
    Put("layout", "pic.xml",
        R"(<root><img name="player" pos="0,0,-0,-0" skin="skin_pic"/></root>)");
    Put("layout", "re.xml", kLayout);
    host = std::make_unique<dui::SHostWnd>(L"LAYOUT:re");
    ASSERT_NE(host->Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 100, 100), nullptr);
    re = host->FindChildByName2<SImRichEdit>(L"re");
    ASSERT_NE(re, nullptr);
    test::RunUntilIdle();
  }
  void TearDown() override {
    host.reset();
    DuiTest::TearDown();
  }
  static void RegisterChatUiClassesForTest() {
    dui::SApplication::getSingleton().RegisterWindowClass<SImRichEdit>();
    RegisterRichEditObj(L"testpic", [] { return static_cast<RichEditObj*>(new TestPic()); });
    RegisterOleClassId(kPicClass);
    RegisterRichEditFormats();
  }
  static std::wstring Block(const std::wstring& id, const std::wstring& text) {
    return L"<RichEditContent id=\"" + id + L"\"><para><text>" + text +
           L"</text></para></RichEditContent>";
  }
  std::wstring Text() {
    std::wstring t;
    re->GetTextRange(CHARRANGE{0, -1}, &t);
    return t;
  }
  // Every block's text in array order, checked to follow text order.
  std::vector<std::wstring> Blocks() {
    std::vector<std::wstring> out;
    int last = 0;
    for (int i = 0; i < re->GetContentCount(); ++i) {
      RichEditContent* c = re->GetContent(i);
      EXPECT_GE(c->GetCharStart(), last) << i;
      last = c->GetCharEnd();
      std::wstring t;
      re->GetTextRange(CHARRANGE{c->GetCharStart(), c->GetCharEnd()}, &t);
      out.push_back(c->GetId() + L":" + t);
    }
    EXPECT_EQ(last, re->GetContentLength());
    return out;
  }
  std::unique_ptr<dui::SHostWnd> host;
  SImRichEdit* re = nullptr;
};

TEST_F(ImRichEditTest, BlocksKeepTextOrderWhereverTheyGo) {
  for (const wchar_t* id : {L"a", L"b", L"c"}) EXPECT_GE(re->InsertContent(Block(id, id), -1), 0);
  EXPECT_EQ(Blocks(), (std::vector<std::wstring>{L"a:a\r", L"b:b\r", L"c:c\r"}));

  // At the caret, between a and b: the array follows the text.
  re->SetSelection(re->GetContent(1)->GetCharStart(), re->GetContent(1)->GetCharStart());
  EXPECT_EQ(re->InsertContent(Block(L"x", L"xx"), -2), -2);
  EXPECT_EQ(Blocks(), (std::vector<std::wstring>{L"a:a\r", L"x:xx\r", L"b:b\r", L"c:c\r"}));

  // Past the end and -1 append and answer the old count.
  EXPECT_EQ(re->InsertContent(Block(L"d", L"d"), 9), 4);
  EXPECT_EQ(re->InsertContent(Block(L"e", L"e"), -1), 5);
  // Before the second block: the ones behind move on.
  int bStart = re->GetContent(2)->GetCharStart();
  EXPECT_EQ(re->InsertContent(Block(L"y", L"yyy"), 1), 1);
  EXPECT_EQ(re->GetContent(3)->GetCharStart(), bStart + 4);
  EXPECT_EQ(Blocks().size(), 7u);
  EXPECT_EQ(re->InsertContent(L"<RichEditContent><para>", -1), -1);

  re->DeleteContent(1);
  re->DeleteContent(99);
  EXPECT_EQ(Blocks(), (std::vector<std::wstring>{L"a:a\r", L"x:xx\r", L"b:b\r", L"c:c\r", L"d:d\r",
                                                 L"e:e\r"}));
  EXPECT_EQ(re->RemoveContent(re->FindContent(L"c")), 3);
  EXPECT_EQ(re->RemoveContent(nullptr), 5);
}

TEST_F(ImRichEditTest, SaveContentSplitsTheSectionEndAroundObjects) {
  ASSERT_EQ(re->InsertContent(L"<RichEditContent><para break=\"0\"><text>hi]]&gt;</text><testpic/>"
                              L"<text>!</text></para></RichEditContent>",
                              -1),
            0);
  EXPECT_EQ(re->GetContentLength(), 7);
  EXPECT_EQ(re->SaveContent(0, -1), L"<RichEditContent>" + BuildCDataTextRun(L"hi]]>", 10) +
                                        L"<testpic/>" + BuildCDataTextRun(L"!", 10) +
                                        L"</RichEditContent>");
  EXPECT_EQ(re->SaveContent(5, 6), L"<RichEditContent><testpic/></RichEditContent>");
  // The object sits where it went in: [5, 6).
  RichEditObj* pic = re->GetSelectedObject(5);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->GetCharStart(), 5);
  EXPECT_EQ(pic->GetCharEnd(), 6);
}

TEST_F(ImRichEditTest, ReadOnlySurvivesItsOwnChangesAndRefusesTyping) {
  re->SetAttribute(L"readOnly", L"1", FALSE);
  re->InsertContent(Block(L"a", L"one"), -1);
  re->InsertContent(Block(L"b", L"two"), -1);
  re->DeleteContent(0);
  host->GetRoot()->FindChildByName(L"re")->Move(RECT{0, 0, 200, 150});
  re->SyncViewRect();
  EXPECT_TRUE(re->IsReadOnly());
  EXPECT_FALSE(re->CanEdit());
  re->SetFocus();
  test::Type(L"zz");
  test::Key(VK_BACK);
  test::RunUntilIdle();
  EXPECT_EQ(Text(), L"two\r");
  re->ClearContent();
  EXPECT_EQ(re->GetContentLength(), 0);
  EXPECT_EQ(re->GetContentCount(), 0);
  EXPECT_TRUE(re->IsReadOnly());
}

TEST_F(ImRichEditTest, TypingShiftArrowsAndTheInputMethod) {
  re->SetShowCaret(true);
  test::Click(host->m_hWnd, POINT{150, 100});
  test::RunUntilIdle();
  test::Type(L"ab中文");
  test::RunUntilIdle();
  EXPECT_EQ(Text(), L"ab中文");
  test::Key(VK_LEFT, test::kShift);
  test::Key(VK_LEFT, test::kShift);
  test::RunUntilIdle();
  long a = 0, b = 0;
  re->GetSelection(&a, &b);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 4);
  test::Type(L"x");
  test::RunUntilIdle();
  EXPECT_EQ(Text(), L"abx");

  // The composition window goes to the caret's line, the candidates 5 px lower.
  BOOL handled = FALSE;
  re->SwndProc(WM_IME_STARTCOMPOSITION, 0, 0, handled);
  re->SwndProc(WM_IME_COMPOSITION, 0, 0, handled);
  POINT comp{}, cand{};
  ASSERT_TRUE(ImmGetRecordedWindows(host->m_hWnd, &comp, &cand));
  const dui::CaretState& caret = host->GetCaret();
  EXPECT_EQ(comp.x, caret.pos.x);
  EXPECT_GE(comp.y, caret.pos.y);
  EXPECT_LT(comp.y, caret.pos.y + caret.size.cy);
  EXPECT_EQ(cand.x, comp.x);
  EXPECT_EQ(cand.y, comp.y + 5);
}

TEST_F(ImRichEditTest, MuteSwitchKeepsTheElementsDataAndFlipsItsOperation) {
  re->InsertContent(
      L"<RichEditContent><bkele name=\"m\" userid=\"u1\" data=\"avatar\" optype=\"0\" "
      L"skin=\"skin_chat_mute\" pos=\"4,4,@16,@16\"/><para><text>hello</text></para>"
      L"</RichEditContent>",
      -1);
  auto* ele = dynamic_cast<RichEditBkElement*>(re->GetContent(0)->FindChildByUserId(L"u1"));
  ASSERT_NE(ele, nullptr);
  struct Step {
    int state, optype;
    const wchar_t* skin;
  };
  for (const Step& s : {Step{0, 2, L"skin_chat_unmute"}, Step{2, 0, L"skin_chat_mute"},
                        Step{1, 0, L"skin_chat_mute"}}) {
    re->SetUserMuteSkin(s.state, L"u1");
    EXPECT_EQ(ele->GetOpType(), s.optype) << s.state;
    EXPECT_EQ(ele->GetSkin()->GetSkinName(), s.skin) << s.state;
    EXPECT_EQ(ele->GetData(), L"avatar") << s.state;
  }
}

TEST_F(ImRichEditTest, WheelAndScrollRaiseTheirEvents) {
  std::vector<std::tuple<int, bool, bool>> seen;
  re->GetEventSet()->Subscribe(EventRichEditScroll::EventID, [&](dui::EventArgs* e) {
    auto* s = static_cast<EventRichEditScroll*>(e);
    seen.emplace_back(s->nWheel, s->bAtTop, s->bAtBottom);
    return true;
  });
  re->InsertContent(Block(L"a", L"short"), -1);
  test::MoveTo(host->m_hWnd, POINT{20, 20});  // the wheel turns over the control
  test::Wheel(-120);                          // down, in content shorter than the view
  test::RunUntilIdle();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::make_tuple(-1, true, false));

  for (int i = 0; i < 30; ++i) re->InsertContent(Block(L"n", L"line " + std::to_wstring(i)), -1);
  re->ScrollToBottom();
  EXPECT_TRUE(re->IsScrollAtBottom());
  seen.clear();
  re->DoScroll(SB_THUMBPOSITION, 0);
  EXPECT_FALSE(re->IsScrollAtBottom());
  EXPECT_TRUE(re->IsScrollAtTop());
  for (int i = 0; i < 2; ++i) test::Wheel(240);
  test::RunUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::tuple<int, bool, bool>>{{2, true, false}, {2, true, false}}));
  int min = 0, max = 0, page = 0;
  re->GetScrollRange(&min, &max, &page);
  re->DoScroll(SB_THUMBPOSITION, max - page - 3);
  EXPECT_TRUE(re->IsScrollAtBottom());
  re->DoScroll(SB_THUMBPOSITION, max - page - 4);
  EXPECT_FALSE(re->IsScrollAtBottom());
  // A resize while at the bottom stays at the bottom.
  re->ScrollToBottom();
  host->GetRoot()->FindChildByName(L"re")->Move(RECT{0, 0, 300, 120});
  re->SyncViewRect();
  re->GetScrollRange(&min, &max, &page);
  EXPECT_EQ(re->GetScrollPos(), max - page);
}

TEST_F(ImRichEditTest, AnimationRedrawsWaitForTheGap) {
  // An idle box keeps no frame timer running; one with drawing waiting does,
  // until it is drawn.
  EXPECT_EQ(host->TimelineHandlerCount(), 0u);
  // The timeline ticks every 10 ms; find the tick that draws the first one.
  re->DelayDraw(RECT{0, 0, 10, 10});
  EXPECT_EQ(host->TimelineHandlerCount(), 1u);
  for (int i = 0; i < 20 && re->PendingAnimationRects(); ++i) test::Advance(10);
  ASSERT_EQ(re->PendingAnimationRects(), 0);
  EXPECT_EQ(host->TimelineHandlerCount(), 0u);
  re->DelayDraw(RECT{0, 0, 10, 10});
  re->DelayDraw(RECT{20, 0, 30, 10});
  test::Advance(50);
  EXPECT_EQ(re->PendingAnimationRects(), 2);  // within 60 ms of the last: both wait
  test::Advance(20);
  EXPECT_EQ(re->PendingAnimationRects(), 0);  // drawn together
  EXPECT_EQ(host->TimelineHandlerCount(), 0u);
}

TEST_F(ImRichEditTest, ScrollStepsAndAnimationTicksAreDrawnAtOnceWithoutAFullRepaint) {
  re->SetAttribute(L"scrollSpeed", L"7", FALSE);  // the line size
  for (int i = 0; i < 30; ++i) re->InsertContent(Block(L"n", L"line " + std::to_wstring(i)), -1);
  re->DoScroll(SB_THUMBPOSITION, 30);
  test::RunUntilIdle();
  ASSERT_FALSE(re->IsBackgroundPending()) << "the paint keeps a copy of the backdrop";
  const winui::richtext::LayoutStats& stats = winui::richtext::StatsOf(re->GetTextServices());
  const HWND hwnd = host->m_hWnd;

  struct Step {
    UINT code;
    int moved;  // from 30
  } steps[] = {{SB_LINEDOWN, 7}, {SB_LINEUP, -7}, {SB_THUMBTRACK, 15}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.code);
    re->DoScroll(SB_THUMBPOSITION, 30);
    test::RunUntilIdle();
    const long draws = stats.draws;
    re->DoScroll(step.code, 45);
    EXPECT_EQ(re->GetScrollPos(), 30 + step.moved);
    EXPECT_EQ(stats.draws, draws + 1) << "drawn at once";
    const test::Image shown = test::Snapshot(hwnd);
    test::RunUntilIdle();
    EXPECT_EQ(stats.draws, draws + 1) << "and no repaint follows";
    // What a full repaint would show now is what the step drew.
    ::InvalidateRect(hwnd, nullptr, FALSE);
    test::RunUntilIdle();
    EXPECT_EQ(test::Snapshot(hwnd).rgba, shown.rgba);
  }

  // An animation tick draws the waiting rectangles without the text.
  const long draws = stats.draws;
  test::Fill(hwnd, 0xFF00FF00);  // something the tick must draw over
  re->DelayDraw(RECT{10, 10, 40, 40});
  for (int i = 0; i < 20 && re->PendingAnimationRects(); ++i) test::Advance(10);
  ASSERT_EQ(re->PendingAnimationRects(), 0);
  EXPECT_EQ(stats.draws, draws);
  const test::Image ticked = test::Snapshot(hwnd);
  EXPECT_EQ(ticked.Pixel(20, 20) & 0xFFFFFF, 0xFFFFFFu) << "the backdrop came back";
  EXPECT_EQ(ticked.Pixel(100, 100) & 0xFFFFFF, 0x00FF00u) << "nothing else was drawn";
}

// A file list, as a file manager drops it.
IDataObject* FileDrop(const std::wstring& path) {
  std::u16string name = winbase::WideToUtf16(path);
  size_t n = sizeof(DROPFILES) + (name.size() + 2) * 2;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  DROPFILES df{};
  df.pFiles = sizeof(DROPFILES);
  df.fWide = TRUE;
  std::memcpy(p, &df, sizeof(df));
  std::memcpy(p + sizeof(df), name.c_str(), name.size() * 2);
  GlobalUnlock(h);
  FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{TYMED_HGLOBAL, h, nullptr};
  IDataObject* d = nullptr;
  CDataObject::CreateDataObject(&f, &m, 1, &d);
  return d;
}

TEST_F(ImRichEditTest, DropsOnAReadOnlyBoxGoToTheOwner) {
  std::vector<UINT> formats;
  re->GetEventSet()->Subscribe(EventQueryAccept::EventID, [&](dui::EventArgs* e) {
    formats.push_back(static_cast<EventQueryAccept*>(e)->conv->GetFormat());
    return false;
  });
  re->SetAttribute(L"readOnly", L"1", FALSE);
  IDropTarget* t = host->GetDropTarget(re);
  ASSERT_NE(t, nullptr);
  IDataObject* files = FileDrop(L"/tmp/a.png");
  DWORD effect = DROPEFFECT_MOVE;
  EXPECT_EQ(t->DragEnter(files, 0, POINTL{110, 110}, &effect), S_OK);
  EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
  effect = DROPEFFECT_NONE;
  EXPECT_EQ(t->DragOver(0, POINTL{120, 120}, &effect), S_OK);
  EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
  effect = DROPEFFECT_NONE;
  EXPECT_EQ(t->Drop(files, 0, POINTL{120, 120}, &effect), S_FALSE);
  EXPECT_TRUE(formats.empty());
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(t->Drop(files, 0, POINTL{120, 120}, &effect), S_OK);
  EXPECT_EQ(formats, std::vector<UINT>{CF_HDROP});
  EXPECT_EQ(re->GetContentLength(), 0);
  files->Release();

  re->SetAttribute(L"enableDragdrop", L"0", FALSE);
  EXPECT_EQ(host->GetDropTarget(re), nullptr);
  re->SetAttribute(L"enableDragdrop", L"1", FALSE);
  EXPECT_NE(host->GetDropTarget(re), nullptr);
}

// Lines of many pictures, as a sender may fill them: each goes in laying out
// its paragraph a few times, not once per picture; each picture's storage
// lives as long as the picture, so lines trimmed away take theirs along, and
// a storage's name is found in constant time however many are held.
TEST_F(ImRichEditTest, LinesOfPicturesLayOutOnceAndTakeTheirStoragesAlong) {
  IRichEditOle* ole = nullptr;
  re->SendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
  IRichEditOleCallback* cb = nullptr;
  ASSERT_EQ(ole->QueryInterface(IID_IRichEditOleCallback, reinterpret_cast<void**>(&cb)), S_OK);
  IStorage* root = static_cast<RichEditOleCallback*>(cb)->GetRootStorage();
  const winui::richtext::LayoutStats& stats = winui::richtext::StatsOf(re->GetTextServices());
  constexpr int kLines = 30, kPictures = 100;
  std::wstring line = L"<RichEditContent><para>";
  for (int i = 0; i < kPictures; ++i) line += L"<text>a</text><testpic/>";
  line += L"</para></RichEditContent>";
  for (int n = 0; n < kLines; ++n) {
    const int built = stats.layoutsBuilt;
    ASSERT_GE(re->InsertContent(line, -1), 0);
    EXPECT_LE(stats.layoutsBuilt - built, 4) << n;
  }
  EXPECT_EQ(root->ChildCount(), ULONG(kLines * kPictures));
  EXPECT_LT(root->SearchCount(), ULONG(3 * kLines * kPictures));
  re->DeleteContents(0, kLines - 2);
  EXPECT_EQ(root->ChildCount(), ULONG(2 * kPictures));
  re->DeleteContents(0, 2);
  EXPECT_EQ(root->ChildCount(), 0u);
  cb->Release();
  ole->Release();
}

TEST_F(ImRichEditTest, TheCallbackStoresAdmitsAndConverts) {
  IRichEditOle* ole = nullptr;
  re->SendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
  IRichEditOleCallback* cb = nullptr;
  ASSERT_EQ(ole->QueryInterface(IID_IRichEditOleCallback, reinterpret_cast<void**>(&cb)), S_OK);
  auto* mine = static_cast<RichEditOleCallback*>(cb);
  IStorage* root = mine->GetRootStorage();
  ASSERT_NE(root, nullptr);
  std::vector<IStorage*> held;
  for (int i = 1; i <= 200; ++i) {
    IStorage* s = nullptr;
    ASSERT_EQ(cb->GetNewStorage(&s), S_OK);
    held.push_back(s);
    if (i == 99) {
      EXPECT_EQ(root->CommitCount(), 0u);
    }
    if (i == 100) {
      EXPECT_EQ(root->CommitCount(), 1u);
    }
  }
  EXPECT_EQ(root->CommitCount(), 2u);
  EXPECT_EQ(root->ChildCount(), 200u);
  // An object's storage goes with the object: the root keeps none.
  for (IStorage* s : held) s->Release();
  EXPECT_EQ(root->ChildCount(), 0u);

  CLSID foreign = {9, 9, 9, {9}};
  EXPECT_EQ(cb->QueryInsertObject(&foreign, nullptr, 0), E_FAIL);
  EXPECT_EQ(cb->QueryInsertObject(nullptr, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(cb->QueryInsertObject(const_cast<CLSID*>(&kPicClass), nullptr, 0), S_OK);

  // Questions are answered yes; a file list converts to nothing and is done.
  IDataObject* files = FileDrop(L"/tmp/a.png");
  CLIPFORMAT cf = 0;
  EXPECT_EQ(cb->QueryAcceptData(files, &cf, RECO_PASTE, FALSE, nullptr),
            RichEditOleCallback::kAcceptAnything);
  EXPECT_EQ(cb->QueryAcceptData(files, &cf, RECO_PASTE, TRUE, nullptr), S_FALSE);
  EXPECT_EQ(re->GetContentLength(), 0);
  files->Release();

  CHARRANGE all{0, -1};
  IDataObject* out = nullptr;
  EXPECT_EQ(cb->GetClipboardData(&all, RECO_DRAG, &out), E_NOTIMPL);

  // A paste into a read-only box tells the owner and inserts nothing.
  int events = 0;
  re->GetEventSet()->Subscribe(EventQueryAccept::EventID, [&](dui::EventArgs*) {
    ++events;
    return false;
  });
  std::u16string text = u"pasted";
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
  std::memcpy(GlobalLock(h), text.c_str(), (text.size() + 1) * 2);
  GlobalUnlock(h);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, h);
  CloseClipboard();
  re->SetAttribute(L"readOnly", L"1", FALSE);
  re->SendMessage(WM_PASTE);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(re->GetContentLength(), 0);
  // Editable: the paste goes in as a block at the caret.
  re->SetAttribute(L"readOnly", L"0", FALSE);
  re->SendMessage(WM_PASTE);
  EXPECT_EQ(Text(), L"pasted");
  EXPECT_EQ(re->GetContentCount(), 1);
  cb->Release();
  ole->Release();
}

TEST_F(ImRichEditTest, ObjectsReportTheirExtentAndShareOneTicker) {
  ASSERT_EQ(re->InsertContent(L"<RichEditContent><para break=\"0\"><text>ab</text><testpic/>"
                              L"<text>cd</text></para></RichEditContent>",
                              -1),
            0);
  auto* pic = dynamic_cast<TestPic*>(re->GetSelectedObject(2));
  ASSERT_NE(pic, nullptr);
  SIZEL ext{};
  EXPECT_EQ(static_cast<IOleObject*>(pic)->GetExtent(DVASPECT_CONTENT, &ext), S_OK);
  EXPECT_EQ(ext.cx, 635);
  EXPECT_EQ(ext.cy, 635);
  EXPECT_EQ(static_cast<IOleObject*>(pic)->GetExtent(DVASPECT_ICON, &ext), E_FAIL);

  // Two tickers in two boxes go through the one shared handler; one
  // leaving keeps the other ticking.
  Put("layout", "re2.xml", kLayout);
  dui::SHostWnd other(L"LAYOUT:re2");
  ASSERT_NE(other.Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 500, 100), nullptr);
  struct Ticker : dui::ITimelineHandler {
    int ticks = 0;
    void OnNextFrame() override { ++ticks; }
  } a, b;
  OleTimerHandler& shared = OleTimerHandler::Instance();
  EXPECT_TRUE(shared.Add(&a, host.get()));
  EXPECT_FALSE(shared.Add(&a, host.get()));
  EXPECT_TRUE(shared.Add(&b, &other));
  EXPECT_TRUE(shared.Remove(&a));
  ASSERT_NE(shared.RegisteredWith(), nullptr);
  test::Advance(50);
  EXPECT_GT(b.ticks, 0);
  shared.OnContainerGone(&other);
  EXPECT_EQ(shared.Count(), 0u);
  EXPECT_EQ(shared.RegisteredWith(), nullptr);
}

TEST_F(ImRichEditTest, ParagraphsAlignOverTheEngine) {
  auto edges = [&](int block) {
    RichEditContent* c = re->GetContent(block);
    ITextRange* r = nullptr;
    re->GetTextDocument()->Range(c->GetCharStart(), c->GetCharEnd(), &r);
    long l = 0, t = 0, rr = 0, b = 0;
    r->GetPoint(tomStart | TA_TOP | TA_LEFT | tomAllowOffClient, &l, &t);
    r->GetPoint(tomEnd | TA_BOTTOM | TA_RIGHT | tomAllowOffClient, &rr, &b);
    r->Release();
    return std::make_tuple(int(l), int(rr), int(t), int(b));
  };
  RECT tr{};
  re->GetTextRect(&tr);
  re->InsertContent(
      L"<RichEditContent><para break=\"0\" align=\"right\" margin=\"14,0,1,0\">"
      L"<text>右对齐</text></para></RichEditContent>",
      -1);
  EXPECT_NEAR(tr.right - std::get<1>(edges(0)), 14, 1);
  re->ClearContent();
  // Simulated centring moves a one-line paragraph to the middle...
  re->InsertContent(
      L"<RichEditContent><para break=\"0\" align=\"center\" simulate-align=\"1\">"
      L"<text>居中</text></para></RichEditContent>",
      -1);
  auto [l, r, t, b] = edges(0);
  EXPECT_NEAR((l - tr.left) - (tr.right - r), 0, 4);
  EXPECT_EQ(b - t, std::get<3>(edges(0)) - std::get<2>(edges(0)));
  re->ClearContent();
  // ...while one that wraps keeps the full width.
  re->InsertContent(
      L"<RichEditContent><para break=\"0\" align=\"center\" simulate-align=\"1\">"
      L"<text>" +
          std::wstring(60, L'字') + L"</text></para></RichEditContent>",
      -1);
  EXPECT_LE(std::get<0>(edges(0)) - tr.left, 1);
}

// Lines put in before the ones shown (older lines go in on top) are laid out
// as lines added at the end: each keeps the space above its name, the lines
// never overlap, and each line's rule lies in the space between two lines.
TEST_F(ImRichEditTest, BlocksPutInBeforeOthersKeepTheirSpacing) {
  auto line = [](const std::wstring& id) {
    return L"<RichEditContent msgid=\"" + id +
           L"\"><para margin=\"14,12,10,4\"><text font-size=\"10\">" + id +
           L"</text><text font-size=\"8\">    10:30</text></para><para margin=\"14,0,1,0\" "
           L"break=\"1\" simulate-align=\"1\"><text font-size=\"10\">第" +
           id + L"行</text></para><bkele pos=\"5,[3,@300,@12\"/></RichEditContent>";
  };
  // At the end, then each before the first, one amid them and one at the end.
  struct Step {
    const wchar_t* id;
    int index;
  };
  for (const Step& s : {Step{L"d", -1}, Step{L"c", 0}, Step{L"b", 0}, Step{L"a", 0}, Step{L"bc", 2},
                        Step{L"e", -1}})
    ASSERT_GE(re->InsertContent(line(s.id), s.index), 0) << s.id;
  std::vector<std::wstring> order;
  for (int i = 0; i < re->GetContentCount(); ++i) order.push_back(re->GetContent(i)->GetMsgId());
  ASSERT_EQ(order, (std::vector<std::wstring>{L"a", L"b", L"bc", L"c", L"d", L"e"}));
  // A paint takes the blocks' new places.
  InvalidateRect(host->m_hWnd, nullptr, FALSE);
  test::RunUntilIdle();

  ITextDocument* doc = re->GetTextDocument();
  auto spaceBefore = [&](RichEditObj* para) {
    ITextRange* r = nullptr;
    doc->Range(para->GetCharStart(), para->GetCharStart(), &r);
    ITextPara* p = nullptr;
    r->GetPara(&p);
    float v = -1;
    p->GetSpaceBefore(&v);
    p->Release();
    r->Release();
    return v;
  };
  const int space = 12;  // the name's top margin, in pixels
  RECT prevBody{};
  RECT prevRule{};
  for (int i = 0; i < re->GetContentCount(); ++i) {
    RichEditContent* c = re->GetContent(i);
    SCOPED_TRACE(c->GetMsgId());
    RichEditObj* name = c->GetFirstChild();
    RichEditObj* body = name->GetNext();
    RichEditObj* rule = body->GetNext();
    EXPECT_FLOAT_EQ(spaceBefore(name), PixelToPoint(space));
    EXPECT_FLOAT_EQ(spaceBefore(body), 0.0f);
    // A name row's rectangle starts at the top of its space; its text is
    // one line as tall as the body's.
    RECT n = name->GetRect(), b = body->GetRect(), r = rule->GetRect();
    const int nameTop = n.bottom - (b.bottom - b.top);
    EXPECT_EQ(nameTop - n.top, space);
    EXPECT_EQ(b.top, n.bottom + 4);  // the name's bottom margin
    EXPECT_EQ(r.top, b.bottom + 3);
    if (i > 0) {
      EXPECT_EQ(n.top, prevBody.bottom);
      // The rule (the middle row of its 12 pixels) between the two texts.
      int ruleRow = (prevRule.top + prevRule.bottom) / 2;
      EXPECT_GT(ruleRow, prevBody.bottom);
      EXPECT_LT(ruleRow, nameTop);
    }
    prevBody = b;
    prevRule = r;
  }
}

TEST_F(ImRichEditTest, PictureOfMixedTextObjectAndSelection) {
  re->InsertContent(
      L"<RichEditContent><para break=\"0\"><text>你好，同学们 Hello class! 今天讲"
      L"第三章</text><testpic/><text>请看图。</text></para></RichEditContent>",
      -1);
  re->SetSelection(0, 6);
  Put("layout", "cue.xml", R"(<SOUI size="300,60" appWnd="0"><root colorBkgnd="#ffffff">
      <imrichedit name="cue" pos="0,0,-0,-0" inset="6,6,6,6" font="size:14"
                  cueText="说点什么吧…" cueColor="#999999"/></root></SOUI>)");
  dui::SHostWnd cue(L"LAYOUT:cue");
  ASSERT_NE(cue.Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 100, 320), nullptr);
  InvalidateRect(host->m_hWnd, nullptr, FALSE);
  test::RunUntilIdle();
  test::Image shot = test::Snapshot(host->m_hWnd);
  test::Image cueShot = test::Snapshot(cue.m_hWnd);
  ASSERT_TRUE(shot.SavePng(duitest::OutputFolder() + "/chat_richedit.png"));
  ASSERT_TRUE(cueShot.SavePng(duitest::OutputFolder() + "/chat_richedit_cue.png"));
  auto px = [](const test::Image& img, int x, int y) {
    const uint8_t* p = &img.rgba[(size_t(y) * img.width + x) * 4];
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  };
  // The picture's colour, the selection's and the cue text's grey appear.
  auto has = [&](const test::Image& img, auto pred) {
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        if (pred(px(img, x, y))) return true;
    return false;
  };
  EXPECT_TRUE(has(shot, [](uint32_t c) { return c == 0x2E9BF0; }));
  // The selection shows in the system's highlight, its text in the
  // highlight's text colour (white) over it.
  RECT sel{shot.width, shot.height, -1, -1};
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (px(shot, x, y) == 0x0078D7)
        sel = RECT{std::min<LONG>(sel.left, x), std::min<LONG>(sel.top, y),
                   std::max<LONG>(sel.right, x), std::max<LONG>(sel.bottom, y)};
  ASSERT_GE(sel.right, 0);
  auto nearWhite = [](uint32_t c) {
    return (c >> 16) >= 0xE0 && ((c >> 8) & 0xFF) >= 0xE0 && (c & 0xFF) >= 0xE0;
  };
  int whiteInSelection = 0;
  for (int y = sel.top; y <= sel.bottom; ++y)
    for (int x = sel.left; x <= sel.right; ++x) whiteInSelection += nearWhite(px(shot, x, y));
  EXPECT_GT(whiteInSelection, 10);
  EXPECT_TRUE(has(cueShot, [](uint32_t c) { return c != 0xFFFFFF; }));
  // Focused, the cue text goes.
  cue.FindChildByName(L"cue")->SetFocus();
  InvalidateRect(cue.m_hWnd, nullptr, FALSE);
  test::RunUntilIdle();
  EXPECT_FALSE(has(test::Snapshot(cue.m_hWnd), [](uint32_t c) { return c != 0xFFFFFF; }));
}

}  // namespace

// The layout's attributes, the inset among them, are applied before the edit
// has its size: its empty text is laid out once, at its own width, and a text
// put in later starts at the inset's corner.
TEST_F(ImRichEditTest, AnEditMadeFromItsLayoutIsLaidOutOnceAtItsWidth) {
  EXPECT_EQ(winui::richtext::StatsOf(re->GetTextServices()).layoutsBuilt, 1);
  RECT tr{};
  re->GetTextRect(&tr);
  RECT host{};
  ::GetClientRect(this->host->m_hWnd, &host);
  EXPECT_EQ(tr.left, host.left + 4);
  EXPECT_EQ(tr.top, host.top + 4);
  re->InsertContent(Block(L"a", L"你好 Hello"), -1);
  ITextRange* r = nullptr;
  re->GetTextDocument()->Range(0, 1, &r);
  ASSERT_NE(r, nullptr);
  long x = 0, y = 0;
  r->GetPoint(tomStart | TA_TOP | TA_LEFT | tomAllowOffClient, &x, &y);
  r->Release();
  EXPECT_EQ(x, tr.left);
  EXPECT_EQ(y, tr.top);
}
