#pragma once
// What the document tests share: the program's test base (fresh desktop,
// temporary home, fake service), the call record kept, the service
// core's log readable, and marks made in one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "../shell/host_fixture.h"
#include "../ui/tip_fixture.h"
#include "FlatColorPane.h"
#include "MarkItem.h"
#include "Ostrel.h"
#include "QNDocViewMgr.h"
#include "QNShareDocMgr.h"
#include "Quibrel.h"
#include "RoomGate.h"
#include "TalvenorApp.h"
#include "temp_home.h"
#include "winbase/paths.h"

namespace docstest {

class DocsTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    COstrel::setDebugMode(true);
    // A member's refusals are logged once a second: each test's first are.
    roomgate::ForgetSenders();
  }
  void TearDown() override {
    SetRoomAssistantQuery(nullptr);
    CQNDocViewMgr::ReleaseInstance();
    CQNShareDocMgr::ReleaseInstance();
    COstrel::setDebugMode(false);
    HostTest::TearDown();
  }
  // The mark requests for page 1 of "d1" that the service received for one
  // operation (0 add, 1 delete, 2 clear), once every send made so far has
  // arrived: a marker sent last is awaited, then at least `expected` of them.
  size_t Sent(int iop, size_t expected = 0) {
    static const char* const kTypes[] = {"1", "3", "0"};
    const std::string marker = "marker" + std::to_string(++markers_);
    SendMarkDrawInfo(marker.c_str(), 1, nullptr, kMarkClearPage);
    auto count = [this](const std::string& docid, const char* sktype) {
      size_t n = 0;
      for (const auto& r : svc_.requestsTo(testsupport::LbPath("wb/stroke"))) {
        auto id = r.params.find("docid"), type = r.params.find("sktype");
        if (id != r.params.end() && id->second == docid && type != r.params.end() &&
            (!sktype || type->second == sktype))
          ++n;
      }
      return n;
    };
    EXPECT_TRUE(test::PumpUntil(
        [&] { return count(marker, nullptr) == 1 && count("d1", kTypes[iop]) >= expected; },
        20000));
    return count("d1", kTypes[iop]);
  }
  int markers_ = 0;
  // The picture file of a page of a document in room "u1_r1" (the chat
  // library's folder of the logged-in user), with forward slashes.
  static std::string PagePath(const char* docid, int page) {
    std::string path =
        GetChatPictureFilePath("u1_r1", docid, std::to_string(page).c_str()).ToUtf8();
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  }
  // A listed document with `pages` pages.
  static ShareDocInfo* ListDoc(const char* docid, int pages = 3) {
    auto* doc = new ShareDocInfo;
    ShareDocInfo::SetText(doc->docid, docid);
    doc->pageCount = pages;
    CQNShareDocMgr::GetInstance()->AddDoc(doc);
    return doc;
  }
};

// A documents test with the main frame of room "u1_r1" standing, made before
// the login: its own start-up asks for the room's documents, which without a
// session tells no list anything. Its tear-down ends the chat library the
// test began.
class RoomFrameTest : public DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    SetLoginText(app_.LoginParams.roomId, "u1_r1");
    main_ = std::make_unique<uitest::FrameHolder>(CRect(300, 0, 1300, 740));
    test::RunUntilIdle();
  }
  void TearDown() override {
    main_.reset();
    CQuibrel::UnInit();
    DocsTest::TearDown();
  }
  CTalvenorApp app_;
  std::unique_ptr<uitest::FrameHolder> main_;
};

// The program's log from here on: the start-live log is kept while it
// lives.
class LogSince {
 public:
  LogSince() { COstrel::setStartLiveMode(true); }
  ~LogSince() { COstrel::setStartLiveMode(false); }
  size_t Count(const std::string& what) const {
    const char* path = COstrel::getStartLiveLogFilePath();
    const std::string log = path && *path ? testsupport::ReadFile(winbase::NativePath(path)) : "";
    size_t n = 0;
    for (size_t at = 0; (at = log.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
  }
};

inline std::unique_ptr<MarkItem> Mark(int kind, std::initializer_list<MarkPoint> points,
                                      const char* id = "m1") {
  auto mark = std::make_unique<MarkItem>();
  mark->kind = kind;
  mark->points = points;
  mark->penWidth = 6;
  mark->color = Gdiplus::Color::MakeARGB(255, 251, 56, 56);
  mark->markId = id;
  return mark;
}

// A page picture: white, a coloured title bar and grey lines.
inline void WritePagePicture(const std::string& path, int w, int h, uint8_t tint) {
  std::vector<uint8_t> px(size_t(w) * h * 4, 255);
  auto fill = [&](int l, int t, int r, int b, uint8_t red, uint8_t green, uint8_t blue) {
    for (int y = t; y < b && y < h; ++y)
      for (int x = l; x < r && x < w; ++x) {
        uint8_t* p = &px[(size_t(y) * w + x) * 4];
        p[0] = red, p[1] = green, p[2] = blue, p[3] = 255;
      }
  };
  fill(0, 0, w, h / 8, 46, tint, 170);
  for (int row = h / 5; row < h - 30; row += 26)
    fill(40, row, w - 40 - (row % 3) * 70, row + 10, 196, 200, 206);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(test::Image(w, h, std::move(px)).SavePng(path));
}

}  // namespace docstest
