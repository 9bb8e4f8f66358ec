// Per-thread message queues: sent and posted messages, the retrieval order
// (sent, posted, input, paint, timers), timers on the one clock, modal loops
// and the pre-translate walk.
#include <algorithm>
#include <condition_variable>

#include "winbase/clock.h"
#include "winbase/error.h"
#include "winbase/process.h"
#include "wm_internal.h"

namespace winui {
namespace {

// Observer calls in flight: a removal waits for those of other threads, so
// once it returns the observer runs no more; calls on the removing thread
// itself (an observer whose work removes it) are not waited for.
struct ObserverCalls {
  std::mutex m;
  std::condition_variable cv;
};
// Allocated once and not freed, so a thread that delivers or removes observers late in process
// shutdown still finds the mutex and condition variable usable.
ObserverCalls& Calls() {
  static auto* c = new ObserverCalls();
  return *c;
}
// The observers now running on this thread, innermost last. Nested deliveries can list one entry
// several times, and RemoveMessageObserver counts those to know which calls it must not wait for.
thread_local std::vector<const ObserverEntry*> t_runningObservers;

std::mutex& QueuesMutex() {
  static std::mutex m;
  return m;
}
// Holds weak references, so an entry does not keep a queue alive; a lookup must lock() it and cope
// with null.
std::map<DWORD, std::weak_ptr<ThreadQueue>>& Queues() {
  static auto* q = new std::map<DWORD, std::weak_ptr<ThreadQueue>>();
  return *q;
}

void FailPendingSends(ThreadQueue& q);

// Ends the queue with its thread: waiting senders are released and the
// thread's remaining windows are freed without messages (their procedures
// belong to a thread that no longer runs).
struct QueueHolder {
  // Set by CurrentQueue() on first use. It stays null on a thread that never needed a queue, and
  // the destructor then does nothing.
  std::shared_ptr<ThreadQueue> q;
  ~QueueHolder() {
    if (!q) return;
    {
      std::lock_guard<std::mutex> lk(QueuesMutex());
      Queues().erase(q->tid);
    }
    {
      // Cleared under the lock that senders and posters hold while they test it, and before the
      // pending sends are failed. In the other order a send could slip in after the drain and its
      // sender would wait forever.
      std::lock_guard<std::mutex> lk(q->m);
      q->alive = false;
    }
    FailPendingSends(*q);
    // Declared outside the locked block, so the windows themselves are destroyed after the
    // window-manager lock is released.
    std::vector<std::unique_ptr<Window>> dead;
    {
      auto lk = LockWm();
      // Handles are gathered first because the removals below change the table that ForEach is
      // walking.
      std::vector<HWND> mine;
      WM().windows.ForEach([&](Window* w) {
        if (w->queue == q) mine.push_back(w->self);
      });
      for (HWND h : mine) {
        Window* w = W(h);
        if (!w) continue;
        // The handle is unlinked from its parent or from the top-level list, so neither keeps
        // naming a window that is gone.
        if (w->parent) {
          if (Window* p = W(w->parent)) std::erase(p->children, h);
        } else {
          std::erase(WM().topLevels, h);
        }
        ForgetWindowInput(h);
        DetachWindowDCs(w->backing.pixels.data());
        dead.push_back(WM().windows.Remove(reinterpret_cast<uintptr_t>(h)));
      }
      ForgetInputTurn(q.get());
      for (auto& d : dead)
        if (d) d->queue.reset();
    }
  }
};
thread_local QueueHolder t_queue;

// Hands the result to the waiting sender. Both fields are written under the sender's own queue
// lock, the one SendAcross holds while it tests `done`, so the wake-up cannot be missed. Items
// without a sender have nobody to tell.
void Complete(const std::shared_ptr<SentItem>& item, LRESULT result) {
  if (!item->sender) return;
  std::lock_guard<std::mutex> lk(item->sender->m);
  item->result = result;
  item->done = true;
  item->sender->Bump();
}

// Answers every waiting sender with 0. The list is swapped out first, so this queue's lock is not
// held while Complete takes a sender's lock; two queues are never locked together here.
void FailPendingSends(ThreadQueue& q) {
  std::deque<std::shared_ptr<SentItem>> pending;
  {
    std::lock_guard<std::mutex> lk(q.m);
    pending.swap(q.sent);
  }
  for (auto& it : pending) Complete(it, 0);
}

// Runs one sent item on the receiving thread: either the function from RunOnOwner or a message for
// a window. A window destroyed in the meantime gives 0, but the item is still completed so that
// its sender goes on.
void ProcessSent(ThreadQueue& q, const std::shared_ptr<SentItem>& item) {
  ++q.inSend;
  LRESULT r = 0;
  if (item->call)
    r = item->call();
  else if (IsWindow(item->hwnd))
    r = Deliver(item->hwnd, item->msg, item->wp, item->lp);
  --q.inSend;
  Complete(item, r);
}

// Serves every message other threads sent to this one.
void DrainSent(ThreadQueue& q) {
  // Items leave one at a time and run with the lock released, since a window procedure may post or
  // send to this same queue. Whatever arrives meanwhile is served too.
  for (;;) {
    std::shared_ptr<SentItem> item;
    {
      std::lock_guard<std::mutex> lk(q.m);
      if (q.sent.empty()) return;
      item = q.sent.front();
      q.sent.pop_front();
    }
    ProcessSent(q, item);
  }
}

// Queues the item on the target thread and blocks until it is completed. The result is 0 when the
// target has ended, which a caller cannot tell from a genuine 0.
LRESULT SendAcross(const std::shared_ptr<ThreadQueue>& target, std::shared_ptr<SentItem> item) {
  auto self = CurrentQueue();
  item->sender = self;
  {
    std::lock_guard<std::mutex> lk(target->m);
    if (!target->alive) return 0;
    target->sent.push_back(item);
    target->Bump();
  }
  // Serve sends aimed at us while we wait, so two threads sending to each
  // other cannot deadlock.
  std::unique_lock<std::mutex> lk(self->m);
  // `done` is guarded by this thread's queue lock, not the target's. The wait below has no
  // condition of its own because posts and other news also wake it, and this loop then tests
  // again.
  while (!item->done) {
    if (!self->sent.empty()) {
      auto in = self->sent.front();
      self->sent.pop_front();
      lk.unlock();
      ProcessSent(*self, in);
      lk.lock();
      continue;
    }
    self->cv.wait(lk);
  }
  return item->result;
}

// A range of 0 to 0 means no filtering; otherwise both ends are included.
bool InRange(UINT msg, UINT mn, UINT mx) {
  return (mn == 0 && mx == 0) || (msg >= mn && msg <= mx);
}

// The windows a retrieval filter accepts: the window and its descendants.
// Collected before any queue lock is taken (the window-manager lock comes first).
std::vector<HWND> FilterFamily(HWND filter) {
  std::vector<HWND> fam;
  if (!filter || filter == reinterpret_cast<HWND>(-1)) return fam;
  auto lk = LockWm();
  fam.push_back(filter);
  // The list grows while it is walked, so children, grandchildren and so on are reached in turn.
  // It goes by index because inserting may move the vector's storage.
  for (size_t i = 0; i < fam.size(); ++i)
    if (Window* w = W(fam[i])) fam.insert(fam.end(), w->children.begin(), w->children.end());
  return fam;
}

bool MatchHwnd(HWND filter, const std::vector<HWND>& family, HWND h) {
  if (!filter) return true;
  // The special filter -1 accepts only messages that have no window, such as those from
  // PostThreadMessageW.
  if (filter == reinterpret_cast<HWND>(-1)) return h == nullptr;
  return std::find(family.begin(), family.end(), h) != family.end();
}

// Makes a WM_PAINT from the windows' update rectangles; nothing is stored in a queue. There is no
// remove flag, so the same window is found again until its update rectangle becomes empty.
bool FindPaint(ThreadQueue& q, const std::shared_ptr<ThreadQueue>& self, HWND filter, MSG* out) {
  if (!q.paintPending) return false;
  auto lk = LockWm();
  HWND found = nullptr;
  bool any = false;
  WM().windows.ForEach([&](Window* w) {
    if (found || w->queue != self || IsRectEmpty(&w->update)) return;
    // Noted before the visibility and filter tests: a hidden or filtered-out window still needs
    // painting later, so the pending flag may be cleared only when no window of this thread has an
    // update rectangle.
    any = true;
    for (Window* a = w; a; a = W(a->parent))
      if (!(a->style & WS_VISIBLE)) return;
    if (filter && !(filter == w->self)) return;
    found = w->self;
  });
  if (!any) q.paintPending = false;
  if (!found) return false;
  // Parents paint before their children: children draw over them in the
  // top-level window's backing store.
  for (Window* a = W(W(found)->parent); a; a = W(a->parent))
    if (!IsRectEmpty(&a->update) && a->queue == self) found = a->self;
  *out = MSG{found, WM_PAINT, 0, 0, GetTickCount(), WM().cursorPos};
  return true;
}

// Picks the matching timer that has been due longest. At time 100, timers due at 90 and 70 give
// the one due at 70, so a fast timer cannot starve a slower one.
bool FindTimer(ThreadQueue& q, HWND filter, UINT mn, UINT mx, MSG* out, bool remove) {
  std::lock_guard<std::mutex> lk(q.m);
  uint64_t now = winbase::Clock::NowMs();
  Timer* best = nullptr;
  for (Timer& t : q.timers) {
    if (t.due > now) continue;
    UINT m = t.hover ? WM_MOUSEHOVER : WM_TIMER;
    if (!InRange(m, mn, mx) || (filter && filter != t.hwnd)) continue;
    if (!best || t.due < best->due) best = &t;
  }
  if (!best) return false;
  // A hover timer fires once and is erased, while an ordinary one is rearmed. The message is
  // filled in first because `best` points into the vector being changed.
  if (best->hover) {  // the caller fills in the cursor position
    *out = MSG{best->hwnd, WM_MOUSEHOVER, 0, 0, static_cast<DWORD>(now), POINT{}};
    if (remove) q.timers.erase(q.timers.begin() + (best - q.timers.data()));
    return true;
  }
  *out = MSG{
      best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), static_cast<DWORD>(now),
      POINT{}};
  // The next due time counts from now, not from the missed one. With an interval of 50 and a due
  // time of 100, retrieval at 260 sets 310, so the thread gets one message instead of four.
  if (remove) best->due = now + best->interval;  // never piles up
  return true;
}

// Gives UINT64_MAX when there are no timers. The caller holds the queue's lock.
uint64_t NextDue(ThreadQueue& q) {
  uint64_t d = UINT64_MAX;
  for (Timer& t : q.timers) d = std::min(d, t.due);
  return d;
}

// The common core of GetMessageW and PeekMessageW. Each round looks through the sources in
// priority order and returns at the first match; with `wait` set it sleeps and starts over, so it
// can then return only true.
bool Retrieve(MSG* out, HWND filter, UINT mn, UINT mx, UINT flags, bool wait) {
  auto self = CurrentQueue();
  ThreadQueue& q = *self;
  bool remove = flags & PM_REMOVE;
  for (;;) {
    EndInputTurn();  // back for more: what this thread took before is handled
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lk(q.m);
      // Read before any source is examined. Anything that arrives during the scan changes `seq`,
      // and the wait at the bottom then ends at once instead of sleeping over it.
      seen = q.seq;
    }
    DrainSent(q);
    std::vector<HWND> family = FilterFamily(filter);
    {
      std::lock_guard<std::mutex> lk(q.m);
      for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!InRange(it->message, mn, mx) || !MatchHwnd(filter, family, it->hwnd)) continue;
        *out = *it;
        if (remove) q.posted.erase(it);
        return true;
      }
      // Quit is a flag looked at only after the posted messages, so matching messages posted
      // earlier or later are still handled before WM_QUIT. A window filter holds it back.
      if (q.quit && !filter && InRange(WM_QUIT, mn, mx)) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), POINT{}};
        if (remove) q.quit = false;
        return true;
      }
    }
    // input: cook raw events one at a time (cooking sends messages)
    for (;;) {
      {
        // Cooked messages that the filter refuses stay here for a later retrieval. The lock is
        // dropped before the next raw event is cooked, because cooking can run window procedures
        // that use this queue.
        std::lock_guard<std::mutex> lk(q.m);
        for (auto it = q.cooked.begin(); it != q.cooked.end(); ++it) {
          if (!InRange(it->message, mn, mx) || !MatchHwnd(filter, family, it->hwnd)) continue;
          *out = *it;
          if (remove) q.cooked.erase(it);
          return true;
        }
      }
      RawInput r;
      if (!TakeInput(self, &r)) break;
      MSG m;
      if (CookInput(r, &m)) {
        std::lock_guard<std::mutex> lk(q.m);
        q.cooked.push_back(m);
      }
    }
    if (InRange(WM_PAINT, mn, mx) && FindPaint(q, self, filter, out)) return true;
    if (FindTimer(q, filter, mn, mx, out, remove)) {
      // Done after FindTimer has released the queue lock, since CancelHover takes the
      // window-manager lock first and then the queue's.
      if (out->message == WM_MOUSEHOVER) {
        POINT pt;
        GetCursorPos(&pt);
        ScreenToClient(out->hwnd, &pt);
        out->lParam = MAKELPARAM(pt.x, pt.y);
        if (remove) CancelHover(out->hwnd);  // one report per request
      }
      return true;
    }
    EndInputTurn();  // nothing more comes of what was taken
    if (!wait) {
      // Remembers which state this failed look was based on. WaitMessage compares against it, so a
      // message that arrives between the two calls is not slept through.
      q.idleSeq = seen;
      return false;
    }
    std::unique_lock<std::mutex> lk(q.m);
    uint64_t now = winbase::Clock::NowMs();
    uint64_t due = NextDue(q);
    // With no timers `due` is UINT64_MAX, so the sleep is capped at one hour (3,600,000 ms), after
    // which the loop simply scans again.
    uint64_t deadline = std::min(due, now + 60 * 60 * 1000);
    if (due <= now) continue;
    winbase::Clock::WaitUntil(q.cv, lk, deadline, [&] { return q.seq != seen; });
  }
}

