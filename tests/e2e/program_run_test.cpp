// The program as a user meets it: Talvenor started as its own process,
// headless, with a fresh home, against the stand-in service and a loopback
// broker, and driven only through its automation endpoint, as a person at
// the screen would drive it.
#include "program_run.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "demo_routes.h"
#include "fake_service.h"
#include "pulse_server.h"
#include "recording_checks.h"
#include "rtmp_server.h"
#include "talvenor_run.h"

namespace {

using namespace e2e;

// The main road of a session: the QR page, the account page, the demo
// account typed in, Enter, the main frame with the room's name, a screen
// share started from the source menu and stopped, the close button of the
// title strip, the question, OK, and the program ends well.
TEST_F(ProgramRun, AccountLoginOpensTheRoomAndClosingEndsTheRun) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame, {"e2e_1_qr_page.png", "e2e_2_account_page.png",
                                         "e2e_3_account_typed.png", "e2e_4_main_frame.png"}));
  ASSERT_NO_FATAL_FAILURE(ShareScreenAndStop(frame, "e2e_4b_screen_share.png"));
  CloseAndEnd(frame, "e2e_5_close_question.png");
}

// The same login driven as fast as a client can send: each field clicked and
// typed into at once; the keys land in the clicked fields, and the
// password's stay out of the message log.
TEST_F(ProgramRun, AccountLoginTypedStraightAfterEachClick) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame, {"", "", "", ""}, true));
  CloseAndEnd(frame);
}

