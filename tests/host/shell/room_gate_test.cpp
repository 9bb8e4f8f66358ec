// The room gate: the sender of a push is the envelope's own, every push is
// held to the room's bounds, refusals are logged once a second per sender,
// and chat lines are cut where they pass their bounds.
#include <json/json.h>

#include <cstring>
#include <string>
#include <vector>

#include "../ui/tip_fixture.h"
#include "ActorRoles.h"
#include "ChildView.h"
#include "DocMessages.h"
#include "QNChatView.h"
#include "QNDocContentView.h"
#include "QNDocListView.h"
#include "QNDocMarkView.h"
#include "QNDocViewMgr.h"
#include "QNShareDocMgr.h"
#include "RoomGate.h"
#include "frame_fixture.h"
#include "winui/layer.h"

namespace {

constexpr char kViewer[] = "viewer7";
constexpr char kAssistant[] = "demo-assistant";

std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  w["emitUTF8"] = true;
  return Json::writeString(w, v);
}

// The three forms of one action: sent by `trusted` itself, and by the viewer
// naming `trusted` from inside the message (in an object met before the
// envelope's own "src", and in a content that is an object).
struct Forms {
  std::string own, nestedBeside, nestedInContent;
};
Forms FormsOf(const Json::Value& content, const std::string& trusted) {
  const std::string text = Compact(content);
  Json::Value own;
  own["src"] = trusted;
  own["content"] = text;
  Json::Value beside;
  beside["a"]["src"] = trusted;
  beside["content"] = text;
  beside["src"] = kViewer;
  Json::Value inside;
  inside["src"] = kViewer;
  inside["content"]["content"] = text;
  inside["content"]["src"] = trusted;
  return {Compact(own), Compact(beside), Compact(inside)};
}

void Push(std::string text) {
  std::vector<char*> list = {text.data()};
  ReceivedCustomUserMsg(&list);
  test::RunUntilIdle();
}

class RoomGateTest : public hosttest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    MakeFrame();
    roomgate::ForgetSenders();
    SetActorRoles({{kAssistant, kActorRoleAssistant}, {kViewer, kActorRoleViewer}});
    ASSERT_TRUE(docList_.CreatePane(frame_, 3, CRect(0, 0, 1, 1), WS_CHILD));
    doc_ = new ShareDocInfo;
    ShareDocInfo::SetText(doc_->docid, "gate-doc");
    doc_->pageCount = 3;
    CQNShareDocMgr::GetInstance()->AddDoc(doc_);
  }
  void TearDown() override {
    docList_.DestroyWindow();
    CQNShareDocMgr::ReleaseInstance();
    SetActorRoles({});
    roomgate::ForgetSenders();
    FrameTest::TearDown();
  }
  CQNDocListView docList_;
  ShareDocInfo* doc_ = nullptr;
};

