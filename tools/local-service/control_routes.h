#pragma once
// The stand-in's control route, for tests on its loopback port:
//   POST /local-control/push      {"envelope": {...}} published as it is, or
//                                 {"kind": ..., fields} built (BuildPush);
//                                 200 {"ok":true} once the broker took it,
//                                 400 for a request that names no push, 503
//                                 without a broker or when it did not take it.
//   POST /local-control/marks     {"docid": ..., "page": n, "marks": [{...}]}:
//                                 the marks stored on that page as if drawn
//                                 there in an earlier session (each a mark
//                                 object with "type" and "stroke", its id
//                                 "id"), served as the page's stored marks;
//                                 200 {"ok":true}, 400 for anything else.
//   GET  /local-control/requests  the requests the service was sent so far
//                                 (method, path, query, form fields), oldest
//                                 first, secrets masked.
//   GET  /local-control/taken     the presenter's chat lines and marks the
//                                 room took, each once, in the order taken:
//                                 {"lines": [ids], "marks": [skids]}.
//   POST /local-control/reply     {"path": ..., "body": {...}}: the next
//                                 request to that path of the service is
//                                 answered 200 with that body (a history
//                                 page, say) in place of the demo's answer;
//                                 200 {"ok":true}, 400 for anything else.
//   POST /local-control/fail      {"path": ..., "times": n}: the next n
//                                 (1 to 16) requests to that path of the
//                                 service fail with status 500, as a service
//                                 in trouble answers; 200 {"ok":true}. With
//                                 "drop": true they are taken whole and their
//                                 connections dropped without a reply, as a
//                                 service that dies under them.
//   POST /local-control/picture   {"path": ..., "kind": "png" or
//                                 "progressive-jpeg", "width": w, "height": h,
//                                 "scans": n (the JPEG's, 1 to 2080), "band":
//                                 0xRRGGBB}: that path of the service serves
//                                 such a page picture from then on (a huge PNG,
//                                 a JPEG of thousands of scans); 200
//                                 {"ok":true}, 400 for anything else.
#include <json/json.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "fake_service.h"
#include "room_pushes.h"

namespace localservice {

constexpr const char* kControlPushPath = "/local-control/push";
constexpr const char* kControlRequestsPath = "/local-control/requests";
constexpr const char* kControlFailPath = "/local-control/fail";
constexpr const char* kControlMarksPath = "/local-control/marks";
constexpr const char* kControlReplyPath = "/local-control/reply";
constexpr const char* kControlTakenPath = "/local-control/taken";
constexpr const char* kControlPicturePath = "/local-control/picture";

// What the service was asked, as the control route hands it out: the latest
// `limit` requests, without file contents, with the values of secret fields
// (passwords, session tokens) masked.
class RequestLog {
 public:
  explicit RequestLog(size_t limit = 2000) : limit_(limit) {}
  void Add(const testsupport::RecordedRequest& r);
  Json::Value List() const;

 private:
  size_t limit_;
  mutable std::mutex mutex_;
  std::deque<Json::Value> entries_;
};

// `publisher` may be null (no broker named): every push is then refused.
void AddControlRoutes(testsupport::FakeService& svc, RoomPublisher* publisher,
                      std::shared_ptr<RequestLog> log, const std::string& roomId);

}  // namespace localservice
