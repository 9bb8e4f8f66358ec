#include "pulse_sources.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace vorlatic::pulse {
namespace {

struct Listing {
  std::vector<SourceInfo> sources;
  bool done = false;
};

void OnSource(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* listing = static_cast<Listing*>(data);
  if (eol != 0 || !info) {
    listing->done = true;
    return;
  }
  if (info->monitor_of_sink != PA_INVALID_INDEX) return;
  SourceInfo s;
  s.name = info->name ? info->name : "";
  s.description = info->description && *info->description ? info->description : s.name;
  if (!s.name.empty()) listing->sources.push_back(std::move(s));
}

}  // namespace

std::vector<SourceInfo> Sources() {
  Listing listing;
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return {};
  pa_context* ctx = pa_context_new(pa_mainloop_get_api(loop), "Vorlatic");
  // Never start a sound server of our own just to ask it.
  if (ctx && pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    pa_operation* op = nullptr;
    while (!listing.done && std::chrono::steady_clock::now() < deadline) {
      pa_context_state_t state = pa_context_get_state(ctx);
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      if (state == PA_CONTEXT_READY && !op) {
        op = pa_context_get_source_info_list(ctx, OnSource, &listing);
        if (!op) break;
      }
      // Waits at most 50 ms for the server, so the deadline holds.
      if (pa_mainloop_prepare(loop, 50000) < 0 || pa_mainloop_poll(loop) < 0 ||
          pa_mainloop_dispatch(loop) < 0)
        break;
    }
    if (op) {
      pa_operation_cancel(op);
      pa_operation_unref(op);
    }
    pa_context_disconnect(ctx);
  }
  if (ctx) pa_context_unref(ctx);
  pa_mainloop_free(loop);
  if (!listing.done) listing.sources.clear();
  return listing.sources;
}

}  // namespace vorlatic::pulse
