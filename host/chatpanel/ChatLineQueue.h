#pragma once
// Received chat lines on their way to the chat view. The chat library's
// thread adds them; the view, woken once for all that wait, takes them on
// the UI thread as one batch. The view shows at most a share of lines each
// second; what waits beyond it is the newest lines, the older ones dropped
// and counted, and the count is told once a second.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "QNChatMessage.h"

class ChatLineQueue {
 public:
  // Lines the view shows in a second at most, and lines that wait at most.
  static constexpr int kLinesPerSecond = 200;
  static constexpr size_t kMaxWaiting = kLinesPerSecond;

  // Adds a line (any thread); the oldest waiting line is dropped when the
  // queue is full. True when the view is to be woken: no wake-up is on its
  // way yet.
  bool Push(std::unique_ptr<ChatMsgInfo> line);

  struct Batch {
    // The lines to show now, oldest first.
    std::vector<ChatMsgInfo> lines;
    // Milliseconds until the view is to take again (lines still wait or a
    // count is still to be told); 0 for nothing to come back for.
    unsigned retryMs = 0;
    // A second ended with lines dropped in it: how many (told once).
    size_t droppedInSecond = 0;
  };
  // The UI thread takes what the second's share allows, at `nowMs`: the
  // newest lines that wait, the older ones dropped. The wake-up ends unless
  // lines are left waiting for the next second.
  Batch Take(unsigned long long nowMs);

  size_t Waiting() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::unique_ptr<ChatMsgInfo>> m_waiting;  // oldest first
  bool m_wakePending = false;
  // The second the share counts in, and what it took and dropped so far.
  unsigned long long m_secondStart = 0;
  bool m_secondOpen = false;
  int m_shownInSecond = 0;
  size_t m_droppedInSecond = 0;
};
