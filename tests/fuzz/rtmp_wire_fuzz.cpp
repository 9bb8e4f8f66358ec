// Feeds arbitrary bytes to the RTMP publisher's reading side: the chunk
// reader (with a publisher's bounds and with the general ones) and the AMF0
// decoder, and a writer-to-reader round trip. Nothing may crash, leak or
// read out of bounds, and a reader never holds more than its bounds allow.
// The first byte picks the part; seeds are in rtmp_wire_corpus/:
//   build-fuzz/bin/rtmp_wire_fuzz <work dir> tests/fuzz/rtmp_wire_corpus
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "rtmp_wire.h"

namespace rtmp = vorlatic::av::rtmp;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Every value and property reachable, read as the publisher reads them.
void Walk(const rtmp::AmfValue& v, int depth) {
  Check(depth <= 32);
  (void)v.Find("code");
  for (const rtmp::AmfProperty& p : v.properties) Walk(p.value, depth + 1);
}

void Decode(std::string_view body) {
  const auto values = rtmp::ReadValues(body);
  if (!values) return;
  Check(body.size() <= rtmp::kMaxAmfBytes && values->size() <= rtmp::kMaxAmfValues);
  for (const rtmp::AmfValue& v : *values) Walk(v, 0);
}

// The input in pieces whose sizes the input itself gives (a byte each).
void Read(std::string_view input, const rtmp::ReaderBounds& bounds) {
  rtmp::ChunkReader reader(bounds);
  std::vector<rtmp::Message> messages;
  while (!input.empty()) {
    const size_t piece = std::min<size_t>(input.size(), 1 + static_cast<uint8_t>(input[0]) * 16);
    input.remove_prefix(1);
    const size_t take = std::min(piece, input.size());
    messages.clear();
    const bool ok = reader.Feed(input.substr(0, take), &messages);
    input.remove_prefix(take);
    for (const rtmp::Message& m : messages) {
      Check(m.body.size() <= bounds.maxMessageBytes);
      Check(!bounds.refuseMedia || (m.type != rtmp::kAudio && m.type != rtmp::kVideo));
      if (m.type == rtmp::kCommandAmf0 || m.type == rtmp::kDataAmf0) Decode(m.body);
    }
    if (!ok) {
      Check(!reader.error().empty());
      return;
    }
    Check(reader.buffered() <= bounds.maxBufferedBytes);
  }
}

// A message of any type but protocol control, cut at any chunk size and read
// back, is the same message.
void RoundTrip(std::string_view input) {
  if (input.size() < 6) return;
  const uint32_t chunk =
      1 + (static_cast<uint8_t>(input[0]) | (static_cast<uint8_t>(input[1]) << 8));
  rtmp::Message m;
  // Protocol control messages change the reader itself: any other type.
  m.type = static_cast<uint8_t>(7 + static_cast<uint8_t>(input[2]) % 249);
  m.streamId = static_cast<uint8_t>(input[3]);
  m.timestamp = static_cast<uint32_t>(static_cast<uint8_t>(input[4])) << (input[5] & 0x1F);
  m.body = std::string(input.substr(6));
  const int csid = 3 + (input[5] & 0x3F) % 61;
  std::string wire;
  std::string size(4, '\0');
  for (int i = 0; i < 4; ++i) size[i] = static_cast<char>((chunk >> (8 * (3 - i))) & 0xFF);
  rtmp::PutChunks(&wire, 2, rtmp::Message{rtmp::kSetChunkSize, 0, 0, size},
                  rtmp::kDefaultChunkSize);
  rtmp::PutChunks(&wire, csid, m, chunk);
  rtmp::ChunkReader reader;
  std::vector<rtmp::Message> got;
  Check(reader.Feed(wire, &got));
  Check(got.size() == 2 && got[1].type == m.type && got[1].streamId == m.streamId &&
        got[1].timestamp == m.timestamp && got[1].body == m.body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      Decode(input);
      break;
    case 1:
      Read(input, rtmp::kPublisherBounds);
      break;
    case 2:
      Read(input, rtmp::ReaderBounds{});
      break;
    default:
      RoundTrip(input);
      break;
  }
  return 0;
}
