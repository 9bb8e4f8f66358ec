/*
 * Runs a private PulseAudio server for tests, plays sounds into its output and measures what comes
 * out. Its socket, log and sound files share one temporary folder, removed with the object. Start
 * points the process's PULSE_SERVER at the new server once it answers, and Stop puts the old value
 * back. Play needs a running server and leaves a pacat process behind for each sound, which Stop
 * ends before the server. OutputLoudness records the output's monitor, so it hears what the
 * players mix there.
 */
#include "pulse_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "child_process.h"
#include "talvenor_run.h"
#include "temp_home.h"

namespace testsupport {
namespace {

constexpr const char* kPulse = "/usr/bin/pulseaudio";
constexpr const char* kPactl = "/usr/bin/pactl";
constexpr const char* kPacat = "/usr/bin/pacat";
constexpr int kRate = 44100;
// A unix socket's path holds at most 107 bytes.
constexpr size_t kMaxSocketPath = 100;

std::string MakeFolder(const std::string& base) {
  // mkdtemp writes the chosen name over the X's in this string, so it must be a writable copy. The
  // result is empty if no folder could be made, and Start then refuses.
  std::string tmpl = base + "/talvenor-pulse-XXXXXX";
  std::error_code ec;
  std::filesystem::create_directories(base, ec);
  char* made = ::mkdtemp(tmpl.data());
  return made ? made : "";
}

}  // namespace

PulseServer::PulseServer() {
  const char* base = std::getenv("TMPDIR");
  dir_ = MakeFolder(base && *base ? base : "/tmp");
  // A deep temporary folder would not fit the socket's path.
  if (!dir_.empty() && dir_.size() + 7 > kMaxSocketPath) {
    // The 7 is the length of "/native". A folder path of 93 characters just fits the limit of 100;
    // at 94 the folder is removed and made again under /tmp.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_ = MakeFolder("/tmp");
  }
}

PulseServer::~PulseServer() {
  Stop();
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

bool PulseServer::Installed() {
  return ::access(kPulse, X_OK) == 0 && ::access(kPactl, X_OK) == 0 && ::access(kPacat, X_OK) == 0;
}

std::string PulseServer::address() const { return "unix:" + dir_ + "/native"; }

std::string PulseServer::log() const { return ReadFile(dir_ + "/log"); }

bool PulseServer::Start() {
  if (pid_ > 0) return true;
  if (dir_.empty() || !Installed()) return false;
  // The protocol module comes after the script's: once the server answers,
  // the output and the microphone are there.
  pid_ =
      StartProcess({kPulse, "-n", "-F", TALVENOR_PULSE_SCRIPT, "-L",
                    "module-native-protocol-unix auth-anonymous=1 socket=\"" + dir_ + "/native\"",
                    "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                    "--disable-shm=yes", "--log-target=file:" + dir_ + "/log"},
                   {"HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_, "PULSE_RUNTIME_PATH=" + dir_,
                    "XDG_CONFIG_HOME=" + dir_});
  if (pid_ < 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledWaitMs(10000));
  // pactl's exit code is the test: 0 means that the server took the connection and answered.
  while (RunProcess({kPactl, "--server=" + address(), "info"}) != 0) {
    int status = 0;
    // The server ended by itself. This call has reaped it, so the pid is forgotten and not
    // signalled later.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      EndProcess(pid_);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Done only once the server answers, so a failed Start leaves the environment as it was. An
  // unset variable is told apart from an empty one, so Stop can restore either.
  if (const char* old = std::getenv("PULSE_SERVER")) {
    hadServer_ = true;
    oldServer_ = old;
  }
  ::setenv("PULSE_SERVER", address().c_str(), 1);
  return true;
}

void PulseServer::Freeze() {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void PulseServer::Thaw() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void PulseServer::Stop() {
  // Players go first, and even if no server is running.
  for (pid_t& p : players_) EndProcess(p);
  players_.clear();
  if (pid_ <= 0) return;
  Thaw();  // a held process takes no signal to end
  EndProcess(pid_);
  if (hadServer_)
    ::setenv("PULSE_SERVER", oldServer_.c_str(), 1);
  else
    ::unsetenv("PULSE_SERVER");
  hadServer_ = false;
}

bool PulseServer::Play(const std::vector<int16_t>& samples) {
  if (pid_ <= 0) return false;
  // Play returns once pacat has started, not when the sound ends. A file of its own for each sound
  // keeps a later one from overwriting what is still being read.
  std::string path = dir_ + "/sound" + std::to_string(++sounds_) + ".raw";
  {
    // The block closes the file, which writes out its buffer before the player opens it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(int16_t)));
    if (!out) return false;
  }
  pid_t player =
      StartProcess({kPacat, "--playback", "--raw", "--server=" + address(), "--device=talvenor_out",
                    "--format=s16le", "--rate=" + std::to_string(kRate), "--channels=1", path});
  if (player < 0) return false;
  players_.push_back(player);
  return true;
}

bool PulseServer::PlayTone(double frequency, double seconds, double amplitude) {
  // Half a second makes 22,050 samples. The amplitude is a share of full scale and must stay
  // within 1 to fit 16 bits: 0.5 peaks at 16,383.
  std::vector<int16_t> samples(static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] =
        static_cast<int16_t>(32767 * amplitude * std::sin(2 * M_PI * frequency * i / kRate));
  return Play(samples);
}

bool PulseServer::PlayNoise(double seconds, double amplitude) {
  std::vector<int16_t> samples(static_cast<size_t>(seconds * kRate));
  // The fixed seed gives the same noise on each run, so measurements can be compared.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> even(-amplitude, amplitude);
  for (auto& s : samples) s = static_cast<int16_t>(32767 * even(random));
  return Play(samples);
}


double PulseServer::OutputLoudness(double seconds,
                                   const std::function<void()>& whileRecording) const {
  // A size in bytes: one second is 44,100 samples or 88,200 bytes.
  const size_t want = size_t(44100 * seconds) * 2;  // mono 16-bit
  const std::string command = "parec --server=" + address() +
                              " -d talvenor_out.monitor --raw --format=s16le --rate=44100 "
                              "--channels=1 --latency-msec=20 2>/dev/null";
  // Recording runs on another thread so that the callback runs on the caller's, about every 20 ms
  // until the recording is done. The captured locals stay alive because get() is called before
  // returning.
  auto recording = std::async(std::launch::async, [&] {
    std::string raw;
    FILE* in = ::popen(command.c_str(), "r");
    if (!in) return raw;
    char buf[4096];
    // parec is given no duration, so the byte count ends the recording. A read of nothing means
    // that parec ended early, and what came so far is still measured.
    while (raw.size() < want) {
      const size_t n = std::fread(buf, 1, sizeof buf, in);
      if (n == 0) break;
      raw.append(buf, n);
    }
    ::pclose(in);
    return raw;
  });
  while (recording.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    if (whileRecording) whileRecording();
  const std::string raw = recording.get();
  // The root mean square in sample units: a steady sine of amplitude 0.5 gives about 11,585 and
  // silence 0. The -1 is kept for a recording without samples.
  double sum = 0;
  const size_t n = raw.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    int16_t v;
    std::memcpy(&v, raw.data() + 2 * i, 2);
    sum += double(v) * v;
  }
  return n ? std::sqrt(sum / double(n)) : -1;
}

}  // namespace testsupport
