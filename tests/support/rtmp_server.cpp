/*
 * Runs nginx with its RTMP module on a loopback port, recording what is published to Url() as the
 * file RecordingPath() names. The constructor picks the port and makes a temporary folder; Start
 * writes the configuration there, launches nginx and waits for the port. Configuration, error log
 * and recordings share that folder, which the destructor removes after Stop, so recordings have to
 * be read before the object goes.
 */
#include "rtmp_server.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child_process.h"
#include "mqtt_broker.h"

namespace testsupport {
namespace {
constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kRtmpModule = "/usr/lib/nginx/modules/ngx_rtmp_module.so";
}  // namespace

RtmpServer::RtmpServer(std::string application)
    : app_(std::move(application)), port_(FreeLoopbackPort()) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/talvenor-rtmp-XXXXXX";
  std::filesystem::create_directories(std::filesystem::path(tmpl).parent_path());
  // mkdtemp writes the final name over the X's in tmpl. On failure dir_ stays empty, which Start
  // refuses and the destructor skips.
  char* made = ::mkdtemp(tmpl.data());
  dir_ = made ? made : "";
}

RtmpServer::~RtmpServer() {
  Stop();
  // With an error_code, a failed removal is not thrown out of the destructor.
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string RtmpServer::Url(const std::string& stream) const {
  return "rtmp://127.0.0.1:" + std::to_string(port_) + "/" + app_ + "/" + stream;
}

std::string RtmpServer::RecordingPath(const std::string& stream) const {
  return dir_ + "/" + stream + ".flv";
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
        << "      live on;\n      record all;\n      record_path " << dir_ << ";\n"
        << "      record_unique off;\n    }\n  }\n}\n";
  }
  // -e sends messages to the folder's log even before nginx has read the configuration's own
  // error_log line.
  pid_t pid = StartProcess({kNginx, "-p", dir_, "-c", conf, "-e", dir_ + "/error.log"});
  if (pid < 0) return false;
  pid_ = pid;
  // pid_ is already set here, so Kill has the process to end when the port does not open within
  // five seconds.
  if (!WaitForPort(port_, 5000)) {
    Kill();
    return false;
  }
  return true;
}

// A TERM lets nginx close its recordings.
void RtmpServer::Stop() { EndProcess(pid_, SIGTERM); }
void RtmpServer::Kill() { EndProcess(pid_, SIGKILL); }

}  // namespace testsupport
