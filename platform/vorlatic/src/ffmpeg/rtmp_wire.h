#pragma once
// The pieces of RTMP a publisher puts on the wire and reads back, with no
// socket: AMF0 values, messages cut into chunks and joined again, the FLV
// muxer's byte stream split into its tags, and the parts of an rtmp:// URL.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlatic::av::rtmp {

// Message types.
enum : uint8_t {
  kSetChunkSize = 1,
  kAbort = 2,
  kAcknowledgement = 3,
  kUserControl = 4,
  kWindowAckSize = 5,
  kSetPeerBandwidth = 6,
  kAudio = 8,
  kVideo = 9,
  kDataAmf0 = 18,
  kCommandAmf0 = 20,
};

// User control events.
enum : uint16_t { kStreamBegin = 0, kPingRequest = 6, kPingResponse = 7 };

// The chunk size every connection starts with, both ways.
constexpr uint32_t kDefaultChunkSize = 128;
// The size of C1/S1/C2/S2.
constexpr size_t kHandshakeBytes = 1536;

// AMF0 writers, each appending one value to `out`.
void PutNumber(std::string* out, double value);
void PutBoolean(std::string* out, bool value);
void PutString(std::string* out, std::string_view value);
void PutNull(std::string* out);
// An object is its start, its properties (a key, then any value) and its end.
void PutObjectStart(std::string* out);
void PutKey(std::string* out, std::string_view key);
void PutObjectEnd(std::string* out);

// An AMF0 value as read: what a publisher needs of a server's replies.
struct AmfValue {
  enum class Kind { Number, Boolean, String, Object, Null, Undefined, Array };
  Kind kind = Kind::Null;
  double number = 0;
  std::string text;
  // An object's or an array's properties, in order; a strict array's
  // elements with empty keys.
  std::vector<std::pair<std::string, AmfValue>> properties;
  // The property named `key` of an object, or nothing.
  const AmfValue* Find(std::string_view key) const;
};
// The values of a command's body; nothing when it is not well formed.
std::optional<std::vector<AmfValue>> ReadValues(std::string_view body);

struct Message {
  uint8_t type = 0;
  uint32_t streamId = 0;
  uint32_t timestamp = 0;
  std::string body;
};

// A message cut into chunks of at most `chunkSize` body bytes on chunk
// stream `csid` (2..63): the first with a full header, the rest with the
// one-byte continuation header; a time stamp past 24 bits goes in the
// extended field of every chunk.
void PutChunks(std::string* out, int csid, const Message& message, uint32_t chunkSize);

// Joins the chunks read from a peer into its messages. The peer's chunk
// size is taken from its Set Chunk Size messages as they pass.
class ChunkReader {
 public:
  // Takes `bytes` and appends every message they complete to `out`; false
  // when the stream is not RTMP (the connection is then of no further use).
  bool Feed(std::string_view bytes, std::vector<Message>* out);
  uint32_t chunkSize() const { return chunkSize_; }

 private:
  struct Stream {
    Message header;         // the latest header on this chunk stream (no body)
    uint32_t length = 0;    // its message length
    uint32_t delta = 0;     // its latest time stamp delta
    bool extended = false;  // its time stamp came in the extended field
    std::string body;       // the part of the message read so far
    bool started = false;   // a message on it is under way
  };
  // One chunk from the front of buffer_: 1 when one was taken, 0 when more
  // bytes are needed, -1 when the stream is broken.
  int TakeChunk(std::vector<Message>* out);

  std::string buffer_;
  std::map<int, Stream> streams_;
  uint32_t chunkSize_ = kDefaultChunkSize;
};

// One tag of an FLV stream: its type (8 audio, 9 video, 18 data), time
// stamp in milliseconds and body.
struct FlvTag {
  uint8_t type = 0;
  uint32_t timestamp = 0;
  std::string body;
};

// Splits an FLV byte stream, as the muxer writes it in pieces of any size,
// into its tags; the file header and the tag size trailers are dropped.
class FlvSplitter {
 public:
  // Appends the tags `bytes` complete to `out`; false when the stream is
  // not FLV.
  bool Feed(std::string_view bytes, std::vector<FlvTag>* out);

 private:
  std::string buffer_;
  bool headerDone_ = false;
};

// What a publisher needs of rtmp://host[:port]/app/key: the peer, the
// application, the stream key (all the path after the application, with its
// query) and the URL the connect names.
struct RtmpTarget {
  std::string host;
  int port = 1935;
  std::string app;
  std::string key;
  std::string tcUrl;
};
// Nothing for another scheme, a URL with credentials, or one without an
// application and a key.
std::optional<RtmpTarget> TargetOfUrl(const std::string& url);

}  // namespace vorlatic::av::rtmp
