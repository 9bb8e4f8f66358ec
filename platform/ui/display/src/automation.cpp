// The endpoint's commands. Every one uses entries of the layer that are safe
// from any thread; none blocks the GUI thread, and nothing a client sends is
// used as a path or followed as a pointer.
#include "automation.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "display_internal.h"
#include "keymap.h"
#include "winbase/clock.h"
#include "winbase/codepage.h"
#include "winbase/process.h"
#include "winbase/shellapi.h"
#include "winui/automation.h"
#include "winui/controls.h"
#include "winui/layer.h"

namespace winui::display {
namespace {

constexpr size_t kLogCapacity = 10000;
constexpr int kMaxWaitMs = 60000;
constexpr Json::ArrayIndex kMaxDragPoints = 256;
// A jump of the virtual clock larger than a day is a client's mistake.
constexpr int64_t kMaxAdvanceMs = 24LL * 3600 * 1000;

struct LoggedMessage {
  uint64_t seq;
  uint32_t time;
  // The receiving thread's CPU time (microseconds) and minor page faults as
  // the message is delivered: what that thread spent between two entries.
  // Read only for the messages that mark out a span of work (see
  // CarriesUsage); `usage` is false for the others.
  bool usage;
  uint64_t threadCpuUs;
  uint64_t threadFaults;
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  std::string cls;
  // For a WM_PAINT whose handling has returned: the same three at that
  // moment (the window's paint has ended); `done` false until then.
  bool done = false;
  uint32_t doneTime = 0;
  uint64_t doneCpuUs = 0;
  uint64_t doneFaults = 0;
};

struct MessageRing {
  std::mutex m;
  std::deque<LoggedMessage> items;
  uint64_t next = 1;
};

MessageRing& Ring() {
  static auto* r = new MessageRing();
  return *r;
}

// A wrongly typed argument ends the request with this.
struct BadArgument {
  std::string message;
};

const Json::Value* Arg(const Json::Value& req, const char* name) {
  const Json::Value* v = req.find(name, name + std::strlen(name));
  return v && !v->isNull() ? v : nullptr;
}

bool BoolArg(const Json::Value& req, const char* name, bool def) {
  const Json::Value* v = Arg(req, name);
  if (!v) return def;
  if (!v->isBool()) throw BadArgument{std::string(name) + " must be a boolean"};
  return v->asBool();
}

std::optional<int64_t> IntArg(const Json::Value& req, const char* name, int64_t lo, int64_t hi) {
  const Json::Value* v = Arg(req, name);
  if (!v) return std::nullopt;
  if (!v->isInt64() || v->asInt64() < lo || v->asInt64() > hi)
    throw BadArgument{std::string(name) + " must be an integer from " + std::to_string(lo) +
                      " to " + std::to_string(hi)};
  return v->asInt64();
}

std::optional<std::string> StringArg(const Json::Value& req, const char* name) {
  const Json::Value* v = Arg(req, name);
  if (!v) return std::nullopt;
  if (!v->isString()) throw BadArgument{std::string(name) + " must be a string"};
  return v->asString();
}

std::optional<HWND> HwndArg(const Json::Value& req) {
  const Json::Value* v = Arg(req, "hwnd");
  if (!v) return std::nullopt;
  if (!v->isUInt64()) throw BadArgument{"hwnd must be a window number"};
  HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(v->asUInt64()));
  if (!IsWindow(h)) throw BadArgument{"no such window"};
  return h;
}

Json::UInt64 Num(HWND h) { return static_cast<Json::UInt64>(reinterpret_cast<uintptr_t>(h)); }

std::string ClassOf(HWND h) {
  wchar_t buf[256];
  int n = GetClassNameW(h, buf, 256);
  return n > 0 ? winbase::WideToUtf8(std::wstring(buf, n)) : std::string();
}

// An edit of the password style: what is typed there never leaves the
// program through the endpoint.
bool IsPasswordField(HWND h, const std::string& cls) {
  if (cls.size() != 4) return false;
  std::string lower;
  for (char c : cls) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "edit" && (GetWindowLongW(h, GWL_STYLE) & ES_PASSWORD);
}

// A window's text; a password field's only as long as its text, in asterisks
// (as a client may check that typing reached it).
std::string TitleOf(HWND h) {
  std::wstring text = WindowTitle(h);
  if (IsPasswordField(h, ClassOf(h))) return std::string(text.size(), '*');
  return winbase::WideToUtf8(text);
}

// Top-level windows in z-order, then (unless `topOnly`) each one's descendants.
std::vector<HWND> Windows(bool topOnly) {
  std::vector<HWND> tops, all;
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&tops));
  for (HWND t : tops) {
    all.push_back(t);
    if (topOnly) continue;
    EnumChildWindows(
        t,
        [](HWND h, LPARAM lp) -> BOOL {
          reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
  }
  return all;
}

Json::Value Describe(HWND h) {
  Json::Value w(Json::objectValue);
  RECT r{};
  GetWindowRect(h, &r);
  LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
  w["hwnd"] = Num(h);
  w["parent"] = Num(GetParent(h));
  w["owner"] = Num(GetWindow(h, GW_OWNER));
  w["id"] = GetDlgCtrlID(h);
  w["class"] = ClassOf(h);
  w["title"] = TitleOf(h);
  Json::Value rect(Json::arrayValue);
  for (LONG v : {r.left, r.top, r.right, r.bottom}) rect.append(static_cast<Json::Int>(v));
  w["rect"] = rect;
  w["visible"] = IsWindowVisible(h) != FALSE;
  w["enabled"] = IsWindowEnabled(h) != FALSE;
  w["focused"] = GetFocus() == h;
  w["topmost"] = (ex & WS_EX_TOPMOST) != 0;
  w["layered"] = (ex & WS_EX_LAYERED) != 0;
  return w;
}

std::string Base64(const std::vector<uint8_t>& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t n = in[i] << 16;
    if (i + 1 < in.size()) n |= in[i + 1] << 8;
    if (i + 2 < in.size()) n |= in[i + 2];
    out += k[(n >> 18) & 63];
    out += k[(n >> 12) & 63];
    out += i + 1 < in.size() ? k[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? k[n & 63] : '=';
  }
  return out;
}

// The screen, or a window's part of its top-level window's picture, as PNG.
Json::Value Snapshot(std::optional<HWND> hwnd) {
  RgbaImage img = hwnd ? SnapshotWindow(*hwnd) : SnapshotScreen();
  Json::Value res(Json::objectValue);
  res["width"] = img.width;
  res["height"] = img.height;
  res["png"] = Base64(EncodePng(img));
  return res;
}

const char* MessageName(UINT m) {
  switch (m) {
#define NAME(x) \
  case x:       \
    return #x;
    NAME(WM_CREATE)
    NAME(WM_DESTROY)
    NAME(WM_MOVE)
    NAME(WM_SIZE)
    NAME(WM_ACTIVATE)
    NAME(WM_SETFOCUS)
    NAME(WM_KILLFOCUS)
    NAME(WM_ENABLE)
    NAME(WM_SETTEXT)
    NAME(WM_GETTEXT)
    NAME(WM_GETTEXTLENGTH)
    NAME(WM_ERASEBKGND)
    NAME(WM_PAINT)
    NAME(WM_CLOSE)
    NAME(WM_SHOWWINDOW)
    NAME(WM_SETCURSOR)
    NAME(WM_NCCREATE)
    NAME(WM_NCDESTROY)
    NAME(WM_KEYDOWN)
    NAME(WM_KEYUP)
    NAME(WM_CHAR)
    NAME(WM_SYSKEYDOWN)
    NAME(WM_SYSKEYUP)
    NAME(WM_SYSCHAR)
    NAME(WM_INITDIALOG)
    NAME(WM_COMMAND)
    NAME(WM_SYSCOMMAND)
    NAME(WM_TIMER)
    NAME(WM_HSCROLL)
    NAME(WM_VSCROLL)
    NAME(WM_MOUSEMOVE)
    NAME(WM_LBUTTONDOWN)
    NAME(WM_LBUTTONUP)
    NAME(WM_LBUTTONDBLCLK)
    NAME(WM_RBUTTONDOWN)
    NAME(WM_RBUTTONUP)
    NAME(WM_MBUTTONDOWN)
    NAME(WM_MBUTTONUP)
    NAME(WM_MOUSEWHEEL)
    NAME(WM_CAPTURECHANGED)
    NAME(WM_NOTIFY)
    NAME(WM_COPY)
    NAME(WM_PASTE)
#undef NAME
  }
  return "";
}

const char* FormatName(UINT f) {
  switch (f) {
    case CF_TEXT:
      return "CF_TEXT";
    case CF_UNICODETEXT:
      return "CF_UNICODETEXT";
  }
  return "";
}

// The reply of an input command comes once the program has taken the input:
// a client can go on at once, with no pause after a click.
Json::Value AwaitInput(std::optional<PendingWait>* wait) {
  PendingWait w;
  w.input = InputMark();
  w.deadlineMs = SteadyMs() + kMaxWaitMs;
  *wait = w;
  return Json::Value();
}

// Keys typed into a password field stay out of the message log.
bool IsSecretInput(HWND hwnd, UINT msg, const std::string& cls) {
  bool keyish = (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || msg == WM_GETDLGCODE;
  return keyish && IsPasswordField(hwnd, cls);
}

bool Matches(HWND h, const PendingWait& w) {
  if (!w.cls.empty() && ClassOf(h) != w.cls) return false;
  if (!w.notCls.empty() && ClassOf(h) == w.notCls) return false;
  if (!w.title.empty() && TitleOf(h) != w.title) return false;
  if (w.visible && (IsWindowVisible(h) != FALSE) != *w.visible) return false;
  return true;
}

}  // namespace

uint64_t SteadyMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

namespace {

// The calling thread's CPU time (microseconds) and minor page faults so far.
// One call for both: the thread's user and system times add up to its exact
// run time.
std::pair<uint64_t, uint64_t> ThreadUsage() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return {uint64_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
              uint64_t(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec),
          uint64_t(usage.ru_minflt)};
}

// Whether an entry of `msg` states the thread's CPU time and faults: paints,
// timers and input, the messages a span of the program's work starts or ends
// with. Reading them costs a system call, too much for every message.
bool CarriesUsage(UINT msg) {
  return msg == WM_PAINT || msg == WM_TIMER || (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) ||
         (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST);
}

// The paints this thread is handling, innermost last: (window, log entry).
thread_local std::vector<std::pair<HWND, uint64_t>> t_paints;

// Paints whose handling has returned so far: a wait_painted looks again only
// when this has moved.
std::atomic<uint64_t> g_paintsDone{0};

// The reply of a wait_painted, or null while a window of it has not painted
// yet (or none matches).
Json::Value PaintedReply(const PendingWait& w) {
  HWND top = nullptr;
  for (HWND h : Windows(true))
    if (IsWindowVisible(h) && Matches(h, w)) {
      top = h;
      break;
    }
  if (!top) return Json::Value();
  std::vector<HWND> shown{top};
  EnumChildWindows(
      top,
      [](HWND h, LPARAM lp) -> BOOL {
        if (IsWindowVisible(h)) reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&shown));
  std::sort(shown.begin(), shown.end());
  // Each window's first paint after `since`; the one that returned last ends the wait.
  std::vector<HWND> seen;
  const LoggedMessage* last = nullptr;
  auto& r = Ring();
  std::lock_guard<std::mutex> lk(r.m);
  auto from = std::partition_point(r.items.begin(), r.items.end(),
                                   [&](const LoggedMessage& m) { return m.seq <= w.since; });
  for (auto it = from; it != r.items.end(); ++it) {
    if (it->msg != WM_PAINT || !std::binary_search(shown.begin(), shown.end(), it->hwnd)) continue;
    if (std::find(seen.begin(), seen.end(), it->hwnd) != seen.end()) continue;
    seen.push_back(it->hwnd);
    if (!it->done) return Json::Value();
    if (!last || int32_t(it->doneTime - last->doneTime) >= 0) last = &*it;
  }
  if (seen.size() != shown.size() || !last) return Json::Value();
  Json::Value res(Json::objectValue);
  res["top"] = Num(top);
  res["hwnd"] = Num(last->hwnd);
  res["seq"] = static_cast<Json::UInt64>(last->seq);
  res["time"] = last->doneTime;
  res["threadCpuUs"] = static_cast<Json::UInt64>(last->doneCpuUs);
  res["threadFaults"] = static_cast<Json::UInt64>(last->doneFaults);
  res["windows"] = static_cast<Json::UInt64>(shown.size());
  return res;
}

}  // namespace

void LogMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  std::string cls = ClassOf(hwnd);
  if (IsSecretInput(hwnd, msg, cls)) return;
  const bool usage = CarriesUsage(msg);
  auto [cpuUs, faults] = usage ? ThreadUsage() : std::pair<uint64_t, uint64_t>{};
  auto& r = Ring();
  std::lock_guard<std::mutex> lk(r.m);
  if (msg == WM_PAINT) t_paints.emplace_back(hwnd, r.next);
  r.items.push_back(LoggedMessage{r.next++, GetTickCount(), usage, cpuUs, faults, hwnd, msg, wp,
                                  lp, std::move(cls)});
  if (r.items.size() > kLogCapacity) r.items.pop_front();
}

void LogPaintDone(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  if (msg != WM_PAINT) return;
  // Entries a removed log left behind are dropped on the way to this one.
  while (!t_paints.empty() && t_paints.back().first != hwnd) t_paints.pop_back();
  if (t_paints.empty()) return;
  const uint64_t seq = t_paints.back().second;
  t_paints.pop_back();
  auto [cpuUs, faults] = ThreadUsage();
  const uint32_t now = GetTickCount();
  auto& r = Ring();
  std::lock_guard<std::mutex> lk(r.m);
  auto it = std::partition_point(r.items.begin(), r.items.end(),
                                 [&](const LoggedMessage& m) { return m.seq < seq; });
  if (it == r.items.end() || it->seq != seq) return;  // already out of the ring
  it->done = true;
  it->doneTime = now;
  it->doneCpuUs = cpuUs;
  it->doneFaults = faults;
  ++g_paintsDone;
}