// The modal loops running on this thread, outermost first, each as window, ended flag and result.
// It points at a local vector of the outermost RunModalLoop and is null when none runs.
thread_local std::vector<std::pair<HWND, std::pair<bool, INT_PTR>>>* t_modal = nullptr;

// A queue holds at most this many posted messages, as the system's own do:
// a thread that posts faster than its target takes them out is told so
// (ERROR_NOT_ENOUGH_QUOTA) and keeps its payload, instead of the queue
// growing without bound.
constexpr size_t kPostedLimit = 10000;

// Appends a posted message to `q` (its lock held); false when it is full.
bool PostLocked(ThreadQueue& q, const MSG& msg) {
  // With 9,999 messages waiting one more is accepted; at 10,000 the post is refused. Sent messages
  // and the quit flag do not count.
  if (q.posted.size() >= kPostedLimit) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return false;
  }
  q.posted.push_back(msg);
  q.Bump();
  return true;
}

}  // namespace

// Creates and registers the thread's queue on first use. Until then PostThreadMessageW cannot find
// the thread.
std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!t_queue.q) {
    auto q = std::make_shared<ThreadQueue>();
    q->tid = GetCurrentThreadId();
    {
      std::lock_guard<std::mutex> lk(QueuesMutex());
      Queues()[q->tid] = q;
    }
    t_queue.q = q;
  }
  return t_queue.q;
}