// A broadcast from the main frame as the presenter makes it: the video
// view's start button, the live-room dialog's start, seconds of picture and
// the microphone's tone at a real receiver, the stop with its question; then
// the program ends. The recording is looked at with ffprobe.
TEST_F(ProgramRun, BroadcastFromTheMainFrameReachesAReceiver) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  ASSERT_NO_FATAL_FAILURE(StartAllWithReceiver());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));

  // Start: the live-room dialog with the room's texts, then its own start,
  // the microphone's tone with it.
  const std::string room = localservice::DemoAccount().roomId;
  constexpr long long kBroadcastMs = 4000;
  ASSERT_NO_FATAL_FAILURE(StartBroadcast(frame, kBroadcastMs, "e2e_6_create_room.png", 60));
  Shot("e2e_7_broadcasting.png", false);

  // While broadcasting: the status bar's clock runs, and the settings
  // dialog opens from the title bar's button and closes with Escape.
  {
    constexpr int kStatusClock = 81002, kTitleSettings = 31001, kSettingRate = 160018;
    auto clockText = [&] {
      Json::Value clock = client_.FindControl(kStatusClock, frame);
      return clock.isObject() ? clock["title"].asString() : std::string();
    };
    std::string first;
    ASSERT_TRUE(client_.Until(
        [&] {
          return (first = clockText()).find("正在直播 00 : ") == 0 &&
                 first != "正在直播 00 : 00 : 00";
        },
        kWaitMs))
        << clockText();
    ASSERT_TRUE(client_.Until([&] { return clockText() != first; }, kWaitMs)) << first;

    Json::Value settings = client_.FindControl(kTitleSettings, frame);
    ASSERT_TRUE(settings.isObject());
    ASSERT_TRUE(client_.Click(settings, 10, 10));
    Json::Value rate =
        WaitFor([](const Json::Value& w) { return w["id"].asInt() == kSettingRate; });
    ASSERT_TRUE(rate.isObject());
    ASSERT_TRUE(client_.WaitLogged(rate, "WM_PAINT", 0, kWaitMs));
    Shot("e2e_7b_settings_dialog.png", false);
    ASSERT_TRUE(client_.Click(rate, 10, 8));
    ASSERT_TRUE(client_.Key("escape"));
    ASSERT_TRUE(client_.Until(
        [&] {
          return !client_
                      .Find([](const Json::Value& w) {
                        return w["id"].asInt() == kSettingRate && w["visible"].asBool();
                      })
                      .isObject();
        },
        kWaitMs));
  }

  // A chat line typed into the chat view's input box and sent with Enter:
  // the stand-in service answers the chat request, and the line shows in the
  // message view under the room's history (our face down its left edge where
  // the bare pane was).
  {
    constexpr int kChatView = 110001;
    Json::Value chat = client_.FindControl(kChatView, frame);
    ASSERT_TRUE(chat.isObject());
    const Json::Value& cr = chat["rect"];
    const int left = cr[0].asInt(), top = cr[1].asInt(), bottom = cr[3].asInt();
    const std::string shot = OutputFolder() + "/e2e_7c_chat_line.png";
    // The left edge of the message view, a square every 24 pixels.
    auto topLeft = [&] {
      std::vector<unsigned> edge;
      std::vector<uint8_t> png = client_.Snapshot();
      if (png.empty() || !testsupport::WriteFile(shot, png)) return edge;
      for (int y = top + 12; y < bottom - 160; y += 24)
        edge.push_back(testsupport::AverageColour(shot, 0, left + 5, y, 24));
      return edge;
    };
    // The room's history first, so only the sent line can change the edge.
    ASSERT_TRUE(client_.Until(
        [&] { return run_->LogText().find("LoadHisMessageFirst") != std::string::npos; }, kWaitMs,
        100));
    // ... and painted: two looks in a row the same.
    std::vector<unsigned> before = topLeft();
    for (int i = 0; i < 50; ++i) {
      std::vector<unsigned> again = topLeft();
      if (again == before) break;
      before = again;
    }
    ASSERT_TRUE(client_.Click(chat, 60, bottom - top - 100));
    ASSERT_TRUE(client_.Type("hello room"));
    ASSERT_TRUE(client_.Key("return"));
    ASSERT_TRUE(client_.Until(
        [&] {
          const std::string log = run_->LogText();
          return log.find("/lb/message/send, httpCode = 200, code = 0") != std::string::npos;
        },
        kWaitMs))
        << run_->LogText();
    EXPECT_TRUE(client_.Until([&] { return topLeft() != before; }, kWaitMs, 200));
  }

  // While broadcasting: an answer sheet published from the navigation bar's
  // answer tab (as it opens: true or false, "true" correct) reaches the
  // service, whose statistics for it (the room's one viewer chose the first
  // option, true) come back into the statistics dialog's true row; stopped
  // and closed, the frame takes input again.
  {
    constexpr int kAnswerTab = 91003, kSheetKindTrueFalse = 140015, kSheetPublish = 1040,
                  kStatisticsTrueCount = 150034, kStatisticsStop = 1040, kStatisticsClose = 1004;
    Json::Value tab = client_.FindControl(kAnswerTab, frame);
    ASSERT_TRUE(tab.isObject());
    ASSERT_TRUE(client_.Click(tab, 30, 30));
    Json::Value kind =
        WaitFor([](const Json::Value& w) { return w["id"].asInt() == kSheetKindTrueFalse; });
    ASSERT_TRUE(kind.isObject());
    Json::Value publish = WaitFor([&](const Json::Value& w) {
      return w["id"].asInt() == kSheetPublish && w["parent"] == kind["parent"];
    });
    ASSERT_TRUE(publish.isObject());
    ASSERT_TRUE(client_.WaitLogged(publish, "WM_PAINT", 0, kWaitMs));
    Shot("e2e_7d_answer_sheet.png", false);
    ASSERT_TRUE(client_.Click(publish, 40, 12));
    Json::Value count = WaitFor([](const Json::Value& w) {
      return w["id"].asInt() == kStatisticsTrueCount && w["title"] == "1人 (100.0%)";
    });
    ASSERT_TRUE(count.isObject());
    Shot("e2e_7e_answer_statistics.png", false);
    Json::Value stop = WaitFor([&](const Json::Value& w) {
      return w["id"].asInt() == kStatisticsStop && w["parent"] == count["parent"];
    });
    ASSERT_TRUE(stop.isObject());
    ASSERT_TRUE(client_.Click(stop, 40, 12));
    Json::Value close = WaitFor([&](const Json::Value& w) {
      return w["id"].asInt() == kStatisticsClose && w["parent"] == count["parent"];
    });
    ASSERT_TRUE(close.isObject());
    ASSERT_TRUE(client_.Click(close, 40, 12));
    ASSERT_TRUE(client_.Until(
        [&] {
          return !client_.Find([&](const Json::Value& w) { return w["hwnd"] == count["parent"]; })
                      .isObject();
        },
        kWaitMs));
  }

  // Stop, answered OK: the frame goes back to a fresh room's defaults.
  ASSERT_NO_FATAL_FAILURE(StopBroadcast(frame, "e2e_8_stop_question.png"));
  rtmp_->Stop();

  std::string recording = rtmp_->RecordingPath(room);
  testsupport::Probe probe = testsupport::ProbeFile(recording);
  std::printf("ffprobe of the recording:\n%s", probe.text.c_str());
  EXPECT_EQ(probe.Stream("video").Value("STREAM", "codec_name"), "h264") << probe.text;
  EXPECT_EQ(probe.Stream("audio").Value("STREAM", "codec_name"), "aac") << probe.text;
  EXPECT_GE(std::atof(probe.Value("FORMAT", "duration").c_str()), 3.5) << probe.text;
  EXPECT_GT(testsupport::MaxVolume(recording), -30.0);
  // What a viewer saw, for looking at.
  testsupport::Run("ffmpeg -v error -y -ss 2 -i '" + recording + "' -frames:v 1 '" +
                   OutputFolder() + "/e2e_broadcast_frame.png'");

  CloseAndEnd(frame);
}

