// The UI layer without windows: attribute handling and its readers, the
// string table, events, positions and resources.
#include <gtest/gtest.h>

#include "DuiApp.h"
#include "DuiEvents.h"
#include "DuiPos.h"
#include "DuiWidgets.h"
#include "dui_fixture.h"

namespace {

using namespace dui;

// Records what reaches the default handling.
class Probe : public SObjectImpl {
 public:
  // The three known names end in AfterAttribute themselves. Other names go to the base class,
  // which passes them on to DefAttributeProc, so a name is recorded in `unknown` only when no
  // branch here takes it.
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override {
    if (EqualsNoCase(name, L"count")) {
      count = ParseInt(value);
      return AfterAttribute(name, value, loading, kAttrDone);
    }
    if (EqualsNoCase(name, L"tint")) {
      // A refused colour must leave the old value alone: the table expects tint to be still
      // 0x12345678 after "#12345".
      bool ok = ParseColor(value, &tint);
      return AfterAttribute(name, value, loading, ok ? kAttrDone : kAttrRefused);
    }
    if (EqualsNoCase(name, L"label")) {
      label = value;
      return AfterAttribute(name, value, loading, kAttrDone);
    }
    return SObjectImpl::SetAttribute(name, value, loading);
  }
  HRESULT DefAttributeProc(const SStringW& name, const SStringW& value, BOOL loading) override {
    unknown.push_back(name + L"=" + value);
    return SObjectImpl::DefAttributeProc(name, value, loading);
  }
  // Hands back the result it was given, so the caller sees what the branch decided. Recording the
  // name here shows that refused and unknown attributes pass this point too.
  HRESULT AfterAttribute(const SStringW& name, const SStringW&, BOOL, HRESULT hr) override {
    after.push_back(name);
    return hr;
  }
  // -1 tells an attribute that was not read from one that was read as 0, which is what ParseInt
  // makes of "abc".
  int count = -1;
  uint32_t tint = 0x12345678;
  SStringW label;
  std::vector<SStringW> unknown, after;
};

TEST(DuiAttributes, ReadersAndResultsFollowTheTable) {
  struct Case {
    const wchar_t* name;
    const wchar_t* value;
    HRESULT result;
    int count;
    // Colours are held with red in the lowest byte and alpha in the highest, so "#01bffd" becomes
    // 0xFFFDBF01. Alpha is 0xFF unless the text gives one, as rgba(1,2,3,4) does with 0x04030201.
    uint32_t tint;
  } cases[] = {
      {L"count", L"0x1F", kAttrDone, 31, 0x12345678},
      {L"COUNT", L"42", kAttrDone, 42, 0x12345678},
      {L"count", L"abc", kAttrDone, 0, 0x12345678},
      {L"tint", L"#01bffd", kAttrDone, -1, 0xFFFDBF01},
      {L"Tint", L"rgb(38, 43, 47)", kAttrDone, -1, 0xFF2F2B26},
      {L"tint", L"rgba(1,2,3,4)", kAttrDone, -1, 0x04030201},
      {L"tint", L"", kAttrRefused, -1, 0x12345678},
      {L"tint", L"#12345", kAttrRefused, -1, 0x12345678},
      {L"tint", L"rgb(1,2)", kAttrRefused, -1, 0x12345678},
      {L"nosuch", L"1", kAttrUnknown, -1, 0x12345678},
  };
  for (const Case& c : cases) {
    // A new Probe for each row, so fields the row does not touch still show their starting values
    // and `after` holds one entry.
    Probe p;
    EXPECT_EQ(p.SetAttribute(SStringW(c.name), SStringW(c.value), FALSE), c.result)
        << c.name << "=" << c.value;
    EXPECT_EQ(p.count, c.count) << c.name << "=" << c.value;
    EXPECT_EQ(p.tint, c.tint) << c.name << "=" << c.value;
    ASSERT_EQ(p.after.size(), 1u) << "every attribute ends in AfterAttribute";
  }
}

TEST(DuiAttributes, XmlAppliesAttributesInOrderAndUnknownOnesReachTheDefault) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(R"(<probe zeta="1" count="7" alpha="2" count="8"/>)"));
  // pugixml keeps duplicates: the later one wins, as document order says.
  Probe p;
  p.InitFromXml(doc.first_child());
  EXPECT_EQ(p.count, 8);
  EXPECT_EQ(p.unknown, (std::vector<SStringW>{L"zeta=1", L"alpha=2"}));
  // Both counts are listed, so the duplicate was applied twice in turn rather than merged before
  // the calls.
  EXPECT_EQ(p.after, (std::vector<SStringW>{L"zeta", L"count", L"alpha", L"count"}));
}