std::shared_ptr<ThreadQueue> QueueOf(HWND h) {
  auto lk = LockWm();
  Window* w = W(h);
  return w ? w->queue : nullptr;
}

// Also true for an unknown window or one without a queue. It reads the thread's holder directly,
// so asking does not create a queue.
bool IsOwnerThread(HWND h) {
  auto q = QueueOf(h);
  return !q || q == t_queue.q;
}

void WakeQueue(const std::shared_ptr<ThreadQueue>& q) {
  if (!q) return;
  std::lock_guard<std::mutex> lk(q->m);
  q->Bump();
}

// Runs `fn` at once when this is the owner thread or the window has no queue; otherwise the owner
// runs it while this thread waits. A 0 may also mean that the owner ended before running it.
LRESULT RunOnOwner(HWND h, std::function<LRESULT()> fn) {
  auto q = QueueOf(h);
  if (!q || q == t_queue.q) return fn();
  auto item = std::make_shared<SentItem>();
  item->hwnd = h;
  item->call = std::move(fn);
  return SendAcross(q, item);
}

namespace {
// Calls `fn` of the observer `o` unless it was removed; true when it ran.
bool RunObserver(const std::shared_ptr<ObserverEntry>& o, const MessageObserver& fn, HWND h,
                 UINT msg, WPARAM wp, LPARAM lp) {
  auto& calls = Calls();
  {
    std::lock_guard<std::mutex> lk(calls.m);
    // The test and the count happen under one lock. A removal therefore either sees this call as
    // active and waits for it, or has already set `removed` and the call does not start.
    if (o->removed) return false;
    ++o->active;
  }
  t_runningObservers.push_back(o.get());
  fn(h, msg, wp, lp);
  t_runningObservers.pop_back();
  {
    std::lock_guard<std::mutex> lk(calls.m);
    --o->active;
  }
  calls.cv.notify_all();
  return true;
}
}  // namespace