// A picture as the broadcast's source, chosen as the presenter would: the
// source button's menu, its picture entry, the select button, the file
// dialog with the picture's path typed in, OK; the live video pane then shows
// the picture.
TEST_F(ProgramRun, PictureChosenFromTheSourceMenuShowsInTheVideoPane) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  const std::string picture = run_->documents() + "/board.png";
  std::filesystem::create_directories(run_->documents());
  testsupport::Run("ffmpeg -v error -y -f lavfi -i color=c=0x20C040:size=320x180 -frames:v 1 '" +
                   picture + "' </dev/null");
  ASSERT_TRUE(std::filesystem::exists(picture));
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));

  Json::Value source = client_.FindControl(kSourceButton, frame);
  ASSERT_TRUE(source.isObject());
  ASSERT_TRUE(client_.Click(source, 20, 10));
  Json::Value menu = WaitFor([](const Json::Value& w) { return w["class"] == "#32768"; });
  ASSERT_TRUE(menu.isObject());
  ASSERT_TRUE(client_.Click(menu, 30, 1 + 28 + 14));  // the second entry, 图片
  Json::Value select =
      WaitFor([](const Json::Value& w) { return w["id"].asInt() == kPictureSelect; });
  ASSERT_TRUE(select.isObject());
  const Json::Value pictureDialog = Json::Value(select["parent"]);
  ASSERT_TRUE(client_.WaitLogged(select, "WM_PAINT", 0, kWaitMs));
  ASSERT_TRUE(client_.Click(select, 20, 10));
  Json::Value files;
  ASSERT_NO_FATAL_FAILURE(ChooseInFileDialog(picture, &files));
  ASSERT_TRUE(client_.Until(
      [&] {
        return !client_.Find([&](const Json::Value& w) { return w["hwnd"] == files["hwnd"]; })
                    .isObject();
      },
      kWaitMs));
  Json::Value ok = WaitFor([&](const Json::Value& w) {
    return w["id"].asInt() == kSourceOk && w["parent"] == pictureDialog;
  });
  ASSERT_TRUE(ok.isObject());
  Shot("e2e_9_picture_dialog.png");
  ASSERT_TRUE(client_.Click(ok, 30, 15));

  // The pane's surface shows the picture's green.
  Json::Value surface = client_.FindControl(kVideoSurface, frame);
  ASSERT_TRUE(surface.isObject());
  const Json::Value& r = surface["rect"];
  const int cx = (r[0].asInt() + r[2].asInt()) / 2, cy = (r[1].asInt() + r[3].asInt()) / 2;
  const std::string shot = OutputFolder() + "/e2e_10_picture_live.png";
  ASSERT_TRUE(client_.Until(
      [&] {
        std::vector<uint8_t> png = client_.Snapshot();
        if (png.empty() || !testsupport::WriteFile(shot, png)) return false;
        const unsigned c = testsupport::AverageColour(shot, 0, cx - 4, cy - 4, 8);
        return c != 0xFFFFFFFF && std::abs(int(c >> 16) - 0x20) < 16 &&
               std::abs(int((c >> 8) & 0xFF) - 0xC0) < 16 && std::abs(int(c & 0xFF) - 0x40) < 16;
      },
      kWaitMs, 200));
  CloseAndEnd(frame);
}

