#include "winbase/callgate.h"

namespace winbase {

int& CallGate::Depth() {
  // Depth of calls the current thread is inside, per gate: a thread may be in
  // one gate's callback while another gate's callback runs inside it. Plain
  // arrays: they must outlive the thread's own destructors, since a gate may be
  // used from static destructors at exit.
  struct Slot {
    const CallGate* gate;
    int depth;
  };
  constexpr int kSlots = 16;
  thread_local Slot slots[kSlots];
  thread_local int spare = 0;
  for (auto& s : slots)
    if (s.gate == this) return s.depth;
  for (auto& s : slots) {
    if (s.gate == nullptr || s.depth == 0) {
      s.gate = this;
      s.depth = 0;
      return s.depth;
    }
  }
  // More gates busy on one thread than slots: count without telling them apart.
  return spare;
}

void CallGate::Enter() {
  std::lock_guard<std::mutex> lk(mu_);
  ++inFlight_;
  ++Depth();
}

void CallGate::Leave() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    --inFlight_;
    --Depth();
  }
  cv_.notify_all();
}

void CallGate::WaitForCallsInFlight() {
  std::unique_lock<std::mutex> lk(mu_);
  int own = Depth();
  waitingDepth_ += own;
  if (own > 0) cv_.notify_all();
  cv_.wait(lk, [&] { return inFlight_ <= waitingDepth_; });
  waitingDepth_ -= own;
}

}  // namespace winbase
