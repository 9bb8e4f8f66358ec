#include "desktop_fixtures.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "child_process.h"

namespace vorlatic_test {
namespace {

constexpr const char* kPulse = "/usr/bin/pulseaudio";

std::string TempFolder(const char* stem) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
  std::filesystem::create_directories(std::filesystem::path(tmpl).parent_path());
  char* made = ::mkdtemp(tmpl.data());
  return made ? made : "";
}

}  // namespace

XClient::XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XClient::~XClient() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool XClient::Paint(unsigned rgb) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  Window root = DefaultRootWindow(d);
  XSetWindowBackground(d, root, rgb);
  XClearWindow(d, root);
  XSync(d, False);
  return true;
}

unsigned long XClient::ShowWindow(const std::string& name, int x, int y, int w, int h,
                                  unsigned rgb) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return 0;
  Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, w, h, 0, 0, rgb);
  XStoreName(d, win, name.c_str());
  XMapWindow(d, win);
  XSync(d, False);
  return win;
}

SoundServer::SoundServer() : dir_(TempFolder("talvenor-pulse")) {}

SoundServer::~SoundServer() {
  Stop();
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

bool SoundServer::Available() { return ::access(kPulse, X_OK) == 0; }

bool SoundServer::Start() {
  if (dir_.empty()) return false;
  std::string script = dir_ + "/talvenor.pa";
  {
    std::ofstream out(script);
    out << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << dir_ << "/native\n"
        << "load-module module-null-sink sink_name=talvenor_out\n"
        << "load-module module-remap-source master=talvenor_out.monitor source_name=talvenor_mic "
        << "source_properties='device.description=\"" << kMicrophoneName << "\"'\n"
        << "set-default-sink talvenor_out\n";
  }
  // Its own home and runtime folder: nothing of a real session is touched.
  pid_ = testsupport::StartProcess(
      {kPulse, "-n", "-F", script, "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
       "--disable-shm=yes", "--log-target=file:" + dir_ + "/log"},
      {"HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_, "PULSE_RUNTIME_PATH=" + dir_,
       "XDG_CONFIG_HOME=" + dir_});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(dir_ + "/native")) {
    if (std::chrono::steady_clock::now() > deadline) {
      testsupport::EndProcess(pid_);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void SoundServer::Stop() { testsupport::EndProcess(pid_); }

pid_t SoundServer::Play(const std::string& source, int seconds) {
  return testsupport::StartProcess(
      {"/usr/bin/ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i", source + ":sample_rate=44100",
       "-t", std::to_string(seconds), "-f", "pulse", "-device", "talvenor_out", "tone"},
      {"PULSE_SERVER=" + address()});
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    ::setenv(name_.c_str(), old_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

}  // namespace vorlatic_test
