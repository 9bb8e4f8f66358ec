#pragma once
// Received chat lines on their way to the chat view. The chat library's
// thread adds them; the view, woken once for all that wait, takes them on
// the UI thread as one batch. The view shows at most a share of lines each
// second; what waits beyond it is the newest lines, the older ones left out
// and counted: the count is told once a second, and the lines left out go
// to the view with the next lines shown, which remembers them (so that the
// presenter can load them) and says how many it left out.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "QNChatMessage.h"

class ChatLineQueue {
 public:
  // Lines the view shows in a second at most, and lines that wait at most.
  static constexpr int kLinesPerSecond = 200;
  static constexpr size_t kMaxWaiting = kLinesPerSecond;
  // Lines left out kept for the view, at most (the newest); older ones are
  // only counted: the view remembers no more than this many lines anyway.
  static constexpr size_t kMaxLeftOutKept = 2000;
  // The text one wake-up takes at most, in UTF-16 units (a line at least):
  // heavy lines are shown over several wake-ups, with keys between them.
  static constexpr size_t kUnitsPerTake = 4096;

  // Adds a line (any thread); the oldest waiting line is left out when the
  // queue is full. True when the view is to be woken: no wake-up is on its
  // way yet.
  bool Push(std::unique_ptr<ChatMsgInfo> line);

  struct Batch {
    // The lines to show now, oldest first.
    std::vector<ChatMsgInfo> lines;
    // The lines left out since the last lines shown, oldest first, all older
    // than `lines` (the newest kMaxLeftOutKept of them), and how many were
    // left out in all; they come only along with lines to show.
    std::vector<ChatMsgInfo> leftOut;
    size_t leftOutCount = 0;
    // Milliseconds until the view is to take again (lines still wait or a
    // count is still to be told); 0 for nothing to come back for.
    unsigned retryMs = 0;
    // A second ended with lines dropped in it: how many (told once).
    size_t droppedInSecond = 0;
  };
  // The UI thread takes what the second's share allows, at `nowMs`: the
  // newest lines that wait, the older ones left out, as much of them as one
  // wake-up's text allows. The wake-up ends unless lines are left waiting,
  // for the next wake-up or the next second.
  Batch Take(unsigned long long nowMs);

  size_t Waiting() const;

 private:
  // Under the lock.
  void LeaveOut(std::unique_ptr<ChatMsgInfo> line);

  mutable std::mutex m_mutex;
  std::vector<std::unique_ptr<ChatMsgInfo>> m_waiting;  // oldest first
  std::deque<std::unique_ptr<ChatMsgInfo>> m_leftOut;   // oldest first
  size_t m_leftOutCount = 0;
  bool m_wakePending = false;
  // The second the share counts in, and what it took and dropped so far.
  unsigned long long m_secondStart = 0;
  bool m_secondOpen = false;
  int m_shownInSecond = 0;
  size_t m_droppedInSecond = 0;
};
