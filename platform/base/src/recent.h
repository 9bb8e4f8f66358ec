#pragma once
// The newest requests of one kind, kept for whoever inspects what the process
// asked the system to do (tests, the automation endpoint).
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace winbase_detail {

template <class T>
class RecentList {
 public:
  static constexpr size_t kKept = 64;

  void Add(T item) {
    std::lock_guard<std::mutex> lk(mutex_);
    items_.push_back(std::move(item));
    if (items_.size() > kKept) items_.pop_front();
  }
  std::vector<T> List() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return {items_.begin(), items_.end()};
  }
  void Clear() {
    std::lock_guard<std::mutex> lk(mutex_);
    items_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<T> items_;
};

}  // namespace winbase_detail
