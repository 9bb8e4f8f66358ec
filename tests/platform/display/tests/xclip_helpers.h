#pragma once
// xclip as the desktop's other program, and small pictures and blocks for
// the clipboard tests of both backends.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "winui/automation.h"
#include "winui/controls.h"

namespace xcliptest {

// xclip as the desktop's other program: serves `text` as the clipboard until stopped.
class XclipOwner {
 public:
  // `target` names what the bytes are ("image/png", "text/html"); none
  // for text.
  explicit XclipOwner(const std::string& text, const char* target = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[0], 0);
      close(fds[1]);
      if (target)
        execlp("xclip", "xclip", "-quiet", "-i", "-selection", "clipboard", "-t", target,
               static_cast<char*>(nullptr));
      else
        execlp("xclip", "xclip", "-quiet", "-i", "-selection", "clipboard",
               static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[0]);
    (void)!write(fds[1], text.data(), text.size());
    close(fds[1]);
  }
  ~XclipOwner() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// The desktop's clipboard as `target` (text when none), bytes as they come.
inline std::string DesktopClipboard(const std::string& target = "") {
  std::string out;
  std::string cmd = "xclip -o -selection clipboard";
  if (!target.empty()) cmd += " -t " + target;
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  char buf[4096];
  size_t n = 0;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) pclose(p);
  return out;
}

// A 5 x 3 picture of four colours.
inline winui::RgbaImage Quadrants() {
  winui::RgbaImage img;
  img.width = 5;
  img.height = 3;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      uint32_t c = y == 0 ? (x < 2 ? 0xE04040 : 0x40A040) : (x < 2 ? 0x2E9BF0 : 0xF0B030);
      img.rgba.insert(img.rgba.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255});
    }
  return img;
}

inline HGLOBAL Block(const void* data, size_t size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(h), data, size);
  GlobalUnlock(h);
  return h;
}

}  // namespace xcliptest
