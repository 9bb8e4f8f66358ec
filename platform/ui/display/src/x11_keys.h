#pragma once
// What each key pressed or released in our windows meant at the moment the
// server sent it, read at once on a connection and a thread of their own. A
// tool that types by binding a spare key to each character in turn (xdotool:
// bind, press, release, bind back, a character every 12 ms) has moved the
// keyboard's mapping on by the time a busy X thread reads the key, and the
// server cannot be asked for an older mapping: the reader, which does
// nothing else, looks each key up while its mapping is still in force, as a
// terminal reading its keys at once does.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
// Xlib after the standard headers; the layer's names are not needed here.
#include <X11/Xlib.h>

namespace winui::display {

// The text a key press types, in UTF-8: as the input context `ic` looks it
// up (what its input method commits included), else the key's Latin-1 text.
std::string KeyText(XIC ic, XKeyEvent* k);

// A key as the reader heard it: its first symbol (which names its virtual
// key) and, for a press, its text.
struct XKeyMeaning {
  KeySym first = NoSymbol;
  std::string text;
};

class XKeyReader {
 public:
  XKeyReader() = default;
  ~XKeyReader() { Stop(); }
  XKeyReader(const XKeyReader&) = delete;
  XKeyReader& operator=(const XKeyReader&) = delete;

  // Opens the reader's own connection, with an input context of the local
  // input method for its look-ups, and starts its thread. Called on the X
  // thread once that has opened its own input method (the choice of input
  // method is the process's). False, logged, when the server takes no
  // second connection: keys are then looked up as they are read.
  bool Start();
  void Stop();
  // The keys of our top-level window `w` are heard from now on.
  void Watch(Window w);
  // What `k`, a key event of another connection, meant when it was sent;
  // false when the reader never heard it (its window not yet watched, or no
  // reader), after at most a short wait for a reader that lags.
  bool Take(const XKeyEvent& k, XKeyMeaning* out);

 private:
  struct Heard {
    int type;
    unsigned keycode;
    Time time;
    Window window;
    XKeyMeaning meaning;
  };
  void Run();
  void ReadQueued();
  void Wake();
  std::deque<Heard>::iterator Find(const XKeyEvent& k);

  Display* dpy_ = nullptr;
  XIM im_ = nullptr;
  XIC ic_ = nullptr;
  Window client_ = 0;
  int wake_ = -1;
  std::thread thread_;

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Window> toWatch_;
  std::deque<Heard> heard_;
  // Asks to have every event sent so far read, and the last one answered.
  uint64_t asked_ = 0;
  uint64_t answered_ = 0;
  bool stop_ = false;
};

}  // namespace winui::display