// Each kind of action is taken from its trusted sender and refused from a
// viewer who names that sender inside the message.
TEST_F(RoomGateTest, ANestedSenderIsNeverTheSender) {
  CQNWndMgr* panes = CQNWndMgr::GetInstance();
  CQNChatView* chat = panes->GetChatView();
  CQNDocMarkView* marks = panes->GetDocMarkView();
  CWnd* page = panes->GetDocContentView();
  ASSERT_TRUE(chat && marks && page);
  auto content = [](std::initializer_list<std::pair<const char*, const char*>> members) {
    Json::Value c;
    for (auto [k, v] : members) c[k] = v;
    return c;
  };
  // A page turn: the assistant's turns the shown document, the viewer's
  // naming the assistant does not.
  ASSERT_TRUE(doccopy::PostDocId(marks, WM_DOC_MARK_SHOW_DOC, "gate-doc"));
  test::RunUntilIdle();
  const Forms turn =
      FormsOf(content({{"ptype", "2"}, {"action", "change"}, {"docid", "gate-doc"}, {"page", "2"}}),
              kAssistant);
  Push(turn.nestedBeside);
  Push(turn.nestedInContent);
  EXPECT_EQ(doc_->remoteDriven, 0);
  EXPECT_NE(doc_->currentPage, 2);
  Push(turn.own);
  EXPECT_EQ(doc_->remoteDriven, 1);
  EXPECT_EQ(doc_->currentPage, 2);

  struct Case {
    const char* name;
    Json::Value content;
    std::string trusted;
    CWnd* target;
    UINT message;
  } cases[] = {
      {"conversion finish",
       content({{"ptype", "2"}, {"action", "finish"}, {"docid", "gate-doc"}, {"result", "1"}}),
       "1000", &docList_, WM_DOC_TRANSFORM_SUCCESS},
      {"share closed", content({{"ptype", "2"}, {"action", "close"}, {"docid", "gate-doc"}}),
       kAssistant, &docList_, WM_DOC_SHARE_CLOSED},
      {"chat delete", content({{"ptype", "4"}, {"action", "delete"}, {"id", "m1"}}), "1000", chat,
       WM_CHAT_DELETE_MESSAGE},
      {"mute", content({{"ptype", "4"}, {"action", "tmute"}, {"uid", "u5"}, {"name", "five"}}),
       kAssistant, chat, WM_CHAT_USER_MUTE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Forms forms = FormsOf(c.content, c.trusted);
    test::Spy spy(c.target->m_hWnd, {c.message});
    Push(forms.nestedBeside);
    Push(forms.nestedInContent);
    EXPECT_EQ(spy.Count(c.message), 0u);
    Push(forms.own);
    EXPECT_EQ(spy.Count(c.message), 1u);
  }

  // Marks (an add, a delete, a page clear) reach the page as the viewer's.
  std::vector<std::string> senders;
  const int observer =
      winui::AddMessageObserver(page->m_hWnd, [&](HWND, UINT m, WPARAM, LPARAM lp) {
        if (m == WM_MARK_DRAW_RECEIVED)
          senders.push_back(reinterpret_cast<ReceivedMark*>(lp)->sender);
      });
  for (const char* op : {"1", "3", "0"}) {
    Json::Value mark = content({{"ptype", "3"},
                                {"wbid", "gate-doc"},
                                {"pagenum", "1"},
                                {"id", "m1"},
                                {"sktype", op},
                                {"type", "line"},
                                {"x1", "1"},
                                {"y1", "1"},
                                {"x2", "9"},
                                {"y2", "9"},
                                {"strokeWidth", "2"}});
    const Forms forms = FormsOf(mark, kAssistant);
    Push(forms.nestedBeside);
    Push(forms.nestedInContent);
  }
  winui::RemoveMessageObserver(observer);
  EXPECT_EQ(senders, (std::vector<std::string>{kViewer, kViewer, kViewer}));
}

// Each bound of the table: a value at the bound passes, one beyond is
// refused, naming its field.
TEST(RoomGate, ContentIsHeldToTheTable) {
  auto text = [](size_t breaks, size_t size, const char* fontSize) {
    Json::Value v;
    v["type"] = "text";
    std::string t(size, 'a');
    for (size_t i = 0; i < breaks; ++i) t[i * 2 + 1] = '\n';
    v["text"] = t;
    v["fontSize"] = fontSize;
    return v;
  };
  auto path = [](size_t points) {
    std::string p = "M 0 0 ";
    for (size_t i = 1; i < points; ++i) p += "L " + std::to_string(i % 100) + " 5 ";
    Json::Value v;
    v["type"] = "path";
    v["path"] = p;
    return v;
  };
  auto shape = [](const char* key, const char* value) {
    Json::Value v;
    v["type"] = "rect";
    v[key] = value;
    return v;
  };
  auto action = [](const char* kind, const char* verb, const char* key, std::string value) {
    Json::Value v;
    v["ptype"] = kind;
    v["action"] = verb;
    v[key] = value;
    return v;
  };
  const size_t lines = size_t(PushLimit(PushKind::Mark, PushField::TextLines));
  const size_t textBytes = size_t(PushLimit(PushKind::Mark, PushField::Characters));
  const std::string id(size_t(pushbound::kIdBytes), 'i');
  const std::string name(size_t(pushbound::kNameUnits), 'n');
  struct Case {
    const char* name;
    int kind;
    Json::Value within, beyond;
  } cases[] = {
      {"text lines", 3, text(lines - 1, 2 * lines, "24"), text(lines, 2 * lines + 2, "24")},
      {"text bytes", 3, text(0, textBytes, "24"), text(0, textBytes + 1, "24")},
      {"least font size", 3, text(1, 4, "8"), text(1, 4, "7")},
      {"largest font size", 3, text(1, 4, "512"), text(1, 4, "513")},
      {"path points", 3, path(10000), path(10001)},
      {"coordinate", 3, shape("left", "100000"), shape("left", "-100001")},
      {"stroke width", 3, shape("strokeWidth", "64"), shape("strokeWidth", "65")},
      {"document id", 2, action("2", "open", "docid", id), action("2", "open", "docid", id + "i")},
      {"reason", 2, action("2", "finish", "reason", name),
       action("2", "finish", "reason", name + "n")},
      {"user id", 4, action("4", "kick", "uid", id), action("4", "kick", "uid", id + "i")},
      {"user name", 4, action("4", "kick", "name", name), action("4", "kick", "name", name + "n")},
      {"action", 4, action("4", "unkick", "uid", "u"), action("4", "promote", "uid", "u")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto check = [&](const Json::Value& fields, std::string* why) {
      Json::Value v = fields;
      if (c.kind == 3)
        for (auto [k, value] : {std::pair{"ptype", "3"},
                                {"wbid", "d"},
                                {"pagenum", "1"},
                                {"id", "m"},
                                {"sktype", "1"}})
          if (!v.isMember(k)) v[k] = value;
      FlatMap map;
      ParseJsonToMap(Compact(v).c_str(), &map);
      return roomgate::CheckContent(c.kind, map, why);
    };
    std::string why;
    EXPECT_TRUE(check(c.within, &why)) << why;
    why.clear();
    EXPECT_FALSE(check(c.beyond, &why));
    EXPECT_FALSE(why.empty());
  }
}

// A refusal is logged once a second per sender, with the count of those
// left out since.
TEST_F(RoomGateTest, RefusalsAreLoggedOnceASecondPerSender) {
  uitest::LogCapture log;
  Json::Value mute;
  mute["ptype"] = "4";
  mute["action"] = "tmute";
  mute["name"] = std::string(1000, 'x');
  const std::string bad = FormsOf(mute, kViewer).own;
  for (int i = 0; i < 50; ++i) Push(bad);
  // Another sender's, whose content is no text.
  Push(R"({"src":"viewer8","content":{"ptype":"4"}})");
  auto count = [&](const std::string& what) {
    const std::string text = log.Text();
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("chat action from viewer7 refused"), 1u);
  EXPECT_EQ(count("push from viewer8 refused"), 1u);
  EXPECT_EQ(count("(0 more left out before)"), 2u);
  test::Advance(1000);
  Push(bad);
  EXPECT_EQ(count("chat action from viewer7 refused"), 2u);
  EXPECT_EQ(count("(49 more left out before)"), 1u);
  // The room's traffic is logged a few lines a second, each cut.
  EXPECT_EQ(log.Text().find(std::string(600, 'x')), std::string::npos);
  EXPECT_LE(count("ReceivedCustomUserMsg type = 4 from viewer7"), 10u);
  EXPECT_GE(count("ReceivedCustomUserMsg type = 4 from viewer7"), 2u);
}

// Chat and history lines: within every bound they pass as they are; beyond
// one they are cut before it, the cut shown.
TEST(RoomGate, ChatLinesAreCutWhereTheyPassTheirBounds) {
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string emoji = "\xF0\x9F\x98\x80";  // two units, one picture
  auto repeat = [](const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char* name;
    std::string text, kept;  // kept: empty when it passes whole
  } cases[] = {
      {"255 units", std::string(255, 'a'), ""},
      {"256 units", std::string(256, 'a'), std::string(254, 'a')},
      {"12 breaks", repeat("a\n", 12), ""},
      {"13 breaks", repeat("a\n", 13) + "b", repeat("a\n", 12) + "a"},
      {"20,000 breaks", std::string(20000, '\n'), std::string(12, '\n')},
      {"127 emoji", repeat(emoji, 127), ""},
      {"128 emoji", repeat(emoji, 128), repeat(emoji, 127)},
      {"2,000 face codes", repeat("~:a1~", 2000), repeat("~:a1~", 50) + "~:a1"},
      {"28 emoji codes", repeat("~.1f600.~", 28), ""},
  };
  for (PushKind kind : {PushKind::ChatLine, PushKind::HistoryLine}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(PushKindName(kind)) + ": " + c.name);
      std::string text = c.text;
      EXPECT_TRUE(roomgate::AdmitChatText(kind, "s", &text));
      EXPECT_EQ(text, c.kept.empty() ? c.text : c.kept + ellipsis);
    }
    // The sender's name the line shows, and the id it names its sender by.
    struct Name {
      std::string name, kept;
    } names[] = {{std::string(255, 'n'), ""},
                 {std::string(256, 'n'), std::string(254, 'n')},
                 {repeat(emoji, 128), repeat(emoji, 127)},
                 {std::string(100000, 'n'), std::string(254, 'n')}};
    for (const Name& n : names)
      EXPECT_EQ(roomgate::AdmitChatName(kind, n.name), n.kept.empty() ? n.name : n.kept + ellipsis);
    EXPECT_TRUE(roomgate::AdmitChatSender(kind, std::string(255, 'u')));
    EXPECT_FALSE(roomgate::AdmitChatSender(kind, std::string(256, 'u')));
  }
  roomgate::ForgetSenders();
}

