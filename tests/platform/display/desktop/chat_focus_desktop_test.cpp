// The teacher types into the chat input while the room goes on by itself,
// on the desktop with its window manager and real X input: lines arriving
// while the chat is scrolled up show the new-message tip, the wheel down to
// the end hides it, a click on it takes the chat to its end, the assistant
// opens a document (its page and thumbnails show); every key typed meanwhile
// lands in the chat input. Picture: desktop_chat_tip_typing.png, the tip
// shown while a line is typed.
#include "program_desktop.h"
#include "stand_in_control.h"

namespace x11test {
namespace {

constexpr const char* kTipText = "底部有新消息";

class ChatFocusOnADesktop : public ProgramOnADesktop {
 protected:
  // Publishes a push to the room through the stand-in, once the program
  // listens to the room's topic.
  bool PushToRoom(Json::Value body, const char* kind, const std::string& uid,
                  const std::string& name, int role) {
    if (!client_->Until([&] { return run_->LogText().find("didSubscribe(") != std::string::npos; },
                        kWaitMs))
      return false;
    body["kind"] = kind;
    body["from"]["uid"] = uid;
    body["from"]["name"] = name;
    body["from"]["role"] = role;
    std::string reply;
    return testsupport::PostToStandIn(service_->port(), body, &reply) == 200;
  }
  bool ViewerLine(const std::string& text) {
    Json::Value body(Json::objectValue);
    body["text"] = text;
    body["id"] = "focus-line-" + std::to_string(++lines_);
    return PushToRoom(body, "chat", localservice::kDemoViewerUid, localservice::kDemoViewerName,
                      localservice::kDemoViewerRole);
  }
  size_t Logged(const std::string& text) {
    const std::string log = run_->LogText();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // The tip's window when it shows, or null soon.
  Json::Value ShownTip(int waitMs) {
    Json::Value tip;
    client_->Until(
        [&] {
          Json::Value text = client_->Find(
              [](const Json::Value& w) { return w["visible"].asBool() && w["title"] == kTipText; });
          if (!text.isObject()) return false;
          tip = client_->Find([&](const Json::Value& w) {
            return w["hwnd"] == text["parent"] && w["visible"].asBool();
          });
          return tip.isObject();
        },
        waitMs);
    return tip;
  }
  bool TipHidden(const Json::Value& tip, int waitMs) {
    return client_->Until(
        [&] {
          return !client_
                      ->Find([&](const Json::Value& w) {
                        return w["hwnd"] == tip["hwnd"] && w["visible"].asBool();
                      })
                      .isObject();
        },
        waitMs);
  }
  // The chat scrolled up by the wheel and a viewer's line arriving: the tip
  // shows where X shows it.
  Json::Value TipAfterScrollingUp(const Json::Value& messages) {
    RECT r = RectOf(messages);
    for (int attempt = 0; attempt < 20; ++attempt) {
      for (int notch = 0; notch < 3; ++notch) WheelOver(messages, (r.right - r.left) / 2, 60, 4);
      const size_t before = Logged("ReceiveChatMessage");
      EXPECT_TRUE(ViewerLine("老师，第" + std::to_string(lines_ + 1) + "题怎么做？"));
      client_->Until([&] { return Logged("ReceiveChatMessage") > before; }, kWaitMs);
      Json::Value tip = ShownTip(2000);
      if (tip.isObject()) {
        ExpectWhereXShowsIt(tip);
        return tip;
      }
    }
    return Json::Value();
  }
  // Typed on the desktop's keyboard: it all lands in the window `input`.
  void TypeInto(Json::UInt64 input, const std::wstring& text) {
    const Json::UInt64 mark = client_->Mark();
    TypeAsXdotool(text);
    std::wstring got;
    client_->Until(
        [&] {
          got = CharsSince(mark);
          return got.size() >= text.size();
        },
        kWaitMs);
    EXPECT_EQ(winbase::WideToUtf8(got), winbase::WideToUtf8(text));
    EXPECT_EQ(CharsWindowSince(mark), input) << "typed into another window";
  }

  int lines_ = 0;
};

TEST_P(ChatFocusOnADesktop, WhatTheRoomShowsByItselfLeavesTheKeysInTheChatInput) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  Json::UInt64 main = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&main));
  ASSERT_NO_FATAL_FAILURE(GoLive(main));

  // Lines enough to scroll the chat.
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(ViewerLine("第" + std::to_string(i + 1) + "行：老师好"));
  ASSERT_TRUE(client_->Until([&] { return Logged("ReceiveChatMessage") >= 30; }, kWaitMs));

