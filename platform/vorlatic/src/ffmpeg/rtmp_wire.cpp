/*
 * Encodes commands and messages into RTMP's byte formats and decodes a peer's bytes back, keeping
 * state only where input arrives in pieces. For sending, the Put functions append AMF0 to a
 * string, which can become the body PutChunks frames. For receiving, ChunkReader::Feed buffers
 * whatever arrives and runs TakeChunk until no whole chunk is left; a command body it yields can
 * then go through ReadValues. FlvSplitter buffers the muxer's bytes in the same way, and both it
 * and ChunkReader must be fed in stream order.
 */
#include "rtmp_wire.h"

#include <algorithm>
#include <cstring>

#include "peer_socket.h"

namespace vorlatic::av::rtmp {
namespace {

// AMF0 type markers.
enum : uint8_t {
  kAmfNumber = 0x00,
  kAmfBoolean = 0x01,
  kAmfString = 0x02,
  kAmfObject = 0x03,
  kAmfNull = 0x05,
  kAmfUndefined = 0x06,
  kAmfEcmaArray = 0x08,
  kAmfObjectEnd = 0x09,
  kAmfStrictArray = 0x0A,
  kAmfLongString = 0x0C,
};

constexpr uint32_t kNoTimestamp = 0xFFFFFF;  // the 24-bit field: see the extended one
// Value and Properties call each other for nested values, so this bounds the stack a peer's body
// can use: depths 0 to 16 are read, 17 is refused.
constexpr int kMaxDepth = 16;

// Appends the low `bytes` bytes, highest first; higher bits are dropped silently, so callers pick
// a width that fits. 0x1234 in 3 bytes gives 00 12 34.
void PutBig(std::string* out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Does no bounds check: the caller must have made sure of `count` bytes at `at`, and `count` may
// be 4 at most. The cast keeps bytes from 0x80 up from being sign-extended.
uint32_t Big(const std::string_view bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// A cursor over one body. Each read checks Has first, so at_ never passes the end and the
// subtraction in Has cannot wrap. After a false the position and the value are half done, so the
// caller has to drop both.
class AmfReader {
 public:
  explicit AmfReader(std::string_view body) : body_(body) {}
  bool done() const { return at_ >= body_.size(); }

  bool Value(AmfValue* v, int depth) {
    if (depth > kMaxDepth || !Has(1)) return false;
    // Every value counts against the body's budget before it takes memory.
    if (values_ >= kMaxAmfValues) return false;
    ++values_;
    const uint8_t marker = static_cast<uint8_t>(body_[at_++]);
    switch (marker) {
      case kAmfNumber: {
        if (!Has(8)) return false;
        // The eight bytes are the double's bit pattern, high half first; it is copied rather than
        // cast, since converting the integer would change the value.
        uint64_t bits = (static_cast<uint64_t>(Big(body_, at_, 4)) << 32) | Big(body_, at_ + 4, 4);
        at_ += 8;
        v->kind = AmfValue::Kind::Number;
        std::memcpy(&v->number, &bits, sizeof bits);
        return true;
      }
      case kAmfBoolean:
        if (!Has(1)) return false;
        v->kind = AmfValue::Kind::Boolean;
        v->number = body_[at_++] != 0 ? 1 : 0;
        return true;
      case kAmfString:
      case kAmfLongString:
        v->kind = AmfValue::Kind::String;
        return Text(marker == kAmfString ? 2 : 4, &v->text);
      case kAmfNull:
        v->kind = AmfValue::Kind::Null;
        return true;
      case kAmfUndefined:
        v->kind = AmfValue::Kind::Undefined;
        return true;
      case kAmfObject:
        v->kind = AmfValue::Kind::Object;
        return Properties(v, depth);
      case kAmfEcmaArray:
        if (!Has(4)) return false;
        at_ += 4;  // the count is a hint; the end marker ends it
        v->kind = AmfValue::Kind::Array;
        return Properties(v, depth);
      case kAmfStrictArray: {
        if (!Has(4)) return false;
        const uint32_t count = Big(body_, at_, 4);
        at_ += 4;
        v->kind = AmfValue::Kind::Array;
        // Each element takes at least its marker's byte.
        if (count > body_.size() - at_ || count > kMaxAmfValues - values_) return false;
        // Reserving on a count the peer chose is bounded by the check above: a claim of a million
        // elements fails there before any memory is taken.
        v->properties.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
          AmfValue element;
          if (!Value(&element, depth + 1)) return false;
          v->properties.push_back(AmfProperty{std::string(), std::move(element)});
        }
        return true;
      }
      default:
        return false;  // nothing a publisher's peer needs to send
    }
  }

 private:
  bool Has(size_t n) const { return body_.size() - at_ >= n; }
  bool Text(int lengthBytes, std::string* text) {
    if (!Has(lengthBytes)) return false;
    const uint32_t length = Big(body_, at_, lengthBytes);
    at_ += lengthBytes;
    if (!Has(length)) return false;
    text->assign(body_.substr(at_, length));
    at_ += length;
    return true;
  }
  bool Properties(AmfValue* v, int depth) {
    for (;;) {
      std::string key;
      if (!Text(2, &key)) return false;
      // An empty key alone does not end the object; only one followed by the end marker does. With
      // any other marker it is an ordinary property whose name is empty.
      if (key.empty() && Has(1) && static_cast<uint8_t>(body_[at_]) == kAmfObjectEnd) {
        ++at_;
        return true;
      }
      AmfValue value;
      if (!Value(&value, depth + 1)) return false;
      v->properties.push_back(AmfProperty{std::move(key), std::move(value)});
    }
  }

  std::string_view body_;
  size_t at_ = 0;
  size_t values_ = 0;
};

}  // namespace

void PutNumber(std::string* out, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  out->push_back(static_cast<char>(kAmfNumber));
  PutBig(out, bits, 8);
}

void PutBoolean(std::string* out, bool value) {
  out->push_back(static_cast<char>(kAmfBoolean));
  out->push_back(value ? 1 : 0);
}

void PutString(std::string* out, std::string_view value) {
  // The short form has a 16-bit length, so 65535 bytes still fit it and 65536 take the long form
  // with its 32-bit length.
  if (value.size() > 0xFFFF) {
    out->push_back(static_cast<char>(kAmfLongString));
    PutBig(out, value.size(), 4);
  } else {
    out->push_back(static_cast<char>(kAmfString));
    PutBig(out, value.size(), 2);
  }
  out->append(value);
}

void PutNull(std::string* out) { out->push_back(static_cast<char>(kAmfNull)); }

void PutObjectStart(std::string* out) { out->push_back(static_cast<char>(kAmfObject)); }

// Keys carry no type marker and have no long form, so a key must fit a 16-bit length.
void PutKey(std::string* out, std::string_view key) {
  PutBig(out, key.size(), 2);
  out->append(key);
}

void PutObjectEnd(std::string* out) {
  PutBig(out, 0, 2);
  out->push_back(static_cast<char>(kAmfObjectEnd));
}

// With duplicate keys the first one wins. The pointer leads into `properties` and lasts only as
// long as that vector is left unchanged.
const AmfValue* AmfValue::Find(std::string_view key) const {
  for (const AmfProperty& p : properties)
    if (p.key == key) return &p.value;
  return nullptr;
}

// One reader serves the whole body, so the value budget is shared by all top-level values. An
// empty body gives an empty list, not a failure; a fault anywhere discards the values read before
// it.
std::optional<std::vector<AmfValue>> ReadValues(std::string_view body) {
  if (body.size() > kMaxAmfBytes) return std::nullopt;
  AmfReader reader(body);
  std::vector<AmfValue> values;
  while (!reader.done()) {
    AmfValue v;
    if (!reader.Value(&v, 0)) return std::nullopt;
    values.push_back(std::move(v));
  }
  return values;
}

// `chunkSize` must be above 0 or the loop never ends, and the body must fit the 24-bit length. A
// body of 300 bytes at chunk size 128 goes out as 128, 128 and 44, behind one full header and two
// one-byte ones.
void PutChunks(std::string* out, int csid, const Message& message, uint32_t chunkSize) {
  const bool extended = message.timestamp >= kNoTimestamp;
  const std::string_view body = message.body;
  out->push_back(static_cast<char>(csid & 0x3F));  // format 0
  PutBig(out, extended ? kNoTimestamp : message.timestamp, 3);
  PutBig(out, body.size(), 3);
  out->push_back(static_cast<char>(message.type));
  // The stream id is the one field of the header sent lowest byte first.
  for (int i = 0; i < 4; ++i)
    out->push_back(static_cast<char>((message.streamId >> (8 * i)) & 0xFF));
  size_t at = 0;
  for (;;) {
    if (extended) PutBig(out, message.timestamp, 4);
    const size_t take = std::min<size_t>(chunkSize, body.size() - at);
    out->append(body.substr(at, take));
    at += take;
    // Tested after the append, so an empty body still gets its header, and a body of exactly 256
    // bytes at 128 ends without an empty third chunk.
    if (at >= body.size()) break;
    out->push_back(static_cast<char>(0xC0 | (csid & 0x3F)));  // format 3
  }
}

// A broken stream stays broken: later calls return false at once. Messages completed before the
// fault are still in `out` when it returns false.
bool ChunkReader::Feed(std::string_view bytes, std::vector<Message>* out) {
  if (!error_.empty()) return false;
  buffer_.append(bytes);
  int taken;
  while ((taken = TakeChunk(out)) > 0) {
  }
  // What was taken leaves the buffer once per feed.
  if (at_ > 0) {
    buffer_.erase(0, at_);
    at_ = 0;
  }
  if (taken < 0) return false;
  // Checked once the whole chunks are gone, so a large feed of complete messages passes; only what
  // has to wait for more input counts.
  if (buffered() > bounds_.maxBufferedBytes) {
    Broken("more bytes held than the bound");
    return false;
  }
  return true;
}

int ChunkReader::Broken(const char* why) {
  error_ = why;
  return -1;
}

// Returning 0 must leave no trace, because the next feed parses the same chunk again from its
// first byte. Hence neither the stream map, partial_ nor at_ changes until the whole chunk is
// known to be here.
int ChunkReader::TakeChunk(std::vector<Message>* out) {
  const std::string_view buf = std::string_view(buffer_).substr(at_);
  if (buf.empty()) return 0;
  const uint8_t first = static_cast<uint8_t>(buf[0]);
  const int format = first >> 6;
  int csid = first & 0x3F;
  size_t at = 1;
  // Values 0 and 1 in the low six bits say that the id follows in one or two bytes, the second
  // weighing 256. After a 0, byte 10 means 74; after a 1, bytes 1 and 2 mean 64 + 1 + 512 = 577.
  if (csid == 0) {
    if (buf.size() < 2) return 0;
    csid = 64 + static_cast<uint8_t>(buf[1]);
    at = 2;
  } else if (csid == 1) {
    if (buf.size() < 3) return 0;
    csid = 64 + static_cast<uint8_t>(buf[1]) + 256 * static_cast<uint8_t>(buf[2]);
    at = 3;
  }
  // Indexed by format: time stamp, length, type and stream id; then without the stream id; then
  // the time stamp alone; then nothing. What is left out comes from the chunk stream's previous
  // header.
  static constexpr size_t kHeaderBytes[4] = {11, 7, 3, 0};
  if (buf.size() < at + kHeaderBytes[format]) return 0;
  auto known = streams_.find(csid);
  if (known == streams_.end()) {
    if (format != 0) return Broken("a chunk continues nothing");
    if (streams_.size() >= bounds_.maxStreams) return Broken("more chunk streams than the bound");
  }
  // The header is worked out aside; the stream takes it with the chunk's
  // body once the whole chunk is here.
  Header h = known == streams_.end() ? Header() : known->second.header;
  uint32_t field = 0;
  if (format <= 2) field = Big(buf, at, 3);
  if (format <= 1) {
    h.length = Big(buf, at + 3, 3);
    h.type = static_cast<uint8_t>(buf[at + 6]);
    if (bounds_.refuseMedia && (h.type == kAudio || h.type == kVideo || h.type == kAggregate))
      return Broken("an audio or video message");
    if (h.length > bounds_.maxMessageBytes) return Broken("a message longer than the bound");
  }
  if (format == 0) {
    const auto* id = reinterpret_cast<const uint8_t*>(buf.data() + at + 7);
    h.streamId = id[0] | (id[1] << 8) | (id[2] << 16) | (static_cast<uint32_t>(id[3]) << 24);
  }
  at += kHeaderBytes[format];
  // A format 3 chunk keeps the flag of the header before it, so its own four extended bytes are
  // skipped below rather than taken for body.
  if (format <= 2) h.extended = field == kNoTimestamp;
  if (h.extended) {
    if (buf.size() < at + 4) return 0;
    if (format <= 2) field = Big(buf, at, 4);
    at += 4;
  }
  // A full header starts a message, whatever was under way.
  const bool restart = format <= 2;
  if (restart) h.started = false;
  // The time moves only at a message's start; otherwise every continuation chunk would add the
  // delta again. After a full header at 1000, a delta of 20 gives 1020, and a format 3 chunk that
  // starts another message gives 1040.
  if (!h.started) {
    if (format == 0) {
      h.timestamp = field;
      h.delta = 0;
    } else {
      if (format != 3) h.delta = field;
      h.timestamp += h.delta;
    }
  }
  // Only a continuation adds to earlier bytes. The stored body is shorter than the length while a
  // message is under way, so the subtraction below cannot wrap.
  const size_t sofar = restart || known == streams_.end() ? 0 : known->second.body.size();
  const size_t take = std::min<size_t>(chunkSize_, h.length - sofar);
  if (buf.size() < at + take) return 0;

  Stream& s = known == streams_.end() ? streams_[csid] : known->second;
  // A new header drops an unfinished body, whose bytes must leave partial_ too or buffered() would
  // drift upwards.
  if (restart) {
    partial_ -= s.body.size();
    s.body.clear();
  }
  s.header = h;
  s.header.started = true;
  s.body.append(buf.substr(at, take));
  partial_ += take;
  at_ += at + take;
  if (s.body.size() >= h.length) {
    Message m;
    m.type = h.type;
    m.streamId = h.streamId;
    m.timestamp = h.timestamp;
    m.body = std::move(s.body);
    s.body.clear();
    partial_ -= m.body.size();
    s.header.started = false;
    // Applied here, not by the caller, because the very next chunk, perhaps in the same feed, is
    // already cut to the new size. The top bit is not part of the size.
    if (m.type == kSetChunkSize && m.body.size() >= 4) {
      const uint32_t size = Big(m.body, 0, 4) & 0x7FFFFFFF;
      if (size == 0) return Broken("a chunk size of 0");
      chunkSize_ = size;
    }
    out->push_back(std::move(m));
  }
  return 1;
}

// Until the file header is whole nothing is erased, so each call looks at it again from the start.
// An incomplete tag likewise stays at the front of the buffer for the next call.
bool FlvSplitter::Feed(std::string_view bytes, std::vector<FlvTag>* out) {
  buffer_.append(bytes);
  size_t at = 0;
  if (!headerDone_) {
    if (buffer_.size() < 9) return true;
    if (buffer_.compare(0, 3, "FLV") != 0) return false;
    const size_t headerBytes = Big(buffer_, 5, 4);
    if (headerBytes < 9) return false;
    if (buffer_.size() < headerBytes + 4) return true;
    at = headerBytes + 4;  // the header and the first tag size trailer
    headerDone_ = true;
  }
  for (;;) {
    if (buffer_.size() - at < 11) break;
    const uint32_t size = Big(buffer_, at + 1, 3);
    // A tag is taken only with its 4-byte trailer: a body of 5 bytes needs 11 + 5 + 4 = 20.
    if (buffer_.size() - at < 11 + size + 4) break;
    FlvTag tag;
    tag.type = static_cast<uint8_t>(buffer_[at]) & 0x1F;
    // The low 24 bits come first and the top 8 in the byte after them: 00 00 01 followed by 01 is
    // 1 + 16777216.
    tag.timestamp =
        Big(buffer_, at + 4, 3) | (static_cast<uint32_t>(Big(buffer_, at + 7, 1)) << 24);
    tag.body.assign(buffer_, at + 11, size);
    out->push_back(std::move(tag));
    at += 11 + size + 4;
  }
  buffer_.erase(0, at);
  return true;
}

// The application is the first path segment and the key is the rest, slashes included:
// /live/a/b?x=1 gives "live" and "a/b?x=1". The scheme must be in lower case.
std::optional<RtmpTarget> TargetOfUrl(const std::string& url) {
  constexpr std::string_view kScheme = "rtmp://";
  if (url.compare(0, kScheme.size(), kScheme) != 0) return std::nullopt;
  const std::optional<UrlPeer> peer = PeerOfUrl(url);
  if (!peer) return std::nullopt;
  const size_t pathAt = url.find('/', kScheme.size());
  if (pathAt == std::string::npos) return std::nullopt;
  const std::string authority = url.substr(kScheme.size(), pathAt - kScheme.size());
  // Credentials are for FFmpeg's client, which knows the servers' ways of
  // logging in.
  if (authority.find('@') != std::string::npos) return std::nullopt;
  const size_t keyAt = url.find('/', pathAt + 1);
  if (keyAt == std::string::npos) return std::nullopt;
  RtmpTarget target;
  target.host = peer->host;
  target.port = peer->port;
  target.app = url.substr(pathAt + 1, keyAt - pathAt - 1);
  target.key = url.substr(keyAt + 1);
  if (target.app.empty() || target.key.empty()) return std::nullopt;
  // Built from the authority as written, so a port appears only if the URL had one; the key is
  // left out.
  target.tcUrl = "rtmp://" + authority + "/" + target.app;
  return target;
}

}  // namespace vorlatic::av::rtmp
