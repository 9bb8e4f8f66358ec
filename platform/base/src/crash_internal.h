#pragma once
// The crash hooks' part in the threads CreateThread starts.
#include <cstddef>

namespace winbase_detail {

// Gives the current thread an alternate signal stack for its lifetime while
// crash handling is installed and the thread has none.
class ThreadAltStack {
 public:
  ThreadAltStack();
  ~ThreadAltStack();
  ThreadAltStack(const ThreadAltStack&) = delete;
  ThreadAltStack& operator=(const ThreadAltStack&) = delete;

 private:
  void* stack_ = nullptr;
  size_t size_ = 0;
};

}  // namespace winbase_detail
