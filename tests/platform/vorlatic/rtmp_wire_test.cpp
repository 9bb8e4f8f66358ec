// The RTMP publisher's wire pieces against bytes written out by hand from the
// protocol's description: AMF0 values, chunking both ways, the FLV muxer's
// stream split into tags, and the parts of a push address.
#include "ffmpeg/rtmp_wire.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rtmp = vorlatic::av::rtmp;

namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(RtmpWireTest, Amf0ValuesAreEncodedAsTheFormatSays) {
  struct Case {
    const char* name;
    std::function<void(std::string*)> put;
    std::string bytes;
  };
  const Case cases[] = {
      {"number", [](std::string* o) { rtmp::PutNumber(o, 1.0); },
       Bytes({0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0})},
      {"negative number", [](std::string* o) { rtmp::PutNumber(o, -2.5); },
       Bytes({0x00, 0xC0, 0x04, 0, 0, 0, 0, 0, 0})},
      {"boolean", [](std::string* o) { rtmp::PutBoolean(o, true); }, Bytes({0x01, 0x01})},
      {"string", [](std::string* o) { rtmp::PutString(o, "live"); },
       Bytes({0x02, 0x00, 0x04, 'l', 'i', 'v', 'e'})},
      {"long string", [](std::string* o) { rtmp::PutString(o, std::string(70000, 'x')); },
       Bytes({0x0C, 0x00, 0x01, 0x11, 0x70}) + std::string(70000, 'x')},
      {"null", [](std::string* o) { rtmp::PutNull(o); }, Bytes({0x05})},
      {"object",
       [](std::string* o) {
         rtmp::PutObjectStart(o);
         rtmp::PutKey(o, "app");
         rtmp::PutString(o, "a");
         rtmp::PutObjectEnd(o);
       },
       Bytes({0x03, 0x00, 0x03, 'a', 'p', 'p', 0x02, 0x00, 0x01, 'a', 0x00, 0x00, 0x09})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    c.put(&out);
    EXPECT_EQ(Hex(out), Hex(c.bytes));
  }
}

// A server's reply as nginx sends one: _result, its transaction, a null and
// a stream id; then an onStatus with its info object and an ECMA array.
TEST(RtmpWireTest, Amf0RepliesAreReadBack) {
  std::string body;
  rtmp::PutString(&body, "onStatus");
  rtmp::PutNumber(&body, 0);
  rtmp::PutNull(&body);
  rtmp::PutObjectStart(&body);
  rtmp::PutKey(&body, "level");
  rtmp::PutString(&body, "status");
  rtmp::PutKey(&body, "code");
  rtmp::PutString(&body, "NetStream.Publish.Start");
  rtmp::PutKey(&body, "inner");
  rtmp::PutObjectStart(&body);
  rtmp::PutKey(&body, "ok");
  rtmp::PutBoolean(&body, true);
  rtmp::PutObjectEnd(&body);
  rtmp::PutObjectEnd(&body);
  // An ECMA array of one number, and a strict array of two.
  body += Bytes({0x08, 0, 0, 0, 1, 0, 1, 'n'});
  rtmp::PutNumber(&body, 7);
  body += Bytes({0, 0, 0x09, 0x0A, 0, 0, 0, 2});
  rtmp::PutNumber(&body, 1);
  rtmp::PutString(&body, "b");

  const std::optional<std::vector<rtmp::AmfValue>> values = rtmp::ReadValues(body);
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size(), 6u);
  EXPECT_EQ((*values)[0].text, "onStatus");
  EXPECT_EQ((*values)[2].kind, rtmp::AmfValue::Kind::Null);
  const rtmp::AmfValue& info = (*values)[3];
  ASSERT_TRUE(info.Find("code"));
  EXPECT_EQ(info.Find("code")->text, "NetStream.Publish.Start");
  ASSERT_TRUE(info.Find("inner") && info.Find("inner")->Find("ok"));
  EXPECT_EQ(info.Find("inner")->Find("ok")->number, 1);
  EXPECT_EQ(info.Find("missing"), nullptr);
  ASSERT_TRUE((*values)[4].Find("n"));
  EXPECT_EQ((*values)[4].Find("n")->number, 7);
  ASSERT_EQ((*values)[5].properties.size(), 2u);
  EXPECT_EQ((*values)[5].properties[1].value.text, "b");

  // Cut anywhere inside, the body is refused rather than misread.
  for (size_t cut : {1ul, 5ul, 12ul, body.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(rtmp::ReadValues(body.substr(0, cut)));
  }
}

// A publisher reads a few small replies: a body with more values than the
// bound, or longer than it, is refused before it takes memory, where each
// value would have cost some hundred bytes for every byte of the body.
TEST(RtmpWireTest, Amf0BodiesPastTheBoundsAreRefused) {
  auto strictArray = [](size_t nulls) {
    std::string body = Bytes({0x0A});
    for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<char>(nulls >> shift));
    body.append(nulls, '\x05');
    return body;
  };
  auto object = [](size_t properties) {
    std::string body;
    rtmp::PutObjectStart(&body);
    for (size_t i = 0; i < properties; ++i) {
      rtmp::PutKey(&body, "k");
      rtmp::PutNull(&body);
    }
    rtmp::PutObjectEnd(&body);
    return body;
  };
  std::string longText;
  rtmp::PutString(&longText, std::string(rtmp::kMaxAmfBytes, 'x'));
  struct Case {
    const char* name;
    std::string body;
    bool read;
  };
  const Case cases[] = {
      {"a strict array within the bound", strictArray(rtmp::kMaxAmfValues - 1), true},
      {"a strict array of 60,000 nulls", strictArray(60000), false},
      {"a strict array one past the bound", strictArray(rtmp::kMaxAmfValues), false},
      {"an object of 2,000 properties", object(2000), false},
      {"a string longer than a body may be", longText, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rtmp::ReadValues(c.body).has_value(), c.read);
  }
}