  // A click in the chat input, the first key: the window that takes it.
  Json::Value chat = client_->FindControl(kChatView, main);
  ASSERT_TRUE(chat.isObject());
  RECT cr = RectOf(chat);
  ClickOn(chat, 60, cr.bottom - cr.top - 100);
  Json::UInt64 mark = client_->Mark();
  TypeAsXdotool(L"A1");
  ASSERT_TRUE(client_->Until([&] { return CharsSince(mark).size() >= 2; }, kWaitMs));
  const Json::UInt64 input = CharsWindowSince(mark);
  ASSERT_NE(input, 0u);
  Json::Value inputWindow =
      client_->Find([&](const Json::Value& o) { return o["hwnd"].asUInt64() == input; });
  Json::Value messages;  // the chat view's other window-less pane, above the input
  for (const auto& w : client_->Windows())
    if (w["visible"].asBool() && w["class"] == inputWindow["class"] &&
        w["hwnd"].asUInt64() != input && Within(w["hwnd"].asUInt64(), chat["hwnd"].asUInt64()) &&
        (!messages.isObject() || RectOf(w).top < RectOf(messages).top))
      messages = w;
  ASSERT_TRUE(messages.isObject());

  // The tip shows: the keys stay in the input.
  Json::Value tip = TipAfterScrollingUp(messages);
  ASSERT_TRUE(tip.isObject()) << "the tip never showed";
  TypeInto(input, L"B2");
  Shot("desktop_chat_tip_typing.png");
  // The wheel down to the chat's end hides it: the keys still go there.
  RECT mr = RectOf(messages);
  for (int notch = 0; notch < 60 && !TipHidden(tip, 300); ++notch)
    ASSERT_NO_FATAL_FAILURE(WheelOver(messages, (mr.right - mr.left) / 2, 60, 5));
  ASSERT_TRUE(TipHidden(tip, 0));
  TypeInto(input, L"C3");
  // Again, and this time hidden by a click on it.
  tip = TipAfterScrollingUp(messages);
  ASSERT_TRUE(tip.isObject()) << "the tip never showed again";
  TypeInto(input, L"D4");
  ClickMiddle(tip);
  ASSERT_TRUE(TipHidden(tip, kWaitMs));
  TypeInto(input, L"E5");

  // The assistant opens the room's document: its page and thumbnails show,
  // and the keys stay in the input.
  ASSERT_TRUE(client_->Until([&] { return Logged("CallBackGetActorsList rows =") > 0; }, kWaitMs));
  Json::Value open(Json::objectValue);
  open["action"] = "open";
  open["docid"] = localservice::kDemoDocId;
  ASSERT_TRUE(PushToRoom(open, "doc", localservice::kDemoAssistantUid,
                         localservice::kDemoAssistantName, localservice::kDemoAssistantRole));
  ASSERT_TRUE(client_->Until(
      [&] {
        return Logged(std::string("OnShowThumbnail docId = ") + localservice::kDemoDocId) > 0 &&
               Logged(std::string("OnShowDocContent docId = ") + localservice::kDemoDocId) > 0;
      },
      kWaitMs))
      << run_->Output();
  TypeInto(input, L"F6");
  Shot("desktop_chat_after_document.png");

  // Another program's window (a terminal beside the frame) clicked takes the
  // keyboard: no field of the program keeps it, so the chat input draws no
  // second caret, and the keys go to the other program; the chat input
  // clicked again has them back.
  XSetWindowAttributes a{};
  a.background_pixel = 0x208040;
  a.event_mask = KeyPressMask;
  Window other = XCreateWindow(x_, DefaultRootWindow(x_), 10, 10, 240, 160, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
  XSizeHints place{};
  place.flags = USPosition | USSize;
  place.x = place.y = 10;
  place.width = 240;
  place.height = 160;
  XSetWMNormalHints(x_, other, &place);
  XStoreName(x_, other, "terminal");
  XMapWindow(x_, other);
  XSync(x_, False);
  ASSERT_TRUE(client_->Until(
      [&] {
        XWindowAttributes at;
        return XGetWindowAttributes(x_, other, &at) && at.map_state == IsViewable;
      },
      kWaitMs));
  XWindowAttributes shown{};
  Window child = 0;
  int ox = 0, oy = 0;
  XGetWindowAttributes(x_, other, &shown);
  XTranslateCoordinates(x_, other, DefaultRootWindow(x_), 0, 0, &ox, &oy, &child);
  ClickAt(ox + shown.width / 2, oy + shown.height / 2);
  auto anyFocused = [&] {
    for (const auto& w : client_->Windows())
      if (w["focused"].asBool()) return true;
    return false;
  };
  EXPECT_TRUE(client_->Until([&] { return !anyFocused(); }, kWaitMs))
      << "a field of the program kept the keyboard";
  mark = client_->Mark();
  Tap(XK_z);
  XEvent typed;
  EXPECT_TRUE(client_->Until([&] { return XCheckTypedWindowEvent(x_, other, KeyPress, &typed); },
                             kWaitMs));
  EXPECT_EQ(winbase::WideToUtf8(CharsSince(mark)), "");
  Shot("desktop_chat_keys_elsewhere.png");
  ClickOn(chat, 60, cr.bottom - cr.top - 100);
  EXPECT_TRUE(client_->Until(anyFocused, kWaitMs));
  TypeInto(input, L"G7");
  XDestroyWindow(x_, other);
  XSync(x_, False);
}

INSTANTIATE_TEST_SUITE_P(Compositing, ChatFocusOnADesktop, ::testing::Values(false, true),
                         CompositingName);

}  // namespace
}  // namespace x11test
