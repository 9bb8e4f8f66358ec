#include <cstring>
#include <map>
#include <mutex>

#include "OstrelRoomLog.h"
#include "winbase/clock.h"

namespace {

// A logged payload keeps this much of the text; its length says the rest.
constexpr size_t kLoggedPayloadBytes = 512;
// Lines a second per sender, and for all senders together: a room of many
// members, or a member who names itself anew in each push, is held to the
// second bound.
constexpr int kTrafficLinesPerSecond = 5;
constexpr int kTrafficLinesPerSecondInAll = 50;
constexpr int kRefusalsPerSecondInAll = 20;
constexpr ULONGLONG kSecond = 1000;
// Senders the logs remember; beyond, the quiet ones go first, and while
// none is quiet the newcomers share one count.
constexpr size_t kSendersKept = 1024;

struct SenderLog {
  ULONGLONG second = 0;  // start of the second counted
  int written = 0;       // lines written in it
  size_t leftOut = 0;    // left out since the last line written
  bool any = false;

  // Starts a new second when the last one is over.
  void Tick(ULONGLONG now) {
    if (any && now - second < kSecond) return;
    any = true;
    second = now;
    written = 0;
  }
};

// One per log: a sender's lines within a second, and those left out.
class RateLog {
 public:
  RateLog(int perSecond, int perSecondInAll)
      : m_perSecond(perSecond), m_perSecondInAll(perSecondInAll) {}

  // True when a line may be written now; `leftOut` gets the count to tell.
  bool Take(const std::string& whole, size_t* leftOut) {
    // A sender past the bound of ids is told apart by its first bytes: the
    // log keeps no member's megabyte.
    const std::string sender = whole.substr(0, size_t(pushbound::kIdBytes) + 1);
    const ULONGLONG now = ::GetTickCount64();
    std::lock_guard<std::mutex> lock(m_mutex);
    SenderLog& s = Of(sender, now);
    s.Tick(now);
    m_all.Tick(now);
    if (s.written >= m_perSecond || m_all.written >= m_perSecondInAll) {
      ++s.leftOut;
      return false;
    }
    ++s.written;
    ++m_all.written;
    *leftOut = s.leftOut;
    s.leftOut = 0;
    return true;
  }

  void Forget() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_senders.clear();
    m_others = SenderLog();
    m_all = SenderLog();
  }

 private:
  // The sender's count. A full table is swept of quiet senders at most once
  // a second, so a stream of new senders costs no walk of it each.
  SenderLog& Of(const std::string& sender, ULONGLONG now) {
    auto it = m_senders.find(sender);
    if (it != m_senders.end()) return it->second;
    if (m_senders.size() >= kSendersKept && now - m_swept >= kSecond) {
      m_swept = now;
      for (auto at = m_senders.begin(); at != m_senders.end();)
        at = now - at->second.second >= kSecond && at->second.leftOut == 0 ? m_senders.erase(at)
                                                                           : std::next(at);
    }
    if (m_senders.size() >= kSendersKept) return m_others;
    return m_senders[sender];
  }

  const int m_perSecond;
  const int m_perSecondInAll;
  std::mutex m_mutex;
  std::map<std::string, SenderLog> m_senders;
  SenderLog m_others;  // the newcomers while the table is full
  SenderLog m_all;     // every sender's lines together
  ULONGLONG m_swept = 0;
};

// Never destroyed: a thread may still log while the process ends.
RateLog& Refusals() {
  static RateLog* log = new RateLog(1, kRefusalsPerSecondInAll);
  return *log;
}
RateLog& Traffic() {
  static RateLog* log = new RateLog(kTrafficLinesPerSecond, kTrafficLinesPerSecondInAll);
  return *log;
}

std::string Loggable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

std::string Sender(const std::string& sender) {
  return OstrelRoomPayload(sender.c_str(), std::min<size_t>(sender.size(), 64));
}

}  // namespace

bool OstrelRoomRefuse(const char* tag, const std::string& sender, const std::string& line) {
  size_t leftOut = 0;
  if (!Refusals().Take(sender, &leftOut)) return false;
  ZephalDebugLog(ZEPHAL_LOG_WARNING, tag ? tag : "", "%s (%zu more left out before)",
                 OstrelRoomPayload(line.c_str(), line.size()).c_str(), leftOut);
  return true;
}

std::string OstrelRoomRefusal(const char* what, const std::string& sender, const std::string& why) {
  return std::string(what ? what : "push") + " from " + Sender(sender) + " refused: " + why;
}

std::string OstrelRoomPayload(const char* text, size_t length) {
  if (!text) return std::string();
  if (length <= kLoggedPayloadBytes) return Loggable(std::string(text, length));
  size_t n = kLoggedPayloadBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return Loggable(std::string(text, n)) + "... (" + std::to_string(length) + " bytes)";
}

void OstrelRoomLogTraffic(const char* tag, const char* what, const std::string& sender,
                          const char* text) {
  // Cutting and counting are work for a line nobody writes.
  if (!COstrel::getDebugMode()) return;
  size_t leftOut = 0;
  if (!Traffic().Take(sender, &leftOut)) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, tag ? tag : "", "%s from %s: %s (%zu left out before)",
                 what ? what : "", Sender(sender).c_str(),
                 OstrelRoomPayload(text, text ? std::strlen(text) : 0).c_str(), leftOut);
}

void OstrelRoomForgetSenders() {
  Refusals().Forget();
  Traffic().Forget();
}