// What a publisher's reader takes from a server: never media, no long
// message, few chunk streams and little held at once; past any of it the
// stream is broken, said why, and nothing more is taken. The general reader
// takes the same bytes.
TEST(RtmpWireTest, APublishersReaderRefusesWhatAServerNeverSends) {
  auto message = [](int csid, uint8_t type, size_t length, size_t sent) {
    std::string out = Bytes({csid, 0, 0, 0, static_cast<int>(length >> 16),
                             static_cast<int>((length >> 8) & 0xFF),
                             static_cast<int>(length & 0xFF), type, 1, 0, 0, 0});
    return out + std::string(sent, 'p');
  };
  std::string streams;
  for (int csid = 3; csid < 3 + 17; ++csid) streams += message(csid, 18, 200, 128);
  // Chunks of 32 KB: each of nine messages of 60 KB holds one.
  std::string held = message(2, rtmp::kSetChunkSize, 4, 0).substr(0, 12) + Bytes({0, 0, 0x80, 0});
  for (int csid = 3; csid < 3 + 9; ++csid) held += message(csid, 18, 60000, 32768);
  struct Case {
    const char* name;
    std::string wire;
    const char* why;
  };
  const Case cases[] = {
      {"a video message", message(6, rtmp::kVideo, 10, 10), "an audio or video message"},
      {"an audio message", message(6, rtmp::kAudio, 10, 10), "an audio or video message"},
      {"a 16 MB command, its header alone", message(3, rtmp::kCommandAmf0, 0xFFFFFF, 0),
       "a message longer than the bound"},
      {"17 chunk streams", streams, "more chunk streams than the bound"},
      {"nine partial messages of 32 KB", held, "more bytes held than the bound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rtmp::ChunkReader reader(rtmp::kPublisherBounds);
    std::vector<rtmp::Message> got;
    EXPECT_FALSE(reader.Feed(c.wire, &got));
    EXPECT_EQ(reader.error(), c.why);
    EXPECT_FALSE(reader.Feed(message(3, rtmp::kCommandAmf0, 1, 1), &got));
    rtmp::ChunkReader general;
    EXPECT_TRUE(general.Feed(c.wire, &got)) << general.error();
  }
}

rtmp::Message MessageOf(uint8_t type, uint32_t stream, uint32_t timestamp, size_t size) {
  rtmp::Message m;
  m.type = type;
  m.streamId = stream;
  m.timestamp = timestamp;
  for (size_t i = 0; i < size; ++i) m.body.push_back(static_cast<char>(i * 7));
  return m;
}

TEST(RtmpWireTest, MessagesAreCutIntoChunksAndJoinedAgain) {
  struct Case {
    const char* name;
    uint32_t timestamp;
    size_t size;
    uint32_t chunk;
    size_t wireBytes;  // headers and body
  };
  const Case cases[] = {
      {"one chunk", 40, 100, 128, 12 + 100},
      {"exactly one chunk", 40, 128, 128, 12 + 128},
      {"three chunks", 40, 300, 128, 12 + 300 + 2},
      {"empty", 0, 0, 128, 12},
      {"large chunks", 1000, 9000, 4096, 12 + 9000 + 2},
      // Past 24 bits the time stamp is in the extended field of each chunk.
      {"extended time stamp", 0x1000000, 300, 128, 12 + 4 + 300 + 2 * (1 + 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rtmp::Message m = MessageOf(rtmp::kVideo, 1, c.timestamp, c.size);
    std::string wire;
    rtmp::PutChunks(&wire, 6, m, c.chunk);
    ASSERT_EQ(wire.size(), c.wireBytes);
    // Format 0 on chunk stream 6, the length and type, the stream id little-endian.
    EXPECT_EQ(Hex(wire.substr(0, 1)), "06");
    EXPECT_EQ(Hex(wire.substr(4, 8)),
              Hex(Bytes({static_cast<int>(c.size >> 16), static_cast<int>((c.size >> 8) & 0xFF),
                         static_cast<int>(c.size & 0xFF), 9, 1, 0, 0, 0})));
    if (c.size > c.chunk) {
      const size_t second = 12 + (c.timestamp >= 0xFFFFFF ? 4 : 0) + c.chunk;
      EXPECT_EQ(Hex(wire.substr(second, 1)), "c6");
    }

    // The reader joins them, also when the bytes come one at a time.
    rtmp::ChunkReader reader;
    if (c.chunk != rtmp::kDefaultChunkSize) {
      std::string setSize;
      rtmp::Message size{rtmp::kSetChunkSize, 0, 0, Bytes({0, 0, 0x10, 0})};
      rtmp::PutChunks(&setSize, 2, size, 128);
      std::vector<rtmp::Message> got;
      ASSERT_TRUE(reader.Feed(setSize, &got));
      ASSERT_EQ(reader.chunkSize(), c.chunk);
    }
    std::vector<rtmp::Message> got;
    for (char byte : wire) ASSERT_TRUE(reader.Feed(std::string_view(&byte, 1), &got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, m.type);
    EXPECT_EQ(got[0].streamId, m.streamId);
    EXPECT_EQ(got[0].timestamp, m.timestamp);
    EXPECT_EQ(got[0].body, m.body);
  }
}

// The shorter headers a server uses: format 1 (no stream id), 2 (a time
// stamp delta only) and 3 (nothing), each taking the rest from the chunk
// stream's previous message; and two chunk streams interleaved.
TEST(RtmpWireTest, TheReaderTakesEveryHeaderFormat) {
  std::string wire;
  // Format 0 on csid 3: time 100, 3 bytes, command, stream 1.
  wire += Bytes({0x03, 0, 0, 100, 0, 0, 3, 20, 1, 0, 0, 0, 'a', 'b', 'c'});
  // Format 1 on csid 3: delta 10, 2 bytes, data message.
  wire += Bytes({0x43, 0, 0, 10, 0, 0, 2, 18, 'd', 'e'});
  // Format 2 on csid 3: delta 5, the same length and type.
  wire += Bytes({0x83, 0, 0, 5, 'f', 'g'});
  // Format 3 on csid 3: a new message like the last, the same delta.
  wire += Bytes({0xC3, 'h', 'i'});
  // A 200-byte message on csid 4 whose second chunk comes after one on csid 2.
  std::string big(200, 'z');
  wire += Bytes({0x04, 0, 0, 0, 0, 0, 200, 9, 1, 0, 0, 0}) + big.substr(0, 128);
  wire += Bytes({0x02, 0, 0, 0, 0, 0, 4, 3, 0, 0, 0, 0, 0, 0, 0x10, 0});
  wire += Bytes({0xC4}) + big.substr(128);

  rtmp::ChunkReader reader;
  std::vector<rtmp::Message> got;
  ASSERT_TRUE(reader.Feed(wire, &got));
  ASSERT_EQ(got.size(), 6u);
  struct Want {
    uint8_t type;
    uint32_t stream;
    uint32_t timestamp;
    std::string body;
  };
  const Want want[] = {
      {20, 1, 100, "abc"},
      {18, 1, 110, "de"},
      {18, 1, 115, "fg"},
      {18, 1, 120, "hi"},
      {3, 0, 0, Bytes({0, 0, 0x10, 0})},
      {9, 1, 0, big},
  };
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].type, want[i].type);
    EXPECT_EQ(got[i].streamId, want[i].stream);
    EXPECT_EQ(got[i].timestamp, want[i].timestamp);
    EXPECT_EQ(got[i].body, want[i].body);
  }
  // A continuation on a chunk stream never started is no RTMP.
  rtmp::ChunkReader fresh;
  EXPECT_FALSE(fresh.Feed(Bytes({0xC9, 1, 2}), &got));
}

TEST(RtmpWireTest, AnFlvStreamIsSplitIntoItsTagsWhateverThePieces) {
  // The file header (9 bytes), the first tag size, then a script tag, an
  // audio tag and a video tag past 24 bits of time stamp, each with its
  // trailing size.
  std::string flv = Bytes({'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0});
  auto tag = [&](int type, uint32_t ts, const std::string& body) {
    flv += Bytes({type, 0, 0, static_cast<int>(body.size()), static_cast<int>((ts >> 16) & 0xFF),
                  static_cast<int>((ts >> 8) & 0xFF), static_cast<int>(ts & 0xFF),
                  static_cast<int>(ts >> 24), 0, 0, 0});
    flv += body;
    flv += Bytes({0, 0, 0, static_cast<int>(11 + body.size())});
  };
  tag(18, 0, "meta");
  tag(8, 23, "sound");
  tag(9, 0x01020304, "picture");
  for (size_t piece : {1ul, 3ul, 11ul, 16ul, flv.size()}) {
    SCOPED_TRACE(piece);
    rtmp::FlvSplitter splitter;
    std::vector<rtmp::FlvTag> tags;
    for (size_t at = 0; at < flv.size(); at += piece)
      ASSERT_TRUE(splitter.Feed(std::string_view(flv).substr(at, piece), &tags));
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].type, 18);
    EXPECT_EQ(tags[0].body, "meta");
    EXPECT_EQ(tags[1].type, 8);
    EXPECT_EQ(tags[1].timestamp, 23u);
    EXPECT_EQ(tags[1].body, "sound");
    EXPECT_EQ(tags[2].type, 9);
    EXPECT_EQ(tags[2].timestamp, 0x01020304u);
    EXPECT_EQ(tags[2].body, "picture");
  }
  rtmp::FlvSplitter other;
  std::vector<rtmp::FlvTag> tags;
  EXPECT_FALSE(other.Feed("GIF89a-and-more", &tags));
}

TEST(RtmpWireTest, APushAddressGivesItsApplicationKeyAndConnectUrl) {
  struct Case {
    const char* url;
    const char* host;  // nullptr: not for this client
    int port;
    const char* app;
    const char* key;
    const char* tcUrl;
  };
  const Case cases[] = {
      {"rtmp://127.0.0.1:19350/live/room-KEY?auth=TOKEN", "127.0.0.1", 19350, "live",
       "room-KEY?auth=TOKEN", "rtmp://127.0.0.1:19350/live"},
      {"rtmp://push.example/live/room", "push.example", 1935, "live", "room",
       "rtmp://push.example/live"},
      {"rtmp://push.example/app/a/b", "push.example", 1935, "app", "a/b",
       "rtmp://push.example/app"},
      {"rtmp://push.example:2000/live/k", "push.example", 2000, "live", "k",
       "rtmp://push.example:2000/live"},
      {"rtmp://user:secret@push.example:2000/live/k", nullptr, 0, "", "", ""},
      {"rtmp://[::1]:1940/live/k", "::1", 1940, "live", "k", "rtmp://[::1]:1940/live"},
      {"rtmps://push.example/live/room", nullptr, 0, "", "", ""},
      {"rtmpt://push.example/live/room", nullptr, 0, "", "", ""},
      {"rtmp://push.example/live", nullptr, 0, "", "", ""},
      {"rtmp://push.example/live/", nullptr, 0, "", "", ""},
      {"rtmp://push.example//room", nullptr, 0, "", "", ""},
      {"rtmp://push.example", nullptr, 0, "", "", ""},
      {"/tmp/a-pipe", nullptr, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::optional<rtmp::RtmpTarget> t = rtmp::TargetOfUrl(c.url);
    ASSERT_EQ(t.has_value(), c.host != nullptr);
    if (!t) continue;
    EXPECT_EQ(t->host, c.host);
    EXPECT_EQ(t->port, c.port);
    EXPECT_EQ(t->app, c.app);
    EXPECT_EQ(t->key, c.key);
    EXPECT_EQ(t->tcUrl, c.tcUrl);
  }
}

}  // namespace
