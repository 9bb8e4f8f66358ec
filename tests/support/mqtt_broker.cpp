/*
 * Runs mosquitto as a child process on a configuration written at each start, and plays a second,
 * minimal server that answers logins with a fixed code. The broker's state is its pid: above zero
 * there is a child still to be reaped, and Start and Stop both go by that. The refusing server
 * does its socket work on one thread, sharing an atomic stop flag and counter with the test.
 */
#include "mqtt_broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "child_process.h"

namespace testsupport {

// Without a folder of its own the broker does not start: its configuration
// has nowhere to go, and the folder is removed with the broker.
MqttBroker::MqttBroker() : port_(FreeLoopbackPort()), dir_(MakeScratchFolder("talvenor-mqtt")) {}

MqttBroker::~MqttBroker() {
  Stop();
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string MqttBroker::address() const { return "127.0.0.1:" + std::to_string(port_); }

bool MqttBroker::Start() {
  if (pid_ > 0) return true;
  if (dir_.empty()) return false;
  std::string conf = dir_ + "/mosquitto.conf";
  {
    // The inner block closes the file, so the configuration is on disk before the child reads it.
    std::ofstream out(conf);
    out << "listener " << port_ << " 127.0.0.1\n"
        << "allow_anonymous true\n"
        << "persistence false\n"
        << "log_dest none\n";
  }
  const char* exe = "/usr/sbin/mosquitto";
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child's output is dropped. If exec fails it leaves by _exit, which skips the exit
    // handlers copied from the test process.
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    ::execl(exe, "mosquitto", "-c", conf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) return false;
  // Kept before the wait, so that Stop can end a broker that never opened its port.
  pid_ = pid;
  if (!WaitForPort(port_, 5000)) {
    Stop();
    return false;
  }
  return true;
}

void MqttBroker::Stop() {
  if (pid_ <= 0) return;
  // The broker can miss a TERM that lands while it is still starting up, so
  // repeat it, and end with KILL rather than wait for ever.
  int status = 0;
  // Fifty rounds of ten 10 ms sleeps give the broker about five seconds before the KILL.
  for (int i = 0; i < 50; ++i) {
    ::kill(pid_, SIGTERM);
    for (int k = 0; k < 10; ++k) {
      // Collects the child as well as noticing its end, so no zombie is left and the pid is not
      // signalled afterwards.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

RefusingMqttServer::RefusingMqttServer(unsigned char returnCode) : code_(returnCode) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  ::listen(listenFd_, 8);
  socklen_t len = sizeof(a);
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

RefusingMqttServer::~RefusingMqttServer() {
  // The thread must be joined before the socket it polls is closed.
  stop_ = true;
  thread_.join();
  ::close(listenFd_);
}

void RefusingMqttServer::Serve() {
  std::vector<int> clients;
  while (!stop_) {
    // Rebuilt each turn with the listening socket at index 0. A client accepted in this turn is
    // not in it yet and is first read in the next.
    std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
    for (int c : clients) fds.push_back({c, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      int c = ::accept(listenFd_, nullptr, nullptr);
      if (c >= 0) clients.push_back(c);
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      unsigned char buf[512];
      ssize_t n = ::read(fds[i].fd, buf, sizeof(buf));
      if (n <= 0) {
        ::close(fds[i].fd);
        // Only the client list shrinks; `fds` is left alone, so the loop's index stays valid.
        clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
        continue;
      }
      if ((buf[0] & 0xF0) == 0x10) {  // CONNECT
        // A CONNACK: packet type, two bytes to follow, no session present, then the return code.
        unsigned char connack[4] = {0x20, 0x02, 0x00, code_};
        ::write(fds[i].fd, connack, sizeof(connack));
        ++connects_;
      }
    }
  }
  for (int c : clients) ::close(c);
}

}  // namespace testsupport