Automation::Automation(bool testMode) : testMode_(testMode) {
  observer_ = AddMessageObserver(nullptr, LogMessage, LogPaintDone);
}

Automation::~Automation() {
  RemoveMessageObserver(observer_);
  auto& r = Ring();
  std::lock_guard<std::mutex> lk(r.m);
  r.items.clear();
}

std::string Automation::Write(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["emitUTF8"] = true;
  b["indentation"] = "";
  return Json::writeString(b, v) + "\n";
}

std::string Automation::Error(const Json::Value& id, const std::string& message) {
  Json::Value reply(Json::objectValue);
  reply["id"] = id;
  reply["ok"] = false;
  reply["error"] = message;
  return Write(reply);
}

std::string Automation::Handle(const std::string& line, std::optional<PendingWait>* wait) {
  Json::CharReaderBuilder rb;
  rb["stackLimit"] = 64;
  rb["rejectDupKeys"] = true;
  std::unique_ptr<Json::CharReader> reader(rb.newCharReader());
  Json::Value req;
  std::string errs;
  bool parsed = false;
  try {  // the reader throws for some bad input (nesting past the stack limit)
    parsed = reader->parse(line.data(), line.data() + line.size(), &req, &errs);
  } catch (const std::exception&) {
  }
  if (!parsed) return Error(Json::nullValue, "invalid JSON");
  if (!req.isObject()) return Error(Json::nullValue, "a request is a JSON object");
  Json::Value id = req.get("id", Json::nullValue);
  const Json::Value* cmd = Arg(req, "cmd");
  if (!cmd || !cmd->isString()) return Error(id, "cmd must be a string");
  try {
    Json::Value result = Run(cmd->asString(), req, wait);
    if (*wait) {
      (*wait)->id = id;
      return {};
    }
    Json::Value reply(Json::objectValue);
    reply["id"] = id;
    reply["ok"] = true;
    reply["result"] = result;
    return Write(reply);
  } catch (const BadArgument& e) {
    return Error(id, e.message);
  } catch (const std::exception&) {  // a client's request never ends the endpoint's thread
    return Error(id, "the request could not be carried out");
  }
}

