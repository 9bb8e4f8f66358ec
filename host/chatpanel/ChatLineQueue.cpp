#include "ChatLineQueue.h"

#include <algorithm>

void ChatLineQueue::LeaveOut(std::unique_ptr<ChatMsgInfo> line) {
  ++m_droppedInSecond;
  ++m_leftOutCount;
  m_leftOut.push_back(std::move(line));
  if (m_leftOut.size() > kMaxLeftOutKept) m_leftOut.pop_front();
}

bool ChatLineQueue::Push(std::unique_ptr<ChatMsgInfo> line) {
  if (!line) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_waiting.size() >= kMaxWaiting) {
    LeaveOut(std::move(m_waiting.front()));
    m_waiting.erase(m_waiting.begin());
  }
  m_waiting.push_back(std::move(line));
  if (m_wakePending) return false;
  m_wakePending = true;
  return true;
}

ChatLineQueue::Batch ChatLineQueue::Take(unsigned long long nowMs) {
  Batch batch;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_secondOpen || nowMs - m_secondStart >= 1000) {
    batch.droppedInSecond = m_droppedInSecond;
    m_droppedInSecond = 0;
    m_shownInSecond = 0;
    m_secondStart = nowMs;
    m_secondOpen = true;
  }
  const size_t share = size_t(kLinesPerSecond - m_shownInSecond);
  if (share > 0 && !m_waiting.empty()) {
    // The newest lines are shown; the older ones that do not fit are left
    // out, and go with them.
    const size_t take = std::min(share, m_waiting.size());
    const size_t older = m_waiting.size() - take;
    for (size_t i = 0; i < older; ++i) LeaveOut(std::move(m_waiting[i]));
    // Oldest first, as many as the wake-up's text allows; the rest wait.
    size_t units = 0, taken = 0;
    for (size_t i = older; i < m_waiting.size(); ++i, ++taken) {
      const size_t u = m_waiting[i]->text.size();
      if (taken > 0 && units + u > kUnitsPerTake) break;
      units += u;
    }
    batch.lines.reserve(taken);
    for (size_t i = older; i < older + taken; ++i) batch.lines.push_back(std::move(*m_waiting[i]));
    m_waiting.erase(m_waiting.begin(), m_waiting.begin() + std::ptrdiff_t(older + taken));
    m_shownInSecond += int(taken);
    batch.leftOut.reserve(m_leftOut.size());
    for (std::unique_ptr<ChatMsgInfo>& line : m_leftOut) batch.leftOut.push_back(std::move(*line));
    m_leftOut.clear();
    batch.leftOutCount = m_leftOutCount;
    m_leftOutCount = 0;
  }
  // Lines left wait for the next second, with the wake-up still on: the
  // library's thread posts no more until then.
  m_wakePending = !m_waiting.empty();
  if (m_wakePending && m_shownInSecond < kLinesPerSecond)
    batch.retryMs = 1;  // the rest of the share, after what waits for the view
  else if (m_wakePending || m_droppedInSecond > 0)
    batch.retryMs = unsigned(std::max<long long>(1, 1000 - (long long)(nowMs - m_secondStart)));
  return batch;
}

size_t ChatLineQueue::Waiting() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_waiting.size();
}
