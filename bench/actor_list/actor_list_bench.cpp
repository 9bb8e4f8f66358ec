// The participant list's refresh on the UI thread: a reply of 2,000 members
// (and two assistants) handed to the view, parsed, the list rebuilt, painted
// and the screen composed. Goal: under 16 ms.
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "PathFunctions.h"
#include "QNActorView.h"
#include "QNWndMgr.h"
#include "SkinManager.h"
#include "winui/layer.h"
#include "winui/test.h"

namespace {

using Clock = std::chrono::steady_clock;

// Builds the reply as one compact line of JSON. Every fiftieth member is marked virtual, so 2,000
// members hold 40 of them, and memnum counts the members without the two assistants.
std::string MembersReply(int members) {
  Json::Value root(Json::objectValue), list(Json::arrayValue), ass(Json::arrayValue);
  for (int i = 0; i < members; ++i) {
    Json::Value m(Json::objectValue);
    m["uid"] = "viewer-" + std::to_string(i);
    m["name"] = "学生" + std::to_string(i);
    m["isvirt"] = i % 50 == 0 ? "1" : "0";
    list.append(m);
  }
  for (int i = 0; i < 2; ++i) {
    Json::Value a(Json::objectValue);
    a["uid"] = "assistant-" + std::to_string(i);
    a["name"] = "助教" + std::to_string(i);
    ass.append(a);
  }
  root["memnum"] = members;
  root["members"] = list;
  root["ass"] = ass;
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  w["emitUTF8"] = true;
  return Json::writeString(w, root);
}

void BM_ActorListRefresh(benchmark::State& state) {
  test::Init();
  CreateSkinManager();
  GetSkinManager()->SetSkinFolder((GetExeDirectory() + L"skins/").c_str());
  GetSkinManager()->LoadSkinConfig();
  {
    // The view has a scope of its own, so it is gone before the window manager and the skins are
    // released below.
    CQNActorView view;
    view.CreatePane(nullptr, 1, CRect(100, 100, 400, 700), WS_POPUP | WS_VISIBLE);
    view.StopActorsListRefresh();
    const std::string reply = MembersReply(int(state.range(0)));
    winui::ScreenImage screen;
    // Drains the messages left by creating the window, so that the first sample does not pay for
    // them.
    test::RunUntilIdle();
    std::vector<double> samples;
    for (auto _ : state) {
      // A fresh copy for every pass, made before the clock starts; it is handed to the view and
      // not touched here again.
      char* text = new char[reply.size() + 1];
      std::memcpy(text, reply.c_str(), reply.size() + 1);
      const auto start = Clock::now();
      view.CallBackGetActorsList(text);
      test::RunUntilIdle();
      winui::ComposeScreen(&screen);
      const auto took = Clock::now() - start;
      state.SetIterationTime(std::chrono::duration<double>(took).count());
      samples.push_back(std::chrono::duration<double, std::milli>(took).count());
    }
    // With 2,000 members, fewer than 1,000 items counts as a failed rebuild.
    if (view.GetListCtrl().GetItemCount() < state.range(0) / 2)
      state.SkipWithError("the list was not rebuilt");
    std::sort(samples.begin(), samples.end());
    // Relies on the sort above: five samples give index 2, an even count the upper of the two
    // middle ones.
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["worst_ms"] = samples.back();
    state.counters["reply_kb"] = double(reply.size()) / 1024;
    view.DestroyWindow();
  }
  CQNWndMgr::ReleaseInstance();
  DestroySkinManager();
  test::Init();
}
BENCHMARK(BM_ActorListRefresh)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
