// The program on a desktop as a teacher has it: Xvfb with a reparenting
// window manager (openbox), once without and once with a compositing
// manager, driven only by X input (XTest) at the places X shows the windows.
// The automation endpoint is read (which windows there are, where a control
// lies in its window, what the program logged), never used to click or type.
// Each kind of top-level is opened and answered by a click on its button
// (the answer sheet while a broadcast runs); Alt+F4 closes a box and leaves
// no Alt held, so Right turns the open document's page; Unicode text typed
// through a remapped key (as xdotool types) arrives whole; the wheel turns the
// list under the pointer while the keys stay in the chat input.

#include "program_desktop.h"

namespace x11test {
namespace {

TEST_P(ProgramOnADesktop, EveryTopLevelAnsweredByClicksWhereXShowsIt) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  Json::UInt64 main = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&main));

  // The room's document, from its row in the list: the screen shows its
  // first page (the blue band across its top).
  Json::Value list = client_->FindControl(kDocList, main);
  Json::Value pageView = client_->FindControl(kPageView, main);
  ASSERT_TRUE(list.isObject() && pageView.isObject());
  // The whiteboard first (white between its grid lines): the list has its
  // rows then.
  RECT pr = RectOf(pageView);
  ASSERT_TRUE(
      Shows(pageView, (pr.right - pr.left) / 2 + 20, (pr.bottom - pr.top) / 2 + 20, 0xFFFFFF));
  ClickOn(list, 60, 118 + 50);
  EXPECT_TRUE(PageBandShows(pageView, 0x2E62AA)) << "page 1 not shown";
  Shot("desktop_main_frame.png");

  // The window manager sizes the frame, as a hand dragging its border does
  // (another client's request, as xdotool's windowsize makes one): it is
  // told the frame's least size and gives no less; each size it gives is
  // taken, also the frame's first one and one it gave before, and the page
  // is fitted to its view anew.
  Json::Value frame;
  for (const auto& w : client_->Windows())
    if (w["hwnd"].asUInt64() == main) frame = w;
  ASSERT_TRUE(frame.isObject());
  ASSERT_NO_FATAL_FAILURE(SizeFrameFromOutside(frame));

  // The "更多" drop-down, then its "广播": the box that says the broadcast
  // has not started, answered with its 确定.
  auto openNotLiveBox = [&] {
    Json::Value more = client_->FindControl(kMoreTab, main);
    EXPECT_TRUE(more.isObject());
    if (!more.isObject()) return Json::Value();
    // As a hand does it: the pointer rests on the tab (its tip shows), then
    // clicks.
    RECT mr = RectOf(more);
    MoveTo(more, (mr.right - mr.left) / 2, (mr.bottom - mr.top) / 2);
    test::PumpUntil([] { return false; }, 1500);
    ClickMiddle(more);
    Json::Value popup = WaitFor([&](const Json::Value& w) {
      return w["class"] == "#32770" && w["title"] == "" && RectOf(w).right - RectOf(w).left == 75;
    });
    EXPECT_TRUE(popup.isObject());
    if (!popup.isObject()) return Json::Value();
    ExpectWhereXShowsIt(popup);
    Json::Value broadcast;
    for (const auto& w : client_->Windows())
      if (w["parent"] == popup["hwnd"] && w["class"] == "BUTTON" && w["visible"].asBool() &&
          !broadcast.isObject())
        broadcast = w;
    EXPECT_TRUE(broadcast.isObject());
    if (!broadcast.isObject()) return Json::Value();
    EXPECT_TRUE(client_->WaitLogged(broadcast, "WM_PAINT", 0, kWaitMs));
    ClickMiddle(broadcast);
    return BoxButton(kNotLive, "确定");
  };
  Json::Value ok = openNotLiveBox();
  ASSERT_TRUE(ok.isObject());
  ExpectWhereXShowsIt(ok);
  Shot("desktop_box_after_drop_down.png");
  ClickMiddle(ok);
  ASSERT_TRUE(Gone(ok));

  // The answer tab's box (the sheet itself needs a broadcast running).
  Json::Value answer = client_->FindControl(kAnswerTab, main);
  ASSERT_TRUE(answer.isObject());
  ClickMiddle(answer);
  ok = BoxButton(kNotLive, "确定");
  ASSERT_TRUE(ok.isObject());
  ExpectWhereXShowsIt(ok);
  ClickMiddle(ok);
  ASSERT_TRUE(Gone(ok));

  // The picture source's file dialog, answered with 取消, then the picture
  // dialog's own close.
  Json::Value source = client_->FindControl(kSourceButton, main);
  ASSERT_TRUE(source.isObject());
  ClickOn(source, 20, 10);
  Json::Value menu = WaitFor([](const Json::Value& w) { return w["class"] == "#32768"; });
  ASSERT_TRUE(menu.isObject());
  ASSERT_TRUE(client_->WaitLogged(menu, "WM_PAINT", 0, kWaitMs));
  ClickOn(menu, 30, 1 + 28 + 14);  // the second entry, 图片
  Json::Value select =
      WaitFor([](const Json::Value& w) { return w["id"].asInt() == kPictureSelect; });
  ASSERT_TRUE(select.isObject());
  ASSERT_TRUE(client_->WaitLogged(select, "WM_PAINT", 0, kWaitMs));
  Json::Value pictureDialog = TopOf(select);
  ExpectWhereXShowsIt(pictureDialog);
  ClickOn(select, 20, 10);
  Json::Value files = WaitFor([](const Json::Value& w) { return w["title"] == "打开文件"; });
  ASSERT_TRUE(files.isObject());
  Json::Value cancel = WaitFor([&](const Json::Value& w) {
    return w["title"] == "取消" && TopOf(w)["hwnd"] == files["hwnd"];
  });
  ASSERT_TRUE(cancel.isObject());
  ASSERT_TRUE(client_->WaitLogged(cancel, "WM_PAINT", 0, kWaitMs));
  ExpectWhereXShowsIt(files);
  Shot("desktop_file_dialog.png");
  ClickMiddle(cancel);
  ASSERT_TRUE(Gone(files));
  CloseByCaption(pictureDialog);
  ASSERT_TRUE(Gone(pictureDialog));

  // The settings dialog of the title bar, closed with its caption's close.
  Json::Value settings = client_->FindControl(kTitleSettings, main);
  ASSERT_TRUE(settings.isObject());
  ClickOn(settings, 10, 10);
  Json::Value settingsDialog = WaitFor([&](const Json::Value& w) {
    return w["owner"].asUInt64() != 0 && w["class"] == "#32770" &&
           w["hwnd"].asUInt64() != loginDialog_ && RectOf(w).right - RectOf(w).left > 300;
  });
  ASSERT_TRUE(settingsDialog.isObject());
  ExpectWhereXShowsIt(settingsDialog);
  Shot("desktop_settings.png");
  CloseByCaption(settingsDialog);
  ASSERT_TRUE(Gone(settingsDialog));

  // Alt+F4 on the box: the window manager closes it, and the next key is a
  // plain one: Right arrives as WM_KEYDOWN, with no Alt held, and turns the
  // document to its second page (the green band). A quick hand lets go of
  // Alt before F4, while the window manager holds the keyboard.
  ok = openNotLiveBox();
  ASSERT_TRUE(ok.isObject());
  ExpectWhereXShowsIt(ok);
  Key(XK_Alt_L, true);
  Key(XK_F4, true);
  Key(XK_Alt_L, false);
  Key(XK_F4, false);
  ASSERT_TRUE(Gone(ok));
  Json::UInt64 mark = client_->Mark();
  Tap(XK_Right);
  Json::Value right = client_->WaitEntry(
      mark,
      [](const Json::Value& e) {
        return (e["name"] == "WM_KEYDOWN" || e["name"] == "WM_SYSKEYDOWN") &&
               e["wParam"].asUInt64() == VK_RIGHT;
      },
      kWaitMs);
  ASSERT_TRUE(right.isObject());
  EXPECT_EQ(right["name"].asString(), "WM_KEYDOWN");
  EXPECT_TRUE(PageBandShows(pageView, 0x28965A))
      << "page 2 not shown; the key went to " << right["hwnd"].asUInt64() << " ("
      << client_->Find([&](const Json::Value& w) { return w["hwnd"] == right["hwnd"]; })
             .toStyledString()
      << ")";
  Shot("desktop_page_two.png");

  // Unicode text typed into the chat input arrives as typed (the characters
  // the input gets, one WM_CHAR each).
  Json::Value chat = client_->FindControl(kChatView, main);
  ASSERT_TRUE(chat.isObject());
  RECT cr = RectOf(chat);
  ClickOn(chat, 60, cr.bottom - cr.top - 100);
  const std::wstring line = L"第二行 line two 你好";
  mark = client_->Mark();
  // The program looks each key up at once on a connection of its own, but
  // on a machine loaded far beyond its cores even that may not run within
  // the 6 ms the tool holds its spare key's mapping (a terminal would lose
  // the character too): each key goes up once the program has it.
  TypeAsXdotool(line, [&](size_t typed) {
    client_->Until([&] { return CharsSince(mark).size() >= typed; }, kWaitMs);
  });
  std::wstring got;
  client_->Until(
      [&] {
        got = CharsSince(mark);
        return got.size() >= line.size();
      },
      kWaitMs);
  EXPECT_EQ(winbase::WideToUtf8(got), winbase::WideToUtf8(line));
  const Json::UInt64 input = CharsWindowSince(mark);
  ASSERT_NE(input, 0u);

  // The wheel turns what lies under the pointer while the keyboard stays in
  // the chat input: the message list above it, the document list, the page
  // thumbnails, and (its tab opened) the participant list.
  Json::Value inputWindow =
      client_->Find([&](const Json::Value& o) { return o["hwnd"].asUInt64() == input; });
  Json::Value messages;  // the chat view's other window-less pane: the one above the input
  for (const auto& w : client_->Windows())
    if (w["visible"].asBool() && w["class"] == inputWindow["class"] &&
        w["hwnd"].asUInt64() != input && Within(w["hwnd"].asUInt64(), chat["hwnd"].asUInt64()) &&
        (!messages.isObject() || RectOf(w).top < RectOf(messages).top))
      messages = w;
  ASSERT_TRUE(messages.isObject());
  ASSERT_LT(RectOf(messages).top, RectOf(inputWindow).top);
  Json::Value thumbs = client_->FindControl(kThumbList, main);
  ASSERT_TRUE(thumbs.isObject());
  for (const Json::Value& w : {messages, list, thumbs}) {
    RECT r = RectOf(w);
    ASSERT_NO_FATAL_FAILURE(WheelOver(w, (r.right - r.left) / 2, (r.bottom - r.top) / 2, 4));
    ASSERT_NO_FATAL_FAILURE(WheelOver(w, (r.right - r.left) / 2, (r.bottom - r.top) / 2, 5));
  }
  // The input still takes the keys.
  mark = client_->Mark();
  TypeAsXdotool(L"!");
  ASSERT_TRUE(client_->Until([&] { return CharsSince(mark) == L"!"; }, kWaitMs));
  EXPECT_EQ(CharsWindowSince(mark), input);
  Shot("desktop_chat_wheel.png");

  // Enter sends the line, which before a broadcast the program refuses in a
  // box.
  Tap(XK_Return);
  ok = BoxButton(kNotLive, "确定");
  ASSERT_TRUE(ok.isObject());
  ExpectWhereXShowsIt(ok);
  Shot("desktop_chat_line.png");
  ClickMiddle(ok);
  ASSERT_TRUE(Gone(ok));

  Json::Value users = client_->FindControl(kUsersTab, main);
  ASSERT_TRUE(users.isObject());
  ClickMiddle(users);
  Json::Value actors = WaitFor([&](const Json::Value& w) { return w["id"].asInt() == kActorList; });
  ASSERT_TRUE(actors.isObject());
  ASSERT_TRUE(client_->WaitLogged(actors, "WM_PAINT", 0, kWaitMs));
  RECT ar = RectOf(actors);
  ASSERT_NO_FATAL_FAILURE(WheelOver(actors, (ar.right - ar.left) / 2, 40, 5));
  ASSERT_NO_FATAL_FAILURE(WheelOver(actors, (ar.right - ar.left) / 2, 40, 4));
  Json::Value chatTab = client_->FindControl(kChatTab, main);
  ASSERT_TRUE(chatTab.isObject());
  ClickMiddle(chatTab);
  ASSERT_TRUE(WaitFor([&](const Json::Value& w) { return w["hwnd"] == chat["hwnd"]; }).isObject());

  ASSERT_NO_FATAL_FAILURE(GoLive(main));
  Json::Value start = client_->FindControl(kStartStopButton, main);

  // The answer sheet from the answer tab, published with its button; its
  // statistics dialog stopped and closed with its own.
  answer = client_->FindControl(kAnswerTab, main);
  ASSERT_TRUE(answer.isObject());
  ClickMiddle(answer);
  Json::Value kind =
      WaitFor([](const Json::Value& w) { return w["id"].asInt() == kSheetKindTrueFalse; });
  ASSERT_TRUE(kind.isObject());
  Json::Value publish = WaitFor([&](const Json::Value& w) {
    return w["id"].asInt() == kSheetPublish && w["parent"] == kind["parent"];
  });
  ASSERT_TRUE(publish.isObject());
  ASSERT_TRUE(client_->WaitLogged(publish, "WM_PAINT", 0, kWaitMs));
  ExpectWhereXShowsIt(publish);
  Shot("desktop_answer_sheet.png");
  ClickOn(publish, 40, 12);
  Json::Value count = WaitFor([](const Json::Value& w) {
    return w["id"].asInt() == kStatisticsTrueCount && w["title"] == "1人 (100.0%)";
  });
  ASSERT_TRUE(count.isObject());
  for (int id : {kStatisticsStop, kStatisticsClose}) {
    Json::Value button = WaitFor([&](const Json::Value& w) {
      return w["id"].asInt() == id && w["parent"] == count["parent"];
    });
    ASSERT_TRUE(button.isObject()) << id;
    ASSERT_TRUE(client_->WaitLogged(button, "WM_PAINT", 0, kWaitMs));
    ExpectWhereXShowsIt(button);
    if (id == kStatisticsStop) Shot("desktop_answer_statistics.png");
    ClickOn(button, 40, 12);
  }
  ASSERT_TRUE(client_->Until(
      [&] {
        return !client_->Find([&](const Json::Value& w) { return w["hwnd"] == count["parent"]; })
                    .isObject();
      },
      kWaitMs));

  // The stop question, answered with its 确定.
  ClickOn(start, 20, 10);
  ok = BoxButton("您确定结束直播，是否允许回看？", "确定");
  ASSERT_TRUE(ok.isObject());
  ExpectWhereXShowsIt(ok);
  ClickMiddle(ok);
  ASSERT_TRUE(Gone(ok));

  // The close question, answered with its 确定: the run ends well.
  Json::Value close = client_->FindControl(kCloseButton, main);
  ASSERT_TRUE(close.isObject());
  ClickOn(close, 15, 15);
  Json::Value yes = BoxButton("您确定退出直播间？", "确定");
  ASSERT_TRUE(yes.isObject());
  ExpectWhereXShowsIt(yes);
  ClickMiddle(yes);
  EXPECT_EQ(run_->Wait(kWaitMs), 0) << run_->Output();
}

INSTANTIATE_TEST_SUITE_P(Compositing, ProgramOnADesktop, ::testing::Values(false, true),
                         CompositingName);

}  // namespace
}  // namespace x11test
