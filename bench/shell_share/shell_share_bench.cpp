// The share dialog as the title strip's share button shows it, on the
// headless desktop, with a 200-character watch link.
//   BM_ShareDialogShow   ShowDialog (the texts, two QR encodes, placing and
//                        showing) and the pump until idle, which paints the
//                        dialog, its controls and both QR images. The
//                        figure is wall time; the counter cpu_ms is the
//                        process's CPU time over the same span.
//   BM_QREncodeInDialog  the QR image's own encode of the link (the previous
//                        symbol freed, the new one made), as ShowDialog runs
//                        it twice.
//   BM_QREncodeBare      libqrencode alone on the same text and settings.
//                        The image's encode is that same call and a free of
//                        the previous symbol, so the two cannot differ by
//                        more than the free: the pair only shows that the
//                        image adds no work of its own to the encode. What
//                        the dialog costs beyond libqrencode is in
//                        BM_ShareDialogShow (drawing the symbols, the texts).
#include <benchmark/benchmark.h>
#include <qrencode.h>

#include <chrono>
#include <ctime>
#include <string>

#include "MainFrame.h"
#include "QNShareLinkDlg.h"
#include "QNTitleView.h"
#include "QNWndMgr.h"
#include "ShareLinkSource.h"
#include "TalvenorApp.h"
#include "bench_windows.h"
#include "process_cpu.h"
#include "winui/test.h"

namespace {

using Clock = std::chrono::steady_clock;

// A watch link of exactly 200 characters.
std::string Link() {
  std::string link = "https://live.talvenor.example/watch?room=u1_r1&from=share&token=";
  for (char c = 'a'; link.size() < 200; c = c == 'z' ? 'a' : char(c + 1)) link += c;
  return link;
}

class LongLinkSource : public CShareLinkSource {
 public:
  CString GetInvitationCode() const override { return L"K7Q2MX"; }
  CString GetWatchUrl() const override {
    std::string link = Link();
    return CString(std::wstring(link.begin(), link.end()).c_str());
  }
};

// The main window as the program has it, the dialog made by its first
// showing (not measured).
struct Desktop {
  CTalvenorApp app;
  LongLinkSource source;
  CMainFrame* frame = nullptr;
  CQNShareLinkDlg* dlg = nullptr;

  Desktop() {
    SetShareLinkSource(&source);
    frame = new CMainFrame;
    frame->CreateEx(0, nullptr, L"维墨直播客户端", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1280, 740),
                    nullptr, 0);
    CQNWndMgr::GetInstance()->SetMainFrame(frame);
    test::RunUntilIdle();
    dlg = frame->GetChildView()->GetTitleView()->GetBtnView()->GetShareLinkDlg();
    dlg->Create(CQNShareLinkDlg::IDD, frame);
    dlg->ShowDialog();
    test::RunUntilIdle();
    Hide();
  }
  void Hide() {
    dlg->ShowWindow(SW_HIDE);
    test::RunUntilIdle();
  }
};

Desktop& TheDesktop() {
  static Desktop* desktop = new Desktop;  // lives to the end of the process
  return *desktop;
}

void BM_ShareDialogShow(benchmark::State& state) {
  Desktop& d = TheDesktop();
  double cpuMs = 0;
  for (auto _ : state) {
    const double cpu0 = ProcessCpuMs();
    const auto wall0 = Clock::now();
    d.dlg->ShowDialog();
    test::RunUntilIdle();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - wall0).count());
    cpuMs += ProcessCpuMs() - cpu0;
    d.Hide();
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ShareDialogShow)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QREncodeInDialog(benchmark::State& state) {
  CIstreamStatic& image = TheDesktop().dlg->QRImage();
  const std::string link = Link();
  for (auto _ : state) image.SetQRText(link);
  state.counters["symbol"] = image.GetSymbolWidth();
}
BENCHMARK(BM_QREncodeInDialog)->Unit(benchmark::kMicrosecond);

void BM_QREncodeBare(benchmark::State& state) {
  const std::string link = Link();
  int width = 0;
  for (auto _ : state) {
    QRcode* qr = QRcode_encodeString(link.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    width = qr ? qr->width : 0;
    QRcode_free(qr);
  }
  state.counters["symbol"] = width;
}
BENCHMARK(BM_QREncodeBare)->Unit(benchmark::kMicrosecond);

}  // namespace

WINDOW_BENCHMARK_MAIN()