TEST(DuiAttributes, OnlyWholeStringReferencesResolve) {
  SNamedTables& t = SNamedTables::Instance();
  // The tables are one instance shared by the whole process. They are cleared here and again at
  // the end so that strings do not pass from one test to another.
  t.Clear();
  t.SetString(L"title", L"聊天");
  struct Case {
    // A value starting with $$ loses one dollar and is otherwise left as text: "$$(title)" gives
    // "$(title)", not the title. An unknown name or text before the reference also leaves the
    // value as written.
    const char* value;
    const wchar_t* expected;
  } cases[] = {
      {"$(title)", L"聊天"},         {"$$(title)", L"$(title)"},    {"abc", L"abc"},
      {"$(missing)", L"$(missing)"}, {"x $(title)", L"x $(title)"}, {"$$$(title)", L"$$(title)"},
  };
  for (const Case& c : cases) {
    pugi::xml_document doc;
    // The value is pasted into the XML unescaped, so a new row must not contain quotes, ampersands
    // or angle brackets.
    std::string xml = std::string("<p label=\"") + c.value + "\"/>";
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    Probe p;
    // Probe stores the label as it receives it, so the reference has to be resolved on the way
    // from the XML to SetAttribute.
    p.InitFromXml(doc.first_child());
    EXPECT_EQ(p.label, c.expected) << c.value;
  }
  t.Clear();
}

TEST(DuiAttributes, FontDescriptionsListsAndCursors) {
  FontDesc f = ParseFontDesc(L"face:微软雅黑,size:14,bold:1,italic:1,underline:1");
  EXPECT_EQ(f.face, L"微软雅黑");
  EXPECT_EQ(f.size, 14);
  EXPECT_TRUE(f.bold && f.italic && f.underline);
  FontDesc d = ParseFontDesc(L"size:12");
  EXPECT_TRUE(d.face.empty());
  EXPECT_FALSE(d.bold);
  // The nines show which slots were written: three numbers are read, 0x10 as 16, and the fourth
  // slot keeps its 9.
  int v[4] = {9, 9, 9, 9};
  EXPECT_EQ(ParseIntList(L"1, 2,0x10", v, 4), 3);
  EXPECT_EQ(v[2], 16);
  EXPECT_EQ(v[3], 9);
  EXPECT_NE(LoadCursorByName(L"hand"), nullptr);
  // System cursors are shared, so loading one twice gives the same handle and the two can be
  // compared directly.
  EXPECT_EQ(LoadCursorByName(L"hand"), LoadCursorW(nullptr, IDC_HAND));
  EXPECT_EQ(LoadCursorByName(L"nosuch"), nullptr);
}

TEST(DuiEvents, SubscribeByIdOrNameFireInOrder) {
  SEventSet set;
  set.AddEvent<EventCmd>();
  set.AddEvent<EventCtxMenu>();
  std::vector<std::string> calls;
  // Subscribe returns a nonzero connection number, which Unsubscribe takes later. 0 means the set
  // has no such event.
  EXPECT_NE(set.Subscribe(EVT_CMD,
                          [&](EventArgs* e) {
                            calls.push_back("id " + std::to_string(e->GetID()));
                            return false;
                          }),
            0);
  int byName = set.Subscribe(L"on_command", [&](EventArgs*) {
    calls.push_back("name");
    return true;
  });
  EXPECT_NE(byName, 0);
  EXPECT_EQ(set.Subscribe(L"on_nothing", [](EventArgs*) { return true; }), 0);
  EventCmd cmd(nullptr);
  // The first handler's false does not stop the second from running, and the second's true makes
  // the result true. With that one unsubscribed, the same event gives false.
  EXPECT_TRUE(set.FireEvent(cmd));
  EXPECT_EQ(calls, (std::vector<std::string>{"id 10000", "name"}));
  EXPECT_TRUE(set.Unsubscribe(byName));
  EventCmd again(nullptr);
  EXPECT_FALSE(set.FireEvent(again));
  EventCtxMenu menu(nullptr);
  EXPECT_EQ(menu.GetID(), 10001);
  EXPECT_STREQ(menu.GetName(), L"on_context_menu");
}

