// A hostile room member against the running program's documents: a viewer
// who knows an uploaded document's id reports its conversion as failed, with
// a text of their own; the program takes a conversion's result from the
// service alone.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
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
  constexpr int kAddButton = 20002, kPopupText = 1055;
  ASSERT_NO_FATAL_FAILURE(StartAll());
  const std::string pdf = run_->documents() + "/第三课.pdf";
  std::filesystem::create_directories(run_->documents());
  const std::string body = "%PDF-1.4\n%%EOF\n";
  ASSERT_TRUE(testsupport::WriteFile(pdf, std::vector<uint8_t>(body.begin(), body.end())));
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  Json::Value add = client_.FindControl(kAddButton, frame);
  ASSERT_TRUE(add.isObject());
  ASSERT_TRUE(client_.WaitLogged(add, "WM_PAINT", 0, kWaitMs));
  ASSERT_NO_FATAL_FAILURE(WaitForDocumentListIdle());
  ASSERT_TRUE(client_.Click(add, 20, 7));
  ASSERT_NO_FATAL_FAILURE(ChooseInFileDialog(pdf));

  auto logged = [&](const std::string& text) {
    return client_.Until([&] { return run_->LogText().find(text) != std::string::npos; },
                         kWaitMs, 50);
  };
  // The upload is taken; the document waits for its conversion.
  ASSERT_TRUE(logged("OnUploadDocFinish m_currentDocId = demo-upload-1"));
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
  EXPECT_TRUE(logged("RecvCustomDocMsg refused: finish from " + viewer.uid));

  // The service's own report (the stand-in's, a few seconds after the
  // upload) is taken: the pages are fetched and the popup goes.
  EXPECT_TRUE(logged("OnTransformDocSuccess docid = demo-upload-1"));
  EXPECT_TRUE(logged("OnGetDocDetailsFinish"));
  EXPECT_TRUE(client_.Until(
      [&] {
        return !client_
                    .Find([](const Json::Value& w) {
                      return w["id"].asInt() == kPopupText && w["visible"].asBool();
                    })
                    .isObject();
      },
      kWaitMs));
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