// The room's document, opened as the presenter would: the list in the left
// column shows the whiteboard (loaded and shown first) and the demo document;
// a click on the document's row downloads its three pages and the page view
// shows page 1 (its blue title band); a pen stroke on it reaches the service,
// and the toolbar turns to page 2.
TEST_F(ProgramRun, TheDemoDocumentOpensFromTheListShowsItsPagesAndTakesAMark) {
  constexpr int kDocList = 20004, kPageView = 10007;
  ASSERT_NO_FATAL_FAILURE(StartAll());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  Json::Value list = client_.FindControl(kDocList, frame);
  Json::Value page = client_.FindControl(kPageView, frame);
  ASSERT_TRUE(list.isObject() && page.isObject());
  // The average colour at (x, y) of the screen, 0xFFFFFFFF without a picture.
  auto colourAt = [&](int x, int y) { return ColourAt("e2e_11_document_page.png", x, y); };
  auto near = NearColour;
  // Where the 800 x 600 pages lie in the view, fitted.
  const DemoPagePlace place = PlaceDemoPage(page);
  const int vt = place.top, vh = place.height;
  const int cx = place.middle, bandY = vt + place.pageTop + 12;
  // The whiteboard first (white between its grid lines).
  ASSERT_TRUE(client_.Until(
      [&] { return near(colourAt(cx + 20, vt + vh / 2 + 20), 255, 255, 255); }, kWaitMs, 200));
  ASSERT_TRUE(client_.Click(list, 60, 118 + 50));
  ASSERT_TRUE(client_.Until([&] { return near(colourAt(cx, bandY), 46, 98, 170); }, kWaitMs, 200));

  // A pen mark on the shown page: the pen of the mark toolbar, then at once a
  // drag across the white above the page's first line of text. The stand-in
  // takes the stroke as the document's page 1 in the pen's red, and the page
  // shows it.
  {
    constexpr int kPenButton = 50001, kCanvas = 0xFFFF;
    Json::Value pen = client_.FindControl(kPenButton, frame);
    ASSERT_TRUE(pen.isObject());
    ASSERT_TRUE(client_.WaitLogged(pen, "WM_PAINT", 0, kWaitMs));
    Json::Value canvas = WaitFor([&](const Json::Value& w) {
      return w["id"].asInt() == kCanvas && w["parent"] == page["hwnd"];
    });
    ASSERT_TRUE(canvas.isObject());
    const Json::Value& c = canvas["rect"];
    const int cl = c[0].asInt(), ct = c[1].asInt(), cw = c[2].asInt() - cl, ch = c[3].asInt() - ct;
    const int strokeY = ch * 140 / 600;
    Json::Value drag(Json::objectValue);
    drag["hwnd"] = canvas["hwnd"];
    for (int i = 0; i <= 8; ++i) {
      Json::Value p(Json::arrayValue);
      p.append(cw * (30 + 5 * i) / 100);
      p.append(strokeY);
      drag["points"].append(p);
    }
    ASSERT_TRUE(client_.Click(pen, 12, 12));
    ASSERT_TRUE(client_.Cmd("drag", drag).ok);
    EXPECT_TRUE(client_.Until(
        [&] {
          return run_->LogText().find("stroke 1 taken: demo-doc page 1, path in #fb3838") !=
                 std::string::npos;
        },
        kWaitMs, 100))
        << run_->LogText();
    EXPECT_TRUE(client_.Until(
        [&] { return near(colourAt(cl + cw / 2, ct + strokeY), 251, 56, 56); }, kWaitMs, 200));
    Shot("e2e_11b_pen_mark.png");
  }
  // The toolbar's next-page button turns to page 2: its green title band.
  {
    constexpr int kNextButton = 50009;
    Json::Value next = client_.FindControl(kNextButton, frame);
    ASSERT_TRUE(next.isObject());
    ASSERT_TRUE(client_.Click(next, 12, 12));
    EXPECT_TRUE(
        client_.Until([&] { return near(colourAt(cx, bandY), 40, 150, 90); }, kWaitMs, 200));
    Shot("e2e_11c_page_two.png");
  }
  CloseAndEnd(frame);
}