// Procedure and observers are copied under the window-manager lock and called without it, because
// they may send messages, destroy the window or change the observers. The shared pointers keep
// removed entries valid until the end.
LRESULT Deliver(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC proc;
  std::vector<std::shared_ptr<ObserverEntry>> obs;
  {
    auto lk = LockWm();
    Window* w = W(h);
    if (!w) return 0;
    proc = w->proc;
    for (auto& [id, o] : WM().observers)
      if (o->hwnd == h || !o->hwnd) obs.push_back(o);
  }
  // Those of `obs` whose `done` is owed once the procedure returned.
  size_t owed = 0;
  for (auto& o : obs)
    if (RunObserver(o, o->fn, h, msg, wp, lp) && o->done) obs[owed++] = o;
  // The loop above packed the entries in place; `owed` never passes the entry being read. If the
  // first of three was removed and the others have a `done`, they move to places 0 and 1 and the
  // size becomes 2.
  obs.resize(owed);
  LRESULT r = proc ? proc(h, msg, wp, lp) : DefWindowProcW(h, msg, wp, lp);
  if (msg == WM_PAINT) PaintPresentedFrame(h);
  // RunObserver tests `removed` again, so an observer removed while the procedure ran gets no
  // closing call.
  for (auto& o : obs) RunObserver(o, o->done, h, msg, wp, lp);
  return r;
}