std::string Automation::Poll(PendingWait& w, uint64_t nowMs) {
  if (w.painted) {
    const uint64_t paints = g_paintsDone.load();
    if (paints != w.seenPaints) {
      w.seenPaints = paints;
      Json::Value res = PaintedReply(w);
      if (!res.isNull()) {
        Json::Value reply(Json::objectValue);
        reply["id"] = w.id;
        reply["ok"] = true;
        reply["result"] = res;
        return Write(reply);
      }
    }
    if (nowMs >= w.deadlineMs) return Error(w.id, "timeout");
    return {};
  }
  if (w.input) {
    if (InputTaken(*w.input)) {
      Json::Value reply(Json::objectValue);
      reply["id"] = w.id;
      reply["ok"] = true;
      reply["result"] = Json::Value(Json::objectValue);
      return Write(reply);
    }
    if (nowMs >= w.deadlineMs) return Error(w.id, "the program did not take the input in time");
    return {};
  }
  for (HWND h : Windows(false))
    if (Matches(h, w)) {
      Json::Value reply(Json::objectValue);
      reply["id"] = w.id;
      reply["ok"] = true;
      reply["result"] = Describe(h);
      return Write(reply);
    }
  if (nowMs >= w.deadlineMs) return Error(w.id, "timeout");
  return {};
}

