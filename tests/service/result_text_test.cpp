// The text a reply hands to the program's receivers: whole and zero-filled
// beyond the reply, whatever the heap held before.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Ostrel.h"
#include "callbacks.h"
#include "request_frame.h"

namespace {

struct Seen {
  std::string text;
  size_t dirtyBytes = 0;  // non-zero bytes after the text's end
};
Seen g_seen[2];

// Reads the buffer to its full size, as a receiver copying a fixed size does,
// then leaves a pattern behind for the next reply's buffer to meet.
void Scan(char* msg, int slot) {
  Seen& s = g_seen[slot];
  s.text = msg;
  s.dirtyBytes = 0;
  for (size_t i = s.text.size(); i < ostrel::kAsyncTextSize; ++i) s.dirtyBytes += msg[i] != 0;
  std::memset(msg, 'x', ostrel::kAsyncTextSize);
  delete[] msg;
}

TEST(ResultText, EveryByteBeyondTheReplyIsZero) {
  // The receivers the program registers once logged in, put in place directly.
  ostrel::callbacks().getResult = [](char* msg, int, int, int, int) { Scan(msg, 0); };
  ostrel::callbacks().loginResult = [](char* msg, int, int) { Scan(msg, 1); };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ZVHttpResult reply;
    (*reply.m_values)["result"] = "started";
    std::strcpy(reply.m_text, "{\"status\":\"waiting\"}");
    ostrel::didReceivedHttpResult(&reply, REQUEST_START_WEBCAST);
    ostrel::didReceivedHttpResult(&reply, REQUEST_QR_LOGIN_MONITOR);
    EXPECT_EQ(g_seen[0].text, "started");
    EXPECT_EQ(g_seen[0].dirtyBytes, 0u);
    EXPECT_EQ(g_seen[1].text, "{\"status\":\"waiting\"}");
    EXPECT_EQ(g_seen[1].dirtyBytes, 0u);
  }
  ostrel::callbacks().getResult = nullptr;
  ostrel::callbacks().loginResult = nullptr;
}

// The pages of a reply's buffer that are in memory once its receiver has
// read the text alone.
size_t g_residentPages = 0;

void CountResident(char* msg) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(msg) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(msg) + ostrel::kAsyncTextSize;
  std::vector<unsigned char> in((end - begin + page - 1) / page);
  g_residentPages = SIZE_MAX;
  if (mincore(reinterpret_cast<void*>(begin), end - begin, in.data()) == 0) {
    g_residentPages = 0;
    for (unsigned char c : in) g_residentPages += c & 1;
  }
  delete[] msg;
}

TEST(ResultText, TheBufferIsNotTouchedBeyondWhatItHolds) {
  // Zero-filled by hand, the whole 10 MB would be brought into memory for
  // every reply, before the receiver gets it; a short reply needs a page or two.
  ostrel::callbacks().getResult = [](char* msg, int, int, int, int) { CountResident(msg); };
  ostrel::callbacks().loginResult = [](char* msg, int, int) { CountResident(msg); };
  for (int type : {REQUEST_START_WEBCAST, REQUEST_QR_LOGIN_MONITOR}) {
    SCOPED_TRACE(type);
    ZVHttpResult reply;
    (*reply.m_values)["result"] = "started";
    std::strcpy(reply.m_text, "{\"status\":\"waiting\"}");
    ostrel::didReceivedHttpResult(&reply, type);
    EXPECT_LE(g_residentPages, 4u);
  }
  ostrel::callbacks().getResult = nullptr;
  ostrel::callbacks().loginResult = nullptr;
}

}  // namespace