void DropTimers(HWND h) {
  auto q = QueueOf(h);
  if (!q) return;
  std::lock_guard<std::mutex> lk(q->m);
  std::erase_if(q->timers, [h](const Timer& t) { return t.hwnd == h; });
}

void AddHoverTimer(HWND h, DWORD ms) {
  auto q = QueueOf(h);
  if (!q) return;
  std::lock_guard<std::mutex> lk(q->m);
  // One hover timer per window: a new request restarts the delay.
  std::erase_if(q->timers, [h](const Timer& t) { return t.hover && t.hwnd == h; });
  Timer t;
  t.hwnd = h;
  t.hover = true;
  t.interval = ms;
  t.due = winbase::Clock::NowMs() + ms;
  q->timers.push_back(t);
  // A thread already asleep chose its deadline without this timer, so it must wake and work it out
  // again.
  q->Bump();
}

void CancelHover(HWND h) {
  {
    auto lk = LockWm();
    if (WM().hoverTrack == h) WM().hoverTrack = nullptr;
  }
  auto q = QueueOf(h);
  if (!q) return;
  std::lock_guard<std::mutex> lk(q->m);
  std::erase_if(q->timers, [h](const Timer& t) { return t.hover && t.hwnd == h; });
}

namespace {
// One idle moment of a nested loop: the idle hook, else a wait for news.
void IdleOrWait() {
  std::function<bool()> idle;
  {
    auto lk = LockWm();
    // Copied so that the handler runs without the lock and may replace itself. When it returns
    // true the calling loop looks for messages again without waiting.
    idle = WM().idleHandler;
  }
  if (idle && idle()) return;
  WaitMessage();
}
}  // namespace

// Pumps messages until EndModalLoop marks this loop as ended, the window disappears or WM_QUIT
// arrives. In the last two cases the result is normally still the initial 0.
INT_PTR RunModalLoop(HWND hwnd) {
  std::vector<std::pair<HWND, std::pair<bool, INT_PTR>>> frames;
  if (!t_modal) t_modal = &frames;
  auto* stack = t_modal;
  stack->push_back({hwnd, {false, 0}});
  // An index rather than a reference, because a nested loop pushes onto the same vector and may
  // move it. Nested loops pop their entry before returning, so this one is last again at the end.
  size_t idx = stack->size() - 1;
  INT_PTR result = 0;
  for (;;) {
    if ((*stack)[idx].second.first || !IsWindow(hwnd)) break;
    MSG m;
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        // Taking WM_QUIT cleared the flag, so it is set again for the loops outside this one.
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      PumpMessage(&m);
      continue;
    }
    // A peek that returns nothing may still have served a send from another thread that ended this
    // loop; going idle then would delay the exit.
    if ((*stack)[idx].second.first) break;
    IdleOrWait();
  }
  result = (*stack)[idx].second.second;
  stack->pop_back();
  // The vector is about to go out of scope with this outermost loop.
  if (stack == &frames) t_modal = nullptr;
  return result;
}

