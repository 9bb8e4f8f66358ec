#pragma once
// A virtual X server for tests of the display backend: Xvfb on a display it
// picks itself, stopped by its own pid, and a window manager of the desktops
// teachers use on it. Tests skip when Xvfb is not installed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

constexpr const char* kNoXvfb = "Xvfb not installed: display backend tests skipped";

// The first line a child process writes to `fd` (without its end), read
// within a bound; `fd` is closed.
inline bool FirstLine(int fd, std::string* line) {
  std::string out;
  pollfd p{fd, POLLIN, 0};
  while (out.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (out.find('\n') == std::string::npos) return false;
  *line = out.substr(0, out.find('\n'));
  return true;
}

class Xvfb {
 public:
  static bool Installed() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

  Xvfb() = default;
  ~Xvfb() { Stop(); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // Starts the server and waits until it has written its display number:
  // one screen of `screen` (WxHxDEPTH), at `dpi` where given (as a laptop's
  // panel at 2x reports 192).
  bool Start(const std::string& screen = "1920x1080x24", int dpi = 0) {
    std::string dpiText = std::to_string(dpi);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      // Descriptor 3 is the one the child keeps open across exec.
      if (fds[1] == 3)
        fcntl(3, F_SETFD, 0);
      else
        dup2(fds[1], 3);
      // The server's output is not the test's, and it ends with the test
      // however the test ends.
      int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) {
        dup2(devnull, 1);
        dup2(devnull, 2);
      }
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (dpi > 0)
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-dpi",
               dpiText.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
      else
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten",
               "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    // The server writes "<n>\n" once it accepts clients.
    if (!FirstLine(fds[0], &number) || pid_ < 0) {
      Stop();
      return false;
    }
    display_ = ":" + number;
    return true;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A window manager on a display: openbox, XFCE's (xfwm4), GNOME's (mutter)
// or KDE's (kwin_x11), the last three on a session bus of their own. Each is
// started with the settings it has when new (a home of its own, removed
// with it) and stopped with the bus by their pids.
class WindowManager {
 public:
  enum Kind { Openbox, Xfwm4, Mutter, Kwin };
  static const char* Name(Kind k) {
    const char* names[] = {"openbox", "xfwm4", "mutter", "kwin_x11"};
    return names[k];
  }
  // The kind named (as Name gives it), or false.
  static bool Named(const std::string& name, Kind* k) {
    for (Kind each : {Openbox, Xfwm4, Mutter, Kwin})
      if (name == Name(each)) return *k = each, true;
    return false;
  }
  static bool Installed(Kind k) {
    std::string check = std::string("command -v ") + Name(k) + " >/dev/null 2>&1";
    if (k != Openbox) check += " && command -v dbus-daemon >/dev/null 2>&1";
    return std::system(check.c_str()) == 0;
  }

  WindowManager() = default;
  ~WindowManager() { Stop(); }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // Started on `display`; it announces itself on the display in its own
  // time (the caller waits for that).
  bool Start(Kind k, const std::string& display) {
    char home[] = "/tmp/talvenor-wm-XXXXXX";
    if (!mkdtemp(home)) return false;
    home_ = home;
    std::vector<std::string> env = {"DISPLAY=" + display,
                                    "HOME=" + home_,
                                    "XDG_CONFIG_HOME=" + home_ + "/config",
                                    "XDG_CACHE_HOME=" + home_ + "/cache",
                                    "XDG_DATA_HOME=" + home_ + "/data",
                                    "XDG_RUNTIME_DIR=" + home_ + "/run"};
    std::filesystem::create_directories(home_ + "/run");
    std::filesystem::permissions(home_ + "/run", std::filesystem::perms::owner_all);
    if (k != Openbox) {
      std::string address;
      if (!StartBus(&address)) return false;
      env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
    }
    std::vector<std::string> argv;
    switch (k) {
      case Openbox:
        argv = {"openbox", "--sm-disable"};
        break;
      case Xfwm4:
        argv = {"xfwm4", "--replace", "--sm-client-disable"};
        break;
      case Mutter:
        argv = {"mutter", "--x11", "--replace", "--sm-disable"};
        break;
      case Kwin:
        argv = {"kwin_x11", "--replace"};
        break;
    }
    pid_ = Spawn(argv, env);
    return pid_ > 0;
  }

  void Stop() {
    for (pid_t* p : {&pid_, &bus_})
      if (*p > 0) {
        kill(*p, SIGTERM);
        kill(*p, SIGCONT);  // one held stopped hears it too
        waitpid(*p, nullptr, 0);
        *p = -1;
      }
    if (!home_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(home_, ec);
      home_.clear();
    }
  }

  pid_t pid() const { return pid_; }

 private:
  // The process, its output not the test's, ended with the test however the
  // test ends.
  static pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     int keepFd = -1) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (keepFd >= 0) {
      if (keepFd == 3)
        fcntl(3, F_SETFD, 0);
      else
        dup2(keepFd, 3);
    }
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }

  // A session bus of its own, its address as it prints it.
  bool StartBus(std::string* address) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    bus_ = Spawn({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, {}, fds[1]);
    close(fds[1]);
    return FirstLine(fds[0], address) && bus_ > 0;
  }

  pid_t pid_ = -1;
  pid_t bus_ = -1;
  std::string home_;
};

}  // namespace testsupport
