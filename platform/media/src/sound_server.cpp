/*
 * Runs each request over its own short-lived PulseAudio connection: a Client is made on the stack,
 * checked with ready(), and handed one or two operations to Finish. Answers come through C
 * callbacks, which copy what they need into a local of the waiting function, because libpulse's
 * info structs are valid only during the callback. Reads return nullopt when the exchange fails;
 * writes go through Succeeds and count only when the server confirms them. Nothing is kept between
 * calls, so a source or output may vanish between two of them.
 */
#include "sound_server.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

#include "pulse_sources.h"
#include "winbase/codepage.h"

namespace winmedia::server {
namespace {

using vorlatic::pulse::Client;
using vorlatic::pulse::SourceInfo;
using vorlatic::pulse::SourceListing;

constexpr const char* kClientName = "Talvenor mixer";

Level LevelOf(const SourceInfo& info) {
  return Level{info.name, winbase::Utf8ToWide(info.description), info.volume, info.muted};
}

// The one output a request by name reports.
struct OutputReport {
  std::optional<Level> output;
};

// For a request by name libpulse calls this with the sink and then once more with eol set. That
// closing call must leave the stored level alone; an unknown name brings only an error eol, so the
// report stays empty.
void OnSink(pa_context*, const pa_sink_info* info, int eol, void* data) {
  if (eol != 0 || !info || !info->name) return;
  static_cast<OutputReport*>(data)->output =
      Level{info->name,
            winbase::Utf8ToWide(info->description && *info->description ? info->description
                                                                        : info->name),
            pa_cvolume_max(&info->volume), info->mute != 0};
}

struct Defaults {
  std::string source, sink;
};

void OnServer(pa_context*, const pa_server_info* info, void* data) {
  auto* d = static_cast<Defaults*>(data);
  if (!info) return;
  d->source = info->default_source_name ? info->default_source_name : "";
  d->sink = info->default_sink_name ? info->default_sink_name : "";
}

std::optional<Defaults> DefaultsOf(Client& client) {
  Defaults d;
  if (!client.Finish(pa_context_get_server_info(client.context(), OnServer, &d)))
    return std::nullopt;
  return d;
}

std::optional<Level> OutputNamed(Client& client, const std::string& name) {
  OutputReport report;
  if (!client.Finish(
          pa_context_get_sink_info_by_name(client.context(), name.c_str(), OnSink, &report)))
    return std::nullopt;
  return report.output;
}

void OnSuccess(pa_context*, int success, void* data) { *static_cast<int*>(data) = success; }

// Runs one request that answers through OnSuccess.
template <class Request>
bool Succeeds(Request request) {
  Client client(kClientName);
  if (!client.ready()) return false;
  // Starts as failure, so a request that ends without a confirming callback is not taken as done.
  int success = 0;
  return client.Finish(request(client.context(), &success)) && success != 0;
}

// A value above PA_VOLUME_MAX is not a valid libpulse volume, so it is cut to that. Channels that
// stood at different levels come out equal.
pa_cvolume Uniform(uint32_t volume) {
  pa_cvolume v;
  // One value for every channel: the server spreads it over the channels.
  pa_cvolume_set(&v, 1, std::min<uint32_t>(volume, PA_VOLUME_MAX));
  return v;
}

}  // namespace

std::optional<std::vector<Level>> Microphones() {
  Client client(kClientName);
  if (!client.ready()) return std::nullopt;
  std::optional<Defaults> defaults = DefaultsOf(client);
  SourceListing listing;
  // A listing that never reached its end counts as no answer, so a partial list is not passed off
  // as the whole one.
  if (!defaults ||
      !client.Finish(pa_context_get_source_info_list(client.context(),
                                                     vorlatic::pulse::GatherMicrophones, &listing)) ||
      !listing.done)
    return std::nullopt;
  std::vector<Level> levels;
  for (const SourceInfo& s : listing.sources) levels.push_back(LevelOf(s));
  // Only the default source moves: a, b, c with default c becomes c, a, b. When the default is not
  // among the microphones, the order stays as listed.
  std::stable_partition(levels.begin(), levels.end(),
                        [&](const Level& l) { return l.name == defaults->source; });
  return levels;
}

std::optional<Level> Microphone(const std::string& name) {
  Client client(kClientName);
  SourceListing listing;
  if (!client.ready() ||
      !client.Finish(pa_context_get_source_info_by_name(
          client.context(), name.c_str(), vorlatic::pulse::GatherMicrophones, &listing)) ||
      listing.sources.empty())
    return std::nullopt;
  return LevelOf(listing.sources.front());
}

bool SetMicrophoneVolume(const std::string& name, uint32_t volume) {
  const pa_cvolume v = Uniform(volume);
  return Succeeds([&](pa_context* c, int* ok) {
    return pa_context_set_source_volume_by_name(c, name.c_str(), &v, OnSuccess, ok);
  });
}

bool SetMicrophoneMute(const std::string& name, bool muted) {
  return Succeeds([&](pa_context* c, int* ok) {
    return pa_context_set_source_mute_by_name(c, name.c_str(), muted ? 1 : 0, OnSuccess, ok);
  });
}

std::optional<Level> DefaultOutput() {
  Client client(kClientName);
  if (!client.ready()) return std::nullopt;
  std::optional<Defaults> defaults = DefaultsOf(client);
  if (!defaults) return std::nullopt;
  // A nameless level means that the server answered but has no default sink; nullopt is kept for a
  // failed exchange.
  if (defaults->sink.empty()) return Level();
  std::optional<Level> output = OutputNamed(client, defaults->sink);
  // A sink that is gone by the second request also gives the nameless level.
  return output ? output : Level();
}

std::optional<Level> Output(const std::string& name) {
  Client client(kClientName);
  if (!client.ready()) return std::nullopt;
  return OutputNamed(client, name);
}

bool SetOutputVolume(const std::string& name, uint32_t volume) {
  const pa_cvolume v = Uniform(volume);
  return Succeeds([&](pa_context* c, int* ok) {
    return pa_context_set_sink_volume_by_name(c, name.c_str(), &v, OnSuccess, ok);
  });
}

}  // namespace winmedia::server
