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
  kAggregate = 22,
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

// The most values one command's body may hold (every nested value counts)
// and the longest body decoded: a publisher reads a few small replies.
constexpr size_t kMaxAmfValues = 1024;
constexpr size_t kMaxAmfBytes = 64 * 1024;

struct AmfProperty;
// An AMF0 value as read: what a publisher needs of a server's replies.
struct AmfValue {
  enum class Kind { Number, Boolean, String, Object, Null, Undefined, Array };
  Kind kind = Kind::Null;
  double number = 0;
  std::string text;
  // An object's or an array's properties, in order; a strict array's
  // elements with empty keys.
  std::vector<AmfProperty> properties;
  // The property named `key` of an object, or nothing.
  const AmfValue* Find(std::string_view key) const;
};
struct AmfProperty {
  std::string key;
  AmfValue value;
};
// The values of a command's body; nothing when it is not well formed or
// past the bounds above.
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

// What a reader holds of its peer at most. Past any bound the stream counts
// as broken.
struct ReaderBounds {
  // The longest message (the protocol's own bound is 24 bits).
  uint32_t maxMessageBytes = 0xFFFFFF;
  // Chunk streams with a header kept.
  size_t maxStreams = 64;
  // Bytes held between feeds: partial messages and a partial chunk.
  size_t maxBufferedBytes = 32u << 20;
  // Audio, video and aggregate messages count as broken.
  bool refuseMedia = false;
};
// What a publisher takes from a server: commands, statuses and protocol
// control, none of it long; never media.
constexpr ReaderBounds kPublisherBounds{64 * 1024, 16, 256 * 1024, true};

// Joins the chunks read from a peer into its messages. The peer's chunk
// size is taken from its Set Chunk Size messages as they pass. Its cost is
// linear in the bytes fed, whatever the chunk size.
class ChunkReader {
 public:
  ChunkReader() = default;
  explicit ChunkReader(const ReaderBounds& bounds) : bounds_(bounds) {}
  // Takes `bytes` and appends every message they complete to `out`; false
  // when the stream is not RTMP or passes a bound (the connection is then of
  // no further use; error() says why).
  bool Feed(std::string_view bytes, std::vector<Message>* out);
  uint32_t chunkSize() const { return chunkSize_; }
  // Bytes held: a partial chunk and partial messages.
  size_t buffered() const { return buffer_.size() - at_ + partial_; }
  // Why the stream was taken as broken; empty while it is not.
  const std::string& error() const { return error_; }

 private:
  // What a chunk stream's headers left for the next one.
  struct Header {
    uint8_t type = 0;
    uint32_t streamId = 0;
    uint32_t timestamp = 0;
    uint32_t length = 0;    // the message length
    uint32_t delta = 0;     // the latest time stamp delta
    bool extended = false;  // the time stamp came in the extended field
    bool started = false;   // a message is under way
  };
  struct Stream {
    Header header;
    std::string body;  // the part of the message read so far
  };
  // One chunk from buffer_ at at_: 1 when one was taken, 0 when more bytes
  // are needed, -1 when the stream is broken.
  int TakeChunk(std::vector<Message>* out);
  int Broken(const char* why);

  ReaderBounds bounds_;
  std::string buffer_;
  size_t at_ = 0;       // buffer_'s bytes before it are taken
  size_t partial_ = 0;  // the bodies' bytes under way
  std::map<int, Stream> streams_;
  uint32_t chunkSize_ = kDefaultChunkSize;
  std::string error_;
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