// Offers each message to `onMessage` before anything else sees it. Dispatch passes it on, End
// leaves the loop, and any other step swallows it and continues. The pre-translate walk is not
// used here.
void RunTrackingLoop(const std::function<TrackStep(MSG&)>& onMessage) {
  for (;;) {
    MSG m;
    if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      IdleOrWait();
      continue;
    }
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    TrackStep step = onMessage(m);
    if (step == TrackStep::Dispatch) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    if (step == TrackStep::End) return;
  }
}

BOOL EndModalLoop(HWND hwnd, INT_PTR result) {
  if (!IsWindow(hwnd)) return FALSE;
  // The list of loops belongs to a thread, so the search has to run on the window's owner.
  return static_cast<BOOL>(RunOnOwner(hwnd, [=]() -> LRESULT {
    if (!t_modal) return FALSE;
    // Searched from the innermost outwards, skipping loops already ended: if a window runs two
    // nested loops, the first call ends the inner and the second the outer. The loop only leaves
    // once control is back in it.
    for (auto it = t_modal->rbegin(); it != t_modal->rend(); ++it) {
      if (it->first == hwnd && !it->second.first) {
        it->second = {true, result};
        WakeQueue(CurrentQueue());
        return TRUE;
      }
    }
    return FALSE;
  }));
}

bool IsInModalLoop(HWND hwnd) {
  return RunOnOwner(hwnd, [=]() -> LRESULT {
    if (!t_modal) return FALSE;
    // A loop that was told to end but has not returned yet no longer counts.
    for (auto& f : *t_modal)
      if (f.first == hwnd && !f.second.first) return TRUE;
    return FALSE;
  });
}

void SetModalIdleHandler(std::function<bool()> fn) {
  auto lk = LockWm();
  WM().idleHandler = std::move(fn);
}

void SetPreTranslateHandler(HWND hwnd, PreTranslateProc proc, void* ctx) {
  auto lk = LockWm();
  if (Window* w = W(hwnd)) {
    w->pretranslate = proc;
    w->pretranslateCtx = ctx;
  }
}

// Goes from the message's window up through its parents, `stop` included, until a handler takes
// the message. A null `stop` walks to the top; a message without a window gives FALSE.
BOOL WalkPreTranslateTree(HWND stop, MSG* msg) {
  for (HWND h = msg->hwnd; h;) {
    PreTranslateProc proc;
    void* ctx;
    HWND next = nullptr;
    {
      auto lk = LockWm();
      Window* w = W(h);
      if (!w) return FALSE;
      proc = w->pretranslate;
      ctx = w->pretranslateCtx;
      // The parent is read before the handler runs, since the handler may destroy this window.
      if (w->parent) next = w->parent;
    }
    if (proc && proc(h, msg, ctx)) return TRUE;
    if (h == stop) break;
    h = next;
  }
  return FALSE;
}

void PumpMessage(MSG* msg) {
  if (WalkPreTranslateTree(nullptr, msg)) return;
  TranslateMessage(msg);
  DispatchMessageW(msg);
}

int AddMessageObserver(HWND hwnd, MessageObserver fn) {
  return AddMessageObserver(hwnd, std::move(fn), nullptr);
}

int AddMessageObserver(HWND hwnd, MessageObserver fn, MessageObserver done) {
  auto e = std::make_shared<ObserverEntry>();
  e->hwnd = hwnd;
  e->fn = std::move(fn);
  e->done = std::move(done);
  auto lk = LockWm();
  int id = WM().nextObserver++;
  WM().observers[id] = std::move(e);
  return id;
}

void RemoveMessageObserver(int id) {
  std::shared_ptr<ObserverEntry> e;
  {
    auto lk = LockWm();
    auto it = WM().observers.find(id);
    if (it == WM().observers.end()) return;
    // Taken off the list first, so new deliveries no longer pick it up. Deliveries that already
    // copied it are stopped by `removed`. The window-manager lock is released before the wait
    // because a running observer may need it.
    e = std::move(it->second);
    WM().observers.erase(it);
  }
  auto& calls = Calls();
  std::unique_lock<std::mutex> lk(calls.m);
  e->removed = true;
  int mine =
      static_cast<int>(std::count(t_runningObservers.begin(), t_runningObservers.end(), e.get()));
  // With three calls active, one of them on this thread, this waits until one is left; waiting for
  // zero would mean waiting for itself.
  calls.cv.wait(lk, [&] { return e->active <= mine; });
}

}  // namespace winui

