// Page pictures the room names, in the running program, through the
// stand-in: an 8192 x 8192 PNG shows reduced to the page view and costs no
// more memory for each page turned through; a JPEG of 2,080 scans is
// refused with a placeholder that says so; a page whose fetch fails says so,
// is fetched again after a while and at a click, and never shows another
// page's picture.
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <string>

#include "demo_routes.h"
#include "program_run.h"
#include "stand_in_control.h"

namespace {

using namespace e2e;

constexpr int kNextButton = 50009, kPrevButton = 50008, kCurrentPage = 50010;

class ProgramRunPagePictures : public ProgramRun {
 protected:
  // The program's resident memory in MiB.
  long RssMiB() {
    std::ifstream status("/proc/" + std::to_string(run_->pid()) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return -1;
  }
  // The stand-in serves page `page` of the demo document as such a picture.
  bool ServePage(int page, const std::string& kind, int side, uint32_t band, int scans = 0) {
    Json::Value order(Json::objectValue);
    order["path"] = "/demo/pages/" + std::to_string(page) + ".bmp";
    order["kind"] = kind;
    order["width"] = side;
    order["height"] = side;
    order["band"] = Json::UInt(band);
    if (scans) order["scans"] = scans;
    return testsupport::PictureAtStandIn(service_->port(), order);
  }
  bool Turn(int button, int page) {
    Json::Value b = client_.FindControl(button, frame_);
    return b.isObject() && client_.Click(b, 12, 12) &&
           client_.WaitForControl(kCurrentPage, frame_, std::to_string(page), kWaitMs).isObject();
  }
  unsigned Band() { return ColourAt("e2e_page_pictures_screen.png", doc_.X(400), doc_.top + 12); }
  unsigned Middle() {
    return ColourAt("e2e_page_pictures_screen.png", doc_.X(400), doc_.top + doc_.height / 2);
  }
  bool BandShows(int r, int g, int b) {
    return client_.Until([&] { return NearColour(Band(), r, g, b); }, kWaitMs, 200);
  }

  Json::UInt64 frame_ = 0;
  DemoDocument doc_;
};

// Pages 1 and 2 are 8192 x 8192 PNGs (216 KB-ish each), page 3 a JPEG of
// 2,080 scans: turning through them shows both PNGs (each decoded no larger
// than its view) and, on page 3, the placeholder that says it cannot be
// shown, never page 2's picture; the program's memory grows by far less
// than one such picture decoded whole (256 MiB) over two rounds.
TEST_F(ProgramRunPagePictures, HugePagesShowReducedAndAHostileJpegIsRefused) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  ASSERT_TRUE(ServePage(1, "png", 8192, 0x2E62AA));
  ASSERT_TRUE(ServePage(2, "png", 8192, 0x28965A));
  ASSERT_TRUE(ServePage(3, "progressive-jpeg", 2048, 0xC85A28, 2080));
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame_));
  ASSERT_NO_FATAL_FAILURE(OpenDemoDocument(frame_, &doc_));
  const long before = RssMiB();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(Turn(kNextButton, 2));
    EXPECT_TRUE(BandShows(40, 150, 90));
    ASSERT_TRUE(Turn(kNextButton, 3));
    EXPECT_TRUE(client_.Until(
        [&] { return run_->LogText().find("page picture refused") != std::string::npos; },
        kWaitMs, 200));
    // White where page 2's band was: the placeholder, not the last page.
    EXPECT_TRUE(BandShows(255, 255, 255));
    if (round == 0) Shot("e2e_page_picture_refused.png");
    ASSERT_TRUE(Turn(kPrevButton, 2));
    EXPECT_TRUE(BandShows(40, 150, 90));
    ASSERT_TRUE(Turn(kPrevButton, 1));
    EXPECT_TRUE(BandShows(46, 98, 170));
  }
  const long after = RssMiB();
  EXPECT_LT(after - before, 160) << before << " MiB before, " << after << " after";
  CloseAndEnd(frame_);
}

// Page 2's fetch fails twice (the document's first load of its pages, then
// the page's own when turned to): the page says it could not be loaded
// (never page 1's picture under its number), is fetched again on its own
// after a second, and then shows. Page 3's fails four times, the tries
// further apart each time; after the fourth it says so, and after a click
// it shows.
TEST_F(ProgramRunPagePictures, AFailedFetchSaysSoAndIsTriedAgainAndAtAClick) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  ASSERT_TRUE(testsupport::FailAtStandIn(service_->port(), "/demo/pages/2.bmp", 2));
  ASSERT_TRUE(testsupport::FailAtStandIn(service_->port(), "/demo/pages/3.bmp", 4));
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame_));
  ASSERT_NO_FATAL_FAILURE(OpenDemoDocument(frame_, &doc_));
  ASSERT_TRUE(Turn(kNextButton, 2));
  const std::string failed = "page picture not fetched: pagenum = 2";
  ASSERT_TRUE(client_.Until([&] { return run_->LogText().find(failed) != std::string::npos; },
                            kWaitMs, 100));
  EXPECT_FALSE(NearColour(Band(), 46, 98, 170)) << "page 1's picture under page 2's number";
  EXPECT_TRUE(BandShows(40, 150, 90));

  ASSERT_TRUE(Turn(kNextButton, 3));
  const std::string third = "pagenum = 3, docid = " + std::string(localservice::kDemoDocId) +
                            ", again in 4000 ms";
  ASSERT_TRUE(client_.Until([&] { return run_->LogText().find(third) != std::string::npos; },
                            kWaitMs, 100));
  EXPECT_TRUE(NearColour(Band(), 255, 255, 255));
  Shot("e2e_page_picture_fetch_failed.png");
  // Page 3's canvas: the one shown (those of pages shown before are hidden).
  Json::Value canvas = WaitFor([&](const Json::Value& w) {
    return w["id"].asInt() == 0xFFFF && w["parent"] == doc_.view["hwnd"];
  });
  ASSERT_TRUE(canvas.isObject());
  ASSERT_TRUE(client_.Click(canvas, doc_.width / 2, doc_.height / 2));
  EXPECT_TRUE(BandShows(200, 90, 40));
  CloseAndEnd(frame_);
}

}  // namespace