TEST(DuiPositions, KindsResolveOverTheReference) {
  // The reference does not start at 0,0, so a result that forgets to add its origin fails.
  RECT ref{10, 20, 310, 220};
  RECT prev{10, 20, 60, 50}, next{100, 120, 150, 140};
  struct Case {
    // [ counts from the previous sibling's far edge and { from its near edge; ] counts from the
    // next sibling's near edge and } from its far edge; - counts back from the reference's far
    // edge and @ gives a size. So "[5,]15,@30,@15" has left 60+5=65, top 120+15=135, right
    // 65+30=95 and bottom 135+15=150.
    const wchar_t* pos;
    bool ok;
    RECT expected;
  } cases[] = {
      {L"0,0,-0,-0", true, {10, 20, 310, 220}},
      {L"7,[5,}-0,-0", true, {17, 55, 150, 220}},
      {L"[5,]15,@30,@15", true, {65, 135, 95, 150}},
      {L"200,{13,@48,@15", true, {210, 33, 258, 48}},
      {L"1,2,3", false, {}},
      {L"@1,2,3,4", false, {}},
      {L"1,@2", false, {}},
      {L"1,x", false, {}},
  };
  for (const Case& c : cases) {
    PosSpec spec;
    EXPECT_EQ(ParsePos(c.pos, &spec), c.ok) << c.pos;
    if (!c.ok) {
      // A refused string leaves no partial coordinates. Refused here are three coordinates, a size
      // as the first one, a size in a pair, and text that is no number.
      EXPECT_EQ(spec.count, 0) << c.pos;
      continue;
    }
    RECT r = ResolvePos(spec, ref, &prev, &next);
    EXPECT_TRUE(EqualRect(&r, &c.expected))
        << c.pos << " -> " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
  // Without siblings the previous is the reference's top left, the next its
  // bottom right; two coordinates keep x2 and y2.
  PosSpec spec;
  ASSERT_TRUE(ParsePos(L"[5,]15,@30,@15", &spec));
  // Left is 10+5=15 and top is 220+15=235, below the reference: the result is not clamped to it.
  RECT r = ResolvePos(spec, ref, nullptr, nullptr);
  EXPECT_EQ(r.left, 15);
  EXPECT_EQ(r.top, 235);
  // This relies on spec still holding the four coordinates parsed above. "1,2" replaces the first
  // two, so the @30 width stays and the box runs from 11 to 41. A fresh spec would not show this.
  ASSERT_TRUE(ParsePos(L"1,2", &spec));
  EXPECT_EQ(spec.count, 4);
  r = ResolvePos(spec, ref, nullptr, nullptr);
  EXPECT_EQ(r.right - r.left, 30);
}

class DuiResources : public duitest::DuiTest {};

TEST_F(DuiResources, TypedAndBareNamesLoadOneLayoutAndNamesStayInTheFolder) {
  Put("layout", "X.xml", "<SOUI><root/></SOUI>");
  pugi::xml_document a, b, c;
  EXPECT_TRUE(app_->LoadXmlDocument(&a, L"LAYOUT:X"));
  EXPECT_TRUE(app_->LoadXmlDocument(&b, L"X"));
  EXPECT_STREQ(a.document_element().name(), "SOUI");
  EXPECT_STREQ(b.document_element().name(), "SOUI");
  // The file exists before the lookups below, so they fail because of the ".." in the name or the
  // type, not because nothing is there. The last check loads it by its proper type.
  Put("secret", "key", "<k/>");
  EXPECT_FALSE(app_->LoadXmlDocument(&c, L"LAYOUT:../secret/key"));
  EXPECT_FALSE(app_->LoadXmlDocument(&c, L"../secret:key"));
  std::vector<uint8_t> raw;
  EXPECT_TRUE(app_->LoadRawBuffer(L"SECRET", L"key", &raw));
}

TEST_F(DuiResources, EntitiesAreNotExpandedAndDeepTreesStop) {
  // A DTD with an entity (external or not) is not expanded.
  Put("layout", "E.xml",
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\"><!ENTITY y \"boom\">]>"
      "<SOUI><root><text name=\"t\">&x;&y;</text></root></SOUI>");
  pugi::xml_document doc;
  // The document type must not make the load fail; only the entities stay unexpanded.
  ASSERT_TRUE(app_->LoadXmlDocument(&doc, L"E"));
  SWindow root;
  root.InitFromXml(doc.document_element().child("root"));
  SWindow* t = root.FindChildByName(L"t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetWindowText().find(L"root:"), SStringW::npos);
  EXPECT_EQ(t->GetWindowText().find(L"boom"), SStringW::npos);

  // Nesting far deeper than any layout stops at the bound.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<window>";
  for (int i = 0; i < 5000; ++i) deep += "</window>";
  pugi::xml_document d2;
  // Parsed by pugixml directly, so the bound under test is the one InitFromXml keeps while it
  // builds the windows.
  ASSERT_TRUE(d2.load_string(("<root>" + deep + "</root>").c_str()));
  SWindow r2;
  r2.InitFromXml(d2.first_child());
  int depth = 0;
  // Each window has at most one child here, so following the first child counts all the levels
  // built.
  for (const SWindow* w = &r2; !w->GetChildren().empty(); w = w->GetChildren().front()) ++depth;
  EXPECT_LT(depth, kMaxXmlDepth);
  // Guards against passing because the whole tree was dropped.
  EXPECT_GT(depth, 10);
}

TEST_F(DuiResources, UiDefinitionFillsTablesAndSkinPool) {
  // The strip is four frames of 10 x 8 side by side, so with states="4" the skin's size is that of
  // one frame, 10 wide.
  PutStrip("s4", 10, 8, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080});
  Put("uidef", "init.xml", R"(<uidef>
      <string><hello value="你好"/></string>
      <color><brand value="#1e8afd"/></color>
      <skin><imglist name="strip" src="IMG:s4" states="4"/><imglist name="bad" src="IMG:none"/>
            <nosuch name="x"/></skin></uidef>)");
  ASSERT_TRUE(app_->LoadUiDef(L"uidef:init"));
  EXPECT_EQ(SNamedTables::Instance().Translate(L"$(hello)"), L"你好");
  uint32_t c = 0;
  EXPECT_TRUE(ParseColor(L"@color/brand", &c));
  EXPECT_EQ(c, 0xFFFD8A1Eu);
  ISkinObj* s = GetSkin(L"strip");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetStates(), 4);
  EXPECT_EQ(s->GetSkinSize().cx, 10);
  // The pool holds the only reference; GetSkin returns the pointer without adding one, so callers
  // must not release it.
  EXPECT_EQ(s->RefCount(), 1);
  // A skin whose picture does not load is still listed, without a picture.
  ASSERT_NE(GetSkin(L"bad"), nullptr);
  EXPECT_EQ(GetSkin(L"bad")->GetSkinSize().cx, 0);
  // An element with no registered skin class is skipped and does not fail the whole definition.
  EXPECT_EQ(GetSkin(L"x"), nullptr);
  // The built-in pool is asked first.
  ISkinObj* builtin = app_->CreateSkinByName(L"imglist");
  // Add is given no name, so the skin has to carry its own before it goes into the pool.
  builtin->SetAttribute(SStringW(L"name"), SStringW(L"strip"), TRUE);
  app_->BuiltinSkins().Add(builtin);
  EXPECT_EQ(GetSkin(L"strip"), builtin);
}

TEST_F(DuiResources, WidgetsAreMadeByTheirElementNames) {
  for (const wchar_t* name : {L"window", L"text", L"link", L"img", L"button", L"imgbtn"}) {
    // The caller owns the window it gets, hence the unique_ptr. An unknown element name gives
    // null.
    std::unique_ptr<SWindow> w(app_->CreateWindowByName(name));
    ASSERT_NE(w, nullptr) << name;
    EXPECT_TRUE(w->IsClass(name));
  }
  EXPECT_EQ(app_->CreateWindowByName(L"nosuch"), nullptr);
  EXPECT_TRUE(app_->IsSkinClassRegistered(L"scrollbar"));
  EXPECT_TRUE(app_->IsSkinClassRegistered(L"imglist"));
}

}  // namespace
