#pragma once
// The chat tab's two rich edits as the program builds them: the program's
// own UI resources and classes, a session against the fake service, and a
// stand-in for the embedded picture kind that saves its type, path and face
// index and shows the picture the path names.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../shell/host_fixture.h"
#include "ChatUiClasses.h"
#include "DuiApp.h"
#include "DuiWidgets.h"
#include "PathFunctions.h"
#include "richedit/RichEditOleBase.h"
#include "richedit/RichEditOleCallback.h"
#include "richedit/RichFormatConv.h"
#include "richedit/SImRichEdit.h"
#include "winbase/codepage.h"

namespace chattest {

constexpr CLSID kPictureClass = {0x5EC1, 0x7A2B, 0x4C3D, {9, 8, 7, 6, 5, 4, 3, 2}};

// "img": a picture of 22 x 22 whose face is the file its path names.
class TestPicture : public RichEditOleBase {
 public:
  TestPicture() {
    SetClassId(kPictureClass);
    SetLayoutName(L"LAYOUT:testpicture");
    SetSize(22, 22);
  }
  HRESULT SetAttribute(const std::wstring& name, const std::wstring& value,
                       BOOL loading) override {
    if (name == L"type") type_ = value;
    if (name == L"path") path_ = value;
    if (name == L"imgidx") index_ = value;
    return RichEditOleBase::SetAttribute(name, value, loading);
  }
  BOOL LoadOleLayout(IRichEditObjHost* host) override {
    if (!RichEditOleBase::LoadOleLayout(host)) return FALSE;
    // The picture folder is a resource type of the test's provider.
    std::filesystem::path p(winbase::WideToUtf8(path_));
    auto* img = Window().GetRoot() ? Window().GetRoot()->FindChildByName2<dui::SImageWnd>(L"player")
                                   : nullptr;
    dui::ISkinObj* skin = dui::SApplication::getSingleton().CreateSkinByName(L"imglist");
    if (img && skin) {
      skin->SetAttribute(L"src",
                         winbase::Utf8ToWide(p.parent_path().filename().string() + ":" +
                                             p.stem().string()),
                         TRUE);
      img->SetSkin(skin);
    }
    if (skin) skin->Release();
    return TRUE;
  }
  std::wstring ToContentXml() override {
    std::wstring xml = L"<img";
    if (!type_.empty()) xml += L" type=\"" + type_ + L"\"";
    xml += L" path=\"" + EscapeXml(path_) + L"\"";
    if (!index_.empty()) xml += L" imgidx=\"" + index_ + L"\"";
    return xml + L"/>";
  }

 private:
  std::wstring type_, path_, index_;
};

// The face picture of an index, as the program draws it.
inline std::wstring FacePath(int index) {
  return GetExeDirectory() + L"face/" + std::to_wstring(index) + L".png";
}

class ChatEditTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    folder_ = std::filesystem::path(home_.path()) / "dui";
    std::filesystem::create_directories(folder_ / "layout");
    std::ofstream(folder_ / "layout" / "testpicture.xml")
        << R"(<SOUI><root><img name="player" pos="0,0,-0,-0"/></root></SOUI>)";
    app_ = std::make_unique<dui::SApplication>(nullptr, L"CHATTEST");
    // Before the UI definition, as the program does: the chat classes bring
    // the folder of the pictures its skins are made of.
    RegisterChatUiClasses(app_.get());
    // The program folder serves the face and emoji pictures.
    app_->AddResProvider(std::make_unique<dui::SFolderResProvider>(
        winbase::WideToUtf8(GetExeDirectory())));
    app_->AddResProvider(std::make_unique<dui::SFolderResProvider>(folder_.string()));
    app_->AddResProvider(CreateProgramDuiResources(), L"uidef:xml_init");
    RegisterRichEditObj(L"img", [] { return static_cast<RichEditObj*>(new TestPicture()); });
    RegisterOleClassId(kPictureClass);
  }
  void TearDown() override {
    app_.reset();
    HostTest::TearDown();
  }

  std::filesystem::path folder_;
  std::unique_ptr<dui::SApplication> app_;
};

// Every block's text in order.
inline std::vector<std::wstring> BlockTexts(SImRichEdit* re) {
  std::vector<std::wstring> out;
  for (int i = 0; i < re->GetContentCount(); ++i) {
    RichEditContent* c = re->GetContent(i);
    std::wstring t;
    re->GetTextRange(CHARRANGE{c->GetCharStart(), c->GetCharEnd()}, &t);
    out.push_back(t);
  }
  return out;
}

}  // namespace chattest