using namespace winui;

// A send within the thread calls the procedure directly and overtakes everything queued. Only a
// send to another thread goes through the queue and blocks.
LRESULT SendMessageW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto q = QueueOf(h);
  if (!q) return IsWindow(h) ? Deliver(h, msg, wp, lp) : 0;
  if (q == CurrentQueue()) return Deliver(h, msg, wp, lp);
  auto item = std::make_shared<SentItem>();
  item->hwnd = h;
  item->msg = msg;
  item->wp = wp;
  item->lp = lp;
  return SendAcross(q, item);
}

BOOL SendNotifyMessageW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto q = QueueOf(h);
  if (!q) return IsWindow(h) ? (Deliver(h, msg, wp, lp), TRUE) : FALSE;
  if (q == CurrentQueue()) {
    Deliver(h, msg, wp, lp);
    return TRUE;
  }
  auto item = std::make_shared<SentItem>();  // no sender: nobody waits for it
  item->hwnd = h;
  item->msg = msg;
  item->wp = wp;
  item->lp = lp;
  std::lock_guard<std::mutex> lk(q->m);
  if (!q->alive) return FALSE;
  // TRUE means queued, not handled: if the target ends first, the item is dropped.
  q->sent.push_back(item);
  q->Bump();
  return TRUE;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  return proc ? proc(h, msg, wp, lp) : 0;
}

BOOL PostMessageW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (!h) {
    auto q = CurrentQueue();
    std::lock_guard<std::mutex> lk(q->m);
    return PostLocked(*q, MSG{nullptr, msg, wp, lp, GetTickCount(), POINT{}});
  }
  std::shared_ptr<ThreadQueue> q;
  POINT pt;
  {
    auto lk = LockWm();
    Window* w = W(h);
    // The window-manager lock is released before the queue's is taken below, so `alive` has to be
    // tested again there.
    if (!w || w->destroying || !w->queue) return FALSE;  // the poster keeps its payload
    q = w->queue;
    pt = WM().cursorPos;
  }
  std::lock_guard<std::mutex> lk(q->m);
  if (!q->alive) return FALSE;
  return PostLocked(*q, MSG{h, msg, wp, lp, GetTickCount(), pt});
}

BOOL PostThreadMessageW(DWORD tid, UINT msg, WPARAM wp, LPARAM lp) {
  std::shared_ptr<ThreadQueue> q;
  {
    std::lock_guard<std::mutex> lk(QueuesMutex());
    auto it = Queues().find(tid);
    // The queue may be on its way out while still listed; lock() then gives null and the post
    // fails.
    if (it != Queues().end()) q = it->second.lock();
  }
  if (!q) return FALSE;
  std::lock_guard<std::mutex> lk(q->m);
  if (!q->alive) return FALSE;
  return PostLocked(*q, MSG{nullptr, msg, wp, lp, GetTickCount(), POINT{}});
}

void PostQuitMessage(int code) {
  auto q = CurrentQueue();
  std::lock_guard<std::mutex> lk(q->m);
  // A flag and not a posted message: it cannot fail on a full queue, and repeated calls before
  // retrieval give one WM_QUIT with the last code.
  q->quit = true;
  q->quitCode = code;
  q->Bump();
}

BOOL GetMessageW(LPMSG msg, HWND h, UINT mn, UINT mx) {
  if (!msg) return -1;
  Retrieve(msg, h, mn, mx, PM_REMOVE, true);
  return msg->message != WM_QUIT;
}

BOOL PeekMessageW(LPMSG msg, HWND h, UINT mn, UINT mx, UINT remove) {
  if (!msg) return FALSE;
  return Retrieve(msg, h, mn, mx, remove, false);
}

BOOL WaitMessage() {
  auto q = CurrentQueue();
  uint64_t seen;
  {
    std::lock_guard<std::mutex> lk(q->m);
    // Uses the state recorded by the last failed peek, once. If that peek saw 7 and a post has
    // since made it 8, this returns at once; without a record, only news from now on counts.
    seen = q->idleSeq != UINT64_MAX ? q->idleSeq : q->seq;
    q->idleSeq = UINT64_MAX;
    if (q->seq != seen) return TRUE;
  }
  std::unique_lock<std::mutex> lk(q->m);
  uint64_t now = winbase::Clock::NowMs();
  uint64_t due = NextDue(*q);
  if (due <= now) return TRUE;
  // Returning does not promise a message: a timer may be due or the hour may be over, so callers
  // must look again.
  winbase::Clock::WaitUntil(q->cv, lk, std::min(due, now + 60 * 60 * 1000),
                            [&] { return q->seq != seen; });
  return TRUE;
}

