#pragma once
// The presenter's marks on their way to the service: sent one at a time in
// the order they were drawn, each again (in its turn) while the service does
// not answer, until it answers. A mark sent twice by a try whose answer was
// lost is taken once: the service keeps one mark per id.
#include <cstdint>
#include <memory>
#include <string>

namespace ostrel {

struct OstrelContext;

struct MarkOrder {
  std::string docid;
  int pagenum = 0;
  std::string skid;
  std::string skdata;
  std::string sktype;
  // The session it was drawn in: it goes nowhere else.
  std::weak_ptr<OstrelContext> session;
  // The room it was drawn in and when (seconds since 1970), and its serial
  // in the journal on disk (0 before it was written there).
  std::string room;
  int64_t drawnAt = 0;
  uint64_t seq = 0;
};

// Queues the mark of the session open now and returns; false when too many
// wait (it is not sent). Without a session nothing is sent (logged).
bool sendMarkInTurn(MarkOrder order);
// Marks waiting for the service (tests).
size_t marksWaiting();
// A login: the marks an earlier run left waiting for this user in this room,
// drawn within the last day, are sent first; those of another room or older
// are dropped (logged). Read and sent by the outbox's worker.
void resumeWaitingMarks();

// How long one try may take, and the waits between tries (doubling up to
// the last) while the service does not answer.
constexpr int kMarkSendTimeoutSeconds = 10;
constexpr int kMarkRetryFirstMs = 500;
constexpr int kMarkRetryLastMs = 4000;
// Marks waiting at most: a board drawn over for minutes with the service away.
constexpr size_t kMaxWaitingMarks = 5000;
// How long after it was drawn a mark left waiting by an earlier run still goes.
constexpr int64_t kMarkKeepSeconds = 86400;

}  // namespace ostrel
