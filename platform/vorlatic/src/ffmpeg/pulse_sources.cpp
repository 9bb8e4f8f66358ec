/*
 * Asks the sound server for its sources synchronously, on the caller's thread. Client connects and
 * drives a private main loop; the callbacks run inside RunUntil, so the SourceListing they fill
 * needs no lock. Connecting and listing share one deadline: 700 ms spent on the first leaves 300
 * of the default 1000 for the second.
 */
#include "pulse_sources.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace vorlatic::pulse {
namespace {

long long SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Called once per source and then with a non-zero eol, when there is no source to read. The
// strings belong to libpulse and last only for the call, so they are copied.
void GatherMicrophones(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* listing = static_cast<SourceListing*>(data);
  if (eol != 0 || !info) {
    listing->done = true;
    return;
  }
  if (info->monitor_of_sink != PA_INVALID_INDEX) return;
  SourceInfo s;
  s.name = info->name ? info->name : "";
  s.description = info->description && *info->description ? info->description : s.name;
  s.volume = pa_cvolume_max(&info->volume);
  s.muted = info->mute != 0;
  if (!s.name.empty()) listing->sources.push_back(std::move(s));
}

Client::Client(const char* name, int deadlineMs) : deadline_(SteadyMs() + deadlineMs) {
  loop_ = pa_mainloop_new();
  if (!loop_) return;
  context_ = pa_context_new(pa_mainloop_get_api(loop_), name);
  // Never start a sound server of our own just to ask it.
  if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return;
  ready_ = RunUntil([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; });
}

// The context uses the loop's API, so it is released before the loop is freed.
Client::~Client() {
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_) pa_mainloop_free(loop_);
}

// The condition is tested before the deadline, so a result that has already come counts even when
// time is up.
bool Client::RunUntil(const std::function<bool()>& done) {
  if (!context_) return false;
  while (!done()) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) || SteadyMs() >= deadline_)
      return false;
    // Waits at most 50 ms for the server, so the deadline holds.
    if (pa_mainloop_prepare(loop_, 50000) < 0 || pa_mainloop_poll(loop_) < 0 ||
        pa_mainloop_dispatch(loop_) < 0)
      return false;
  }
  return true;
}

bool Client::Finish(pa_operation* op) {
  if (!op) return false;
  const bool ended =
      RunUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }) &&
      pa_operation_get_state(op) == PA_OPERATION_DONE;
  // Stops the callback from running later with a pointer to the caller's listing, which may be
  // gone by then.
  if (!ended) pa_operation_cancel(op);
  pa_operation_unref(op);
  return ended;
}

std::optional<std::vector<SourceInfo>> Sources() {
  Client client("Vorlatic");
  if (!client.ready()) return std::nullopt;
  SourceListing listing;
  // A finished operation is not enough: done shows that the closing report came, so a partial list
  // is not taken for a whole one.
  if (!client.Finish(
          pa_context_get_source_info_list(client.context(), GatherMicrophones, &listing)) ||
      !listing.done)
    return std::nullopt;
  return listing.sources;
}

}  // namespace vorlatic::pulse