// What a line shows as text is held to the same units: an emoji without a
// picture shows four characters for its two units, so a line of them is cut
// where its text passes the bound; a stand-in goes whole or not at all, and
// pictures after the cut go with it.
TEST(RoomGate, WhatALineShowsIsHeldToItsUnits) {
  using S = ChatMsgSegment;
  const S standIn{S::kFallbackText, L"[表情]"}, picture{S::kPicture, L"/faces/a1.png"},
      cut{S::kText, L"\u2026"};
  auto many = [](const S& s, int n) { return ChatMsgSegmentList(size_t(n), s); };
  auto join = [](std::initializer_list<ChatMsgSegmentList> parts) {
    ChatMsgSegmentList out;
    for (const ChatMsgSegmentList& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  auto text = [](const std::wstring& t) { return ChatMsgSegmentList{{S::kText, t}}; };
  struct Case {
    const char* name;
    ChatMsgSegmentList line, kept;  // kept: empty when it is shown whole
  } cases[] = {
      {"255 units and 127 pictures", join({text(std::wstring(255, L'a')), many(picture, 127)}), {}},
      {"63 stand-ins and three characters", join({many(standIn, 63), text(L"abc")}), {}},
      {"100 stand-ins between words", join({text(L"看"), many(standIn, 100), text(L"懂了")}),
       join({text(L"看"), many(standIn, 63), {cut}})},
      {"text cut after a picture",
       join({many(standIn, 30), {picture}, text(std::wstring(200, L'a'))}),
       join({many(standIn, 30), {picture}, text(std::wstring(134, L'a')), {cut}})},
      {"a picture after the cut", join({many(standIn, 64), {picture}}),
       join({many(standIn, 63), {cut}})},
      {"characters of two units", text(std::wstring(128, L'\U00020000')),
       join({text(std::wstring(127, L'\U00020000')), {cut}})},
  };
  for (PushKind kind : {PushKind::ChatLine, PushKind::HistoryLine}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(PushKindName(kind)) + ": " + c.name);
      ChatMsgSegmentList line = c.line;
      EXPECT_EQ(roomgate::AdmitShownLine(kind, "s", &line), c.kept.empty());
      EXPECT_EQ(line, c.kept.empty() ? c.line : c.kept);
    }
  }
  roomgate::ForgetSenders();
}

}  // namespace