// The users tab of the navigation bar shows the stand-in's participants (the
// count of the room and the list's rows); a viewer's mute cell asks, OK, and
// the mute reaches the service, whose answer comes back to the program.
TEST_F(ProgramRun, UsersTabShowsTheParticipantsAndAMuteReachesTheService) {
  constexpr int kUsersTab = 91002, kActorList = 100001, kActorCount = 100003;
  ASSERT_NO_FATAL_FAILURE(StartAll());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  Json::Value tab = client_.FindControl(kUsersTab, frame);
  ASSERT_TRUE(tab.isObject());
  ASSERT_TRUE(client_.Click(tab, 30, 30));
  // Six in the room (one of them virtual, not listed).
  ASSERT_TRUE(client_.WaitForControl(kActorCount, frame, "在线人数: 6人", kWaitMs).isObject());
  Json::Value list = WaitFor([](const Json::Value& w) { return w["id"].asInt() == kActorList; });
  ASSERT_TRUE(list.isObject());
  ASSERT_TRUE(client_.WaitLogged(list, "WM_PAINT", 0, kWaitMs));
  Shot("e2e_12_participants.png");
  // Rows of 28 pixels: the presenter, the assistant, then 王小明, whose mute
  // cell is the second column (180 to 242).
  ASSERT_TRUE(client_.Click(list, 211, 2 * 28 + 14));
  Json::Value ok = WaitForBoxButton("您确定要将用户王小明禁言吗？", "确定");
  ASSERT_TRUE(ok.isObject());
  ASSERT_TRUE(client_.Click(ok, 20, 10));
  EXPECT_TRUE(client_.Until(
      [&] { return run_->LogText().find("ok:part/mute") != std::string::npos; }, kWaitMs, 100));
  CloseAndEnd(frame);
}

// A document uploaded as the presenter would: the left column's add button,
// the file dialog with a small PDF's path typed in, Enter; the stand-in
// takes the file, the popup counts the upload up to 100 % and then tells of
// the conversion, and the list holds one row more.
TEST_F(ProgramRun, APdfUploadedThroughTheFileDialogIsListed) {
  constexpr int kDocList = 20004, kAddButton = 20002, kPopupText = 1055;
  ASSERT_NO_FATAL_FAILURE(StartAll());
  const std::string pdf = run_->documents() + "/讲义.pdf";
  std::filesystem::create_directories(run_->documents());
  const std::string body =
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
      "2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
  ASSERT_TRUE(testsupport::WriteFile(pdf, std::vector<uint8_t>(body.begin(), body.end())));
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  Json::Value list = client_.FindControl(kDocList, frame);
  ASSERT_TRUE(list.isObject());
  // The list's rows are its own hidden statics: the whiteboard and the demo
  // document once the room's list has loaded.
  auto rows = [&] {
    int n = 0;
    for (const auto& w : client_.Windows()) {
      std::string cls = w["class"].asString();
      for (char& c : cls) c = char(std::toupper(static_cast<unsigned char>(c)));
      n += w["parent"] == list["hwnd"] && cls == "STATIC" ? 1 : 0;
    }
    return n;
  };
  ASSERT_TRUE(client_.Until([&] { return rows() == 2; }, kWaitMs));
  ASSERT_NO_FATAL_FAILURE(WaitForDocumentListIdle());

  Json::Value add = client_.FindControl(kAddButton, frame);
  ASSERT_TRUE(add.isObject());
  ASSERT_TRUE(client_.WaitLogged(add, "WM_PAINT", 0, kWaitMs));
  ASSERT_TRUE(client_.Click(add, 20, 7));
  ASSERT_NO_FATAL_FAILURE(ChooseInFileDialog(pdf));

  // The upload ends at 100 %, then the popup tells of the conversion.
  Json::Value popupText = WaitFor([](const Json::Value& w) {
    return w["id"].asInt() == kPopupText && w["title"] == "转换中...";
  });
  ASSERT_TRUE(popupText.isObject());
  EXPECT_NE(run_->LogText().find("OnUploadProgress percent = 100"), std::string::npos);
  EXPECT_EQ(rows(), 3);
  Shot("e2e_12_document_uploaded.png");
  CloseAndEnd(frame);
}

}  // namespace