BOOL InSendMessage() { return CurrentQueue()->inSend > 0; }

DWORD GetMessageTime() { return GetTickCount(); }

DWORD GetMessagePos() {
  POINT pt;
  GetCursorPos(&pt);
  return static_cast<DWORD>(MAKELONG(pt.x, pt.y));
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a procedure registered with SetTimer is called: a posted WM_TIMER
    // with a made-up lParam must not become a jump to an arbitrary address.
    auto q = CurrentQueue();
    TIMERPROC proc = nullptr;
    {
      std::lock_guard<std::mutex> lk(q->m);
      for (Timer& t : q->timers)
        if (!t.hover && t.hwnd == msg->hwnd && t.id == msg->wParam &&
            reinterpret_cast<LPARAM>(t.proc) == msg->lParam)
          proc = t.proc;
    }
    // A timer killed or replaced after its message was retrieved is no longer found, and its
    // procedure is not called. The call below is made without the lock, so the procedure may set
    // or kill timers.
    if (!proc) return 0;
    proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  LRESULT r = Deliver(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  EndInputTurn();
  return r;
}

UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT ms, TIMERPROC proc) {
  std::shared_ptr<ThreadQueue> q;
  if (h) {
    q = QueueOf(h);  // a window's timer lives on its owner thread, whoever sets it
    if (!q) return 0;
  } else {
    q = CurrentQueue();
  }
  ms = std::clamp<UINT>(ms, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  std::lock_guard<std::mutex> lk(q->m);
  if (!h) {
    bool known = false;
    // Without a window, the given id is kept only if it names a live timer of this thread; 0 never
    // does. Otherwise the queue hands out a fresh id, which the caller must take from the return
    // value.
    for (Timer& t : q->timers) known = known || (!t.hwnd && t.id == id && id);
    if (!known) id = q->nextThreadTimerId++;
  }
  // Setting an existing window and id pair replaces that timer and restarts its interval.
  std::erase_if(q->timers, [&](const Timer& t) { return !t.hover && t.hwnd == h && t.id == id; });
  Timer t;
  t.hwnd = h;
  t.id = id;
  t.interval = ms;
  t.due = winbase::Clock::NowMs() + ms;
  t.proc = proc;
  q->timers.push_back(t);
  q->Bump();
  // A window's timer may have id 0, but a return of 0 means failure, so 1 is returned for it.
  return id ? id : 1;
}

BOOL KillTimer(HWND h, UINT_PTR id) {
  auto q = h ? QueueOf(h) : CurrentQueue();
  if (!q) return FALSE;
  std::lock_guard<std::mutex> lk(q->m);
  size_t n = std::erase_if(q->timers,
                           [&](const Timer& t) { return !t.hover && t.hwnd == h && t.id == id; });
  // A WM_TIMER already taken into the posted queue would not exist here: timer
  // messages are made at retrieval time, so nothing stale can follow.
  return n ? TRUE : FALSE;
}

size_t winui::PostedMessageCount(HWND h) {
  auto q = h ? QueueOf(h) : CurrentQueue();
  if (!q) return 0;
  std::lock_guard<std::mutex> lk(q->m);
  // Counts the whole queue of the owner thread, not just the messages for this window.
  return q->posted.size();
}

BOOL winui::FireTimer(HWND h, UINT_PTR id) {
  auto q = h ? QueueOf(h) : nullptr;
  if (!q) return FALSE;
  std::lock_guard<std::mutex> lk(q->m);
  for (Timer& t : q->timers)
    if (!t.hover && t.hwnd == h && t.id == id) {
      t.due = 0;  // due before any other: the next retrieval makes its WM_TIMER
      q->Bump();
      return TRUE;
    }
  return FALSE;
}

BOOL EndDialog(HWND dlg, INT_PTR result) {
  if (!IsWindow(dlg)) return FALSE;
  return static_cast<BOOL>(RunOnOwner(dlg, [=]() -> LRESULT {
    // Already on the owner thread, so EndModalLoop searches directly. FALSE means that no running
    // modal loop belongs to the dialog.
    if (!EndModalLoop(dlg, result)) ShowWindow(dlg, SW_HIDE);  // a modeless dialog only hides
    return TRUE;
  }));
}
