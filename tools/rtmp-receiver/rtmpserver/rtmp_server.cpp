/*
 * Runs nginx as a child process around one scratch folder that holds its configuration, error log
 * and recordings. The port and folder are fixed at construction; Start writes the configuration,
 * launches nginx and waits for the port to answer. The pid is the only running state: Stop and
 * Kill reset it through EndProcess, after which Start may be called again. The recording and log
 * readers work from the files alone, so they also serve after a stop.
 */
#include "rtmp_server.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "child_process.h"
#include "loopback_port.h"

namespace testsupport {
namespace {
constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kRtmpModule = "/usr/lib/nginx/modules/ngx_rtmp_module.so";
}  // namespace

RtmpServer::RtmpServer(std::string application)
    : RtmpServer(RtmpServerOptions{.application = std::move(application)}) {}

RtmpServer::RtmpServer(RtmpServerOptions options)
    : app_(std::move(options.application)),
      port_(options.port > 0 ? options.port : FreeLoopbackPort()),
      record_(options.record),
      dir_(MakeScratchFolder("talvenor-rtmp")) {}

// nginx is ended before its folder goes, as it still writes its log and recordings there.
RtmpServer::~RtmpServer() {
  Stop();
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string RtmpServer::Url(const std::string& stream) const {
  return "rtmp://127.0.0.1:" + std::to_string(port_) + "/" + app_ + "/" + stream;
}

std::string RtmpServer::RecordingPath(const std::string& stream) const {
  return dir_ + "/" + stream + ".flv";
}

long long RtmpServer::RecordedVideoMs(const std::string& stream) const {
  std::ifstream in(RecordingPath(stream), std::ios::binary);
  std::string flv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto byte = [&](size_t at) { return static_cast<unsigned char>(flv[at]); };
  // The FLV header, then tags: type, 24-bit size, 24-bit time stamp and its
  // high byte, stream id, the data, and the previous tag's size.
  if (flv.size() < 9 || flv.compare(0, 3, "FLV") != 0) return -1;
  // Bytes 5 to 8 hold the header's length, big-endian; 4 more skip the first previous-tag size. A
  // 9-byte header puts the first tag at 13.
  size_t at = ((size_t{byte(5)} << 24) | (byte(6) << 16) | (byte(7) << 8) | byte(8)) + 4;
  long long last = -1;
  while (at + 11 <= flv.size()) {
    size_t size = (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3);
    if (at + 11 + size + 4 > flv.size()) break;  // still being written
    // Bytes 4 to 7 of 00 03 E8 00 give 1000 ms; the fourth byte is the top one, not the lowest.
    long long stamp = (static_cast<long long>(byte(at + 7)) << 24) | (byte(at + 4) << 16) |
                      (byte(at + 5) << 8) | byte(at + 6);
    // The low five bits are the tag type, 9 being video; audio and script tags are passed over.
    if ((byte(at) & 0x1F) == 9) last = std::max(last, stamp);
    at += 11 + size + 4;
  }
  return last;
}

std::string RtmpServer::log() const {
  std::ifstream in(dir_ + "/error.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool RtmpServer::Start() {
  if (pid_ > 0) return true;
  if (dir_.empty()) return false;
  std::string conf = dir_ + "/nginx.conf";
  {
    // One process, no daemon and no user switch: the pid we start is the
    // server, and it runs as whoever started it.
    std::ofstream out(conf);
    out << "daemon off;\n"
        << "master_process off;\n"
        << "pid " << dir_ << "/nginx.pid;\n"
        << "error_log " << dir_ << "/error.log info;\n"
        << "load_module " << kRtmpModule << ";\n"
        << "events { worker_connections 64; }\n"
        << "rtmp {\n  server {\n    listen 127.0.0.1:" << port_ << ";\n"
        << "    chunk_size 4096;\n"
        << "    application " << app_ << " {\n"
        << "      live on;\n";
    // With record_unique off the file name carries no time suffix, which RecordingPath relies on.
    if (record_)
      out << "      record all;\n      record_path " << dir_ << ";\n      record_unique off;\n";
    else
      out << "      record off;\n";
    out << "    }\n  }\n}\n";
  }
  pid_t pid = StartProcess({kNginx, "-p", dir_, "-c", conf, "-e", dir_ + "/error.log"});
  if (pid < 0) return false;
  pid_ = pid;
  // Kill also sets pid_ back to -1, so a failed start leaves running() false and Start can be
  // tried again.
  if (!WaitForPort(port_, 5000)) {
    Kill();
    return false;
  }
  return true;
}

// A TERM lets nginx close its recordings.
void RtmpServer::Stop() { EndProcess(pid_, SIGTERM); }
void RtmpServer::Kill() { EndProcess(pid_, SIGKILL); }

// A TERM stays pending while nginx is stopped, so Stop without a Thaw first waits out EndProcess's
// five seconds and then kills.
void RtmpServer::Freeze() {
  // The guard matters: kill with a pid of -1 would signal every process the user may signal.
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void RtmpServer::Thaw() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

}  // namespace testsupport