Json::Value Automation::Run(const std::string& cmd, const Json::Value& req,
                            std::optional<PendingWait>* wait) {
  if (cmd == "list_windows") {
    Json::Value list(Json::arrayValue);
    for (HWND h : Windows(BoolArg(req, "top", false)))
      if (IsWindow(h)) list.append(Describe(h));
    return list;
  }
  if (cmd == "click") {
    auto hwnd = HwndArg(req);
    auto x = IntArg(req, "x", -65536, 65536), y = IntArg(req, "y", -65536, 65536);
    if (!x || !y) throw BadArgument{"x and y are required"};
    POINT pt{static_cast<LONG>(*x), static_cast<LONG>(*y)};
    if (hwnd) ClientToScreen(*hwnd, &pt);
    std::string button = StringArg(req, "button").value_or("left");
    MouseButton b;
    if (button == "left")
      b = MouseButton::Left;
    else if (button == "right")
      b = MouseButton::Right;
    else if (button == "middle")
      b = MouseButton::Middle;
    else
      throw BadArgument{"button must be left, right or middle"};
    bool dbl = BoolArg(req, "double", false);
    InjectMouseMove(pt);
    for (int i = 0; i < (dbl ? 2 : 1); ++i) {
      InjectMouseButton(b, true);
      InjectMouseButton(b, false);
    }
    return AwaitInput(wait);
  }
  if (cmd == "drag") {
    // The left button pressed at the first point, moved through the others
    // and released at the last; points in the window's client coordinates.
    auto hwnd = HwndArg(req);
    const Json::Value* points = Arg(req, "points");
    if (!points || !points->isArray() || points->size() < 2 || points->size() > kMaxDragPoints)
      throw BadArgument{"points is a list of 2 to 256 [x, y] pairs"};
    std::vector<POINT> path;
    for (const auto& p : *points) {
      if (!p.isArray() || p.size() != 2 || !p[0].isInt() || !p[1].isInt() ||
          std::abs(p[0].asInt()) > 65536 || std::abs(p[1].asInt()) > 65536)
        throw BadArgument{"points is a list of 2 to 256 [x, y] pairs"};
      POINT pt{static_cast<LONG>(p[0].asInt()), static_cast<LONG>(p[1].asInt())};
      if (hwnd) ClientToScreen(*hwnd, &pt);
      path.push_back(pt);
    }
    InjectMouseMove(path.front());
    InjectMouseButton(MouseButton::Left, true);
    for (size_t i = 1; i < path.size(); ++i) InjectMouseMove(path[i]);
    InjectMouseButton(MouseButton::Left, false);
    return AwaitInput(wait);
  }
  if (cmd == "type") {
    auto text = StringArg(req, "text");
    if (!text) throw BadArgument{"text is required"};
    for (wchar_t c : winbase::Utf8ToWide(*text)) InjectChar(c);
    return AwaitInput(wait);
  }
  if (cmd == "key") {
    UINT vk = 0;
    if (auto v = IntArg(req, "vk", 1, 254)) vk = static_cast<UINT>(*v);
    if (auto name = StringArg(req, "name")) {
      vk = VkOfName(*name);
      if (!vk) throw BadArgument{"unknown key name"};
    }
    if (!vk) throw BadArgument{"vk or name is required"};
    std::vector<UINT> mods;
    if (const Json::Value* m = Arg(req, "mods")) {
      if (!m->isArray()) throw BadArgument{"mods must be a list"};
      for (const auto& one : *m) {
        UINT mv = one.isString() ? VkOfName(one.asString()) : 0;
        if (mv != VK_SHIFT && mv != VK_CONTROL && mv != VK_MENU)
          throw BadArgument{"mods are shift, ctrl or alt"};
        mods.push_back(mv);
      }
    }
    for (UINT m : mods) InjectKey(m, true);
    InjectKey(vk, true);
    InjectKey(vk, false);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) InjectKey(*it, false);
    return AwaitInput(wait);
  }
  if (cmd == "wait_for") {
    PendingWait w;
    w.cls = StringArg(req, "class").value_or("");
    w.title = StringArg(req, "title").value_or("");
    if (Arg(req, "visible")) w.visible = BoolArg(req, "visible", true);
    w.deadlineMs = SteadyMs() + IntArg(req, "timeout_ms", 0, kMaxWaitMs).value_or(5000);
    *wait = w;
    return Json::Value();
  }
  if (cmd == "wait_painted") {
    PendingWait w;
    w.painted = true;
    w.cls = StringArg(req, "class").value_or("");
    w.notCls = StringArg(req, "not_class").value_or("");
    w.title = StringArg(req, "title").value_or("");
    w.since = static_cast<uint64_t>(IntArg(req, "since", 0, INT64_MAX).value_or(0));
    w.deadlineMs = SteadyMs() + IntArg(req, "timeout_ms", 0, kMaxWaitMs).value_or(5000);
    *wait = w;
    return Json::Value();
  }
  if (cmd == "snapshot") return Snapshot(HwndArg(req));
  if (cmd == "fire_timer") {
    if (!testMode_) throw BadArgument{"fire_timer needs test mode"};
    auto hwnd = HwndArg(req);
    // "id" is the request's own, so the timer's goes by another name.
    auto timer = IntArg(req, "timer", 0, INT64_MAX);
    if (!hwnd || !timer) throw BadArgument{"hwnd and timer are required"};
    if (!FireTimer(*hwnd, static_cast<UINT_PTR>(*timer))) throw BadArgument{"no such timer"};
    return Json::Value(Json::objectValue);
  }
  if (cmd == "advance_clock") {
    if (!testMode_) throw BadArgument{"advance_clock needs test mode"};
    auto ms = IntArg(req, "ms", 0, kMaxAdvanceMs);
    if (!ms) throw BadArgument{"ms is required"};
    winbase::Clock::Advance(static_cast<uint64_t>(*ms));
    Json::Value res(Json::objectValue);
    res["now"] = static_cast<Json::UInt64>(winbase::Clock::NowMs());
    return res;
  }
  if (cmd == "clipboard") {
    Json::Value res(Json::objectValue);
    std::wstring text;
    res["text"] = GetClipboardText(&text) ? Json::Value(winbase::WideToUtf8(text)) : Json::Value();
    Json::Value formats(Json::arrayValue);
    for (UINT f : {CF_TEXT, CF_UNICODETEXT})
      if (IsClipboardFormatAvailable(f)) {
        Json::Value one(Json::objectValue);
        one["format"] = f;
        one["name"] = FormatName(f);
        formats.append(one);
      }
    res["formats"] = formats;
    return res;
  }
  if (cmd == "shell_opens") {
    Json::Value list(Json::arrayValue);
    for (const auto& o : winbase::ShellOpens()) {
      Json::Value one(Json::objectValue);
      one["verb"] = winbase::WideToUtf8(o.verb);
      one["file"] = winbase::WideToUtf8(o.file);
      one["allowed"] = o.allowed;
      one["result"] = o.result;
      list.append(one);
    }
    return list;
  }
  if (cmd == "spawned") {
    Json::Value list(Json::arrayValue);
    for (const auto& p : winbase::SpawnedProcesses()) {
      Json::Value one(Json::objectValue);
      one["application"] = winbase::WideToUtf8(p.application);
      Json::Value args(Json::arrayValue);
      for (const auto& a : p.arguments) args.append(winbase::WideToUtf8(a));
      one["arguments"] = args;
      one["processId"] = p.processId;
      one["error"] = p.error;
      list.append(one);
    }
    return list;
  }
  if (cmd == "message_log") {
    auto since = IntArg(req, "since", 0, INT64_MAX).value_or(0);
    auto max = IntArg(req, "max", 1, kLogCapacity).value_or(1000);
    auto hwnd = Arg(req, "hwnd");
    if (hwnd && !hwnd->isUInt64()) throw BadArgument{"hwnd must be a window number"};
    // Copied out under the lock, described after it: every thread that
    // delivers a message waits on that lock.
    std::vector<LoggedMessage> picked;
    {
      auto& r = Ring();
      std::lock_guard<std::mutex> lk(r.m);
      auto from = std::partition_point(r.items.begin(), r.items.end(), [&](const LoggedMessage& m) {
        return m.seq <= static_cast<uint64_t>(since);
      });
      for (auto it = from; it != r.items.end() && picked.size() < size_t(max); ++it)
        if (!hwnd || Num(it->hwnd) == hwnd->asUInt64()) picked.push_back(*it);
    }
    Json::Value list(Json::arrayValue);
    for (const auto& m : picked) {
      Json::Value one(Json::objectValue);
      one["seq"] = static_cast<Json::UInt64>(m.seq);
      one["time"] = m.time;
      if (m.usage) {
        one["threadCpuUs"] = static_cast<Json::UInt64>(m.threadCpuUs);
        one["threadFaults"] = static_cast<Json::UInt64>(m.threadFaults);
      }
      one["hwnd"] = Num(m.hwnd);
      one["class"] = m.cls;
      one["msg"] = m.msg;
      one["name"] = MessageName(m.msg);
      one["wParam"] = static_cast<Json::UInt64>(m.wp);
      one["lParam"] = static_cast<Json::Int64>(m.lp);
      if (m.done) {
        one["doneTime"] = m.doneTime;
        one["doneThreadCpuUs"] = static_cast<Json::UInt64>(m.doneCpuUs);
        one["doneThreadFaults"] = static_cast<Json::UInt64>(m.doneFaults);
      }
      list.append(one);
    }
    return list;
  }
  throw BadArgument{"unknown command"};
}

}  // namespace winui::display
