#pragma once
// Calls made while a test holds the machine at a step, as a slow device or
// network would hold it.
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "vorlatic_control.h"

namespace vorlatic_test {

// Runs `call` on a thread of its own while the machine is held at `step`:
// true when it returned meanwhile. A call that waits for the machine is let
// go after a generous bound, so the test fails instead of hanging.
inline bool ReturnsWhileHeld(vorlatic::control::Step step, const std::function<void()>& call) {
  std::promise<void> done;
  std::future<void> returned = done.get_future();
  std::thread caller([&] {
    call();
    done.set_value();
  });
  bool ok = returned.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!ok) vorlatic::control::Hold(step, false);
  caller.join();
  return ok;
}

}  // namespace vorlatic_test
