#pragma once
// Calls into a replaceable callback, counted so that whoever replaces or
// clears the callback can wait until no other thread is still inside the old
// one. A thread that clears the callback from inside it does not wait for
// itself, and threads that all clear at once from inside it do not wait for
// each other.
#include <condition_variable>
#include <mutex>

#include "winbase/export.h"

namespace winbase {

class WINBASE_API CallGate {
 public:
  // Around every call of the callback; read the callback pointer after Enter.
  void Enter();
  void Leave();
  // After storing the new pointer: returns once every call still in flight
  // belongs to a thread that waits here itself.
  void WaitForCallsInFlight();

 private:
  int& Depth();

  std::mutex mu_;
  std::condition_variable cv_;
  int inFlight_ = 0;
  int waitingDepth_ = 0;
};

}  // namespace winbase
