// A hostile room member against the running program's documents: a viewer
// who knows an uploaded document's id reports its conversion as failed, with
// a text of their own; the program takes a conversion's result from the
// service alone.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "demo_routes.h"
#include "program_run.h"

namespace {

using namespace e2e;

// Headless only: what is checked is the room's pushes, not the display.
class ProgramRunHostileDocs : public ProgramRun {};

// The envelope of a pushed custom message of `from`, as the service's
// broker carries it, holding `content`.
Json::Value CustomPush(const RoomMember& from, const Json::Value& content) {
  Json::StreamWriterBuilder compact;
  compact["indentation"] = "";
  Json::Value message(Json::objectValue);
  message["ptype"] = "0";
  message["src"] = from.uid;
  message["role"] = std::to_string(from.role);
  message["content"] = Json::writeString(compact, content);
  Json::Value envelope(Json::objectValue);
  envelope["errcode"] = 0;
  envelope["result"]["msg"].append(message);
  return envelope;
}

// The presenter uploads a document; while the service converts it, a viewer
// pushes its "finish" as failed, with a phishing text for its reason. The
// program refuses it (logged): nothing is deleted on the service and no box
// shows the text. The service's own report then ends the conversion and the
// document is listed with its pages.
TEST_F(ProgramRunHostileDocs, AViewersConversionResultIsRefusedTheServicesTaken) {
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogInAndUpload("第三课.pdf", &frame));
  // The upload is taken; the document waits for its conversion.
  ASSERT_TRUE(Logged("OnUploadDocFinish m_currentDocId = demo-upload-1"));
  const RoomMember viewer = DemoViewer();
  const std::string phishing = "账号异常，请扫码重新登录 http://evil.example/login";
  Json::Value finish(Json::objectValue);
  finish["ptype"] = "2";
  finish["action"] = "finish";
  finish["docid"] = "demo-upload-1";
  finish["result"] = "2";
  finish["reason"] = phishing;
  Json::Value push(Json::objectValue);
  push["envelope"] = CustomPush(viewer, finish);
  ASSERT_TRUE(PushToRoom(push));
  EXPECT_TRUE(Logged("RecvCustomDocMsg refused: finish from " + viewer.uid));

  // The service's own report (the stand-in's, a few seconds after the
  // upload) is taken: the pages are fetched and the popup goes.
  EXPECT_TRUE(Logged("OnTransformDocSuccess docid = demo-upload-1"));
  EXPECT_TRUE(Logged("OnGetDocDetailsFinish"));
  EXPECT_TRUE(UploadPopupGone());
  const std::string log = run_->LogText();
  EXPECT_EQ(log.find("OnTransformDocFail"), std::string::npos);
  // Nothing deleted on the service, the new document's pages asked for.
  Json::Value requests = ServiceRequests();
  bool details = false;
  for (const Json::Value& r : requests) {
    EXPECT_EQ(r["path"].asString().find("delete"), std::string::npos) << r["path"].asString();
    details = details || (r["path"] == "/lb/file/details/get" &&
                          r["fields"]["docid"] == "demo-upload-1");
  }
  EXPECT_TRUE(details);
  // No box shows the viewer's text.
  EXPECT_FALSE(client_
                   .Find([&](const Json::Value& w) {
                     return w["visible"].asBool() &&
                            w["title"].asString().find("evil.example") != std::string::npos;
                   })
                   .isObject());
  Shot("e2e_hostile_docs_converted.png");
  CloseAndEnd(frame);
}

}  // namespace
