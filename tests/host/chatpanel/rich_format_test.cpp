// Chat content on the clipboard and in drops: the formats a copy offers,
// the HTML document, what a paste reads back, the helpers, and what data of
// another program may bring in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "richedit/RichEditObj.h"
#include "richedit/RichFormatConv.h"
#include "winbase/codepage.h"
#include "winui/test.h"

namespace {

// Checks how chat content leaves for other programs and comes back. RichFormatConv turns content
// XML into a data object with several formats, and a data object into XML again. Foreign and
// ForeignText play another program: they put one raw block on the clipboard and fetch the
// clipboard's own object, which Paste converts and releases. Tests share the process's clipboard,
// and the formats must be registered before a test asks for their numbers, which SetUp sees to.
std::vector<UINT> Offered(IDataObject* d) {
  std::vector<UINT> out;
  IEnumFORMATETC* e = nullptr;
  EXPECT_EQ(d->EnumFormatEtc(DATADIR_GET, &e), S_OK);
  FORMATETC f;
  // Entries are taken one by one until the enumerator gives something other than S_OK. Their order
  // is kept, since the copy test compares it too.
  ULONG got = 0;
  while (e->Next(1, &f, &got) == S_OK) out.push_back(f.cfFormat);
  e->Release();
  return out;
}

// A data object offering one block in one format, as another program would.
IDataObject* Foreign(UINT format, const void* p, size_t n) {
  // Clipboard memory has to be movable, so its address is good only between the lock and the
  // unlock.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
  std::memcpy(GlobalLock(h), p, n);
  GlobalUnlock(h);
  FORMATETC f{CLIPFORMAT(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  // The null last member means that whoever ends up with the medium frees the block itself.
  // Foreign doesn't free it after handing it over.
  STGMEDIUM m{TYMED_HGLOBAL, h, nullptr};
  IDataObject* d = nullptr;
  EXPECT_EQ(CDataObject::CreateDataObject(&f, &m, 1, &d), S_OK);
  // Put it on the clipboard and read it back the way a paste sees another
  // program's data: through the clipboard's own data object.
  OleSetClipboard(d);
  // The clipboard holds its own reference. The flush then renders the data, so what is read back
  // no longer depends on this object.
  d->Release();
  OleFlushClipboard();
  IDataObject* clip = nullptr;
  OleGetClipboard(&clip);
  return clip;
}

// wchar_t is wider than the clipboard's two-byte units here, hence the conversion. The size counts
// the terminator: "hi" gives (2 + 1) * 2 = 6 bytes. The caller owns the object returned, and Paste
// releases it.
IDataObject* ForeignText(UINT format, const std::wstring& text) {
  std::u16string u = winbase::WideToUtf16(text);
  return Foreign(format, u.c_str(), (u.size() + 1) * 2);
}

// Uses up the caller's reference to the object. The format is written only when both steps
// succeed; on a refusal it keeps the value the caller gave it.
std::wstring Paste(IDataObject* d, UINT* format = nullptr) {
  RichFormatConv conv;
  std::wstring xml;
  if (conv.InitFromDataObject(d) && conv.ToRichContent(&xml) && format) *format = conv.GetFormat();
  d->Release();
  return xml;
}

class RichFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Init();
    RegisterRichEditFormats();
    // The process id keeps parallel runs apart; tests of one process use the same folder in turn,
    // each removing it at its end.
    dir = std::filesystem::path(::testing::TempDir()) / ("rfc_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    png = (dir / "a.png").string();
    // Two by two pixels of four bytes make the 16 bytes.
    ASSERT_TRUE(test::Image(2, 2, std::vector<uint8_t>(16, 0xFF)).SavePng(png));
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  std::string png;
};

TEST_F(RichFormatTest, ACopyOffersTheFormatsItsContentHas) {
  std::wstring pic = winbase::Utf8ToWide(png);
  struct Case {
    std::wstring xml;
    std::vector<UINT> formats;
  };
  // The expected lists fix the order as well. Text alone is offered as plain text only. A picture
  // directly under the root adds a bitmap; the same picture inside a paragraph doesn't, but still
  // brings our own format and HTML.
  for (const Case& c : std::vector<Case>{
           {L"<RichEditContent><text>hi</text></RichEditContent>", {CF_UNICODETEXT}},
           {L"<RichEditContent><img path=\"" + pic + L"\"/></RichEditContent>",
            {RichEditFormat(), CF_DIB, HtmlFormat(), CF_UNICODETEXT}},
           {L"<RichEditContent><para><img path=\"" + pic + L"\"/></para></RichEditContent>",
            {RichEditFormat(), HtmlFormat(), CF_UNICODETEXT}}}) {
    RichFormatConv conv;
    ASSERT_TRUE(conv.InitFromRichContent(c.xml));
    IDataObject* d = nullptr;
    ASSERT_TRUE(conv.ToDataObject(&d));
    EXPECT_EQ(Offered(d), c.formats) << winbase::WideToUtf8(c.xml);
    d->Release();
  }
}

TEST_F(RichFormatTest, TheHtmlDocumentCountsBytesAndEscapesText) {
  std::string doc = MakeCfHtml("0123456789");
  // The offsets are bytes from the start of the document. The fragment begins at 131 and has 10
  // bytes, so it ends at 141, and the HTML ends at 177, the document's full size.
  EXPECT_EQ(doc.size(), 177u);
  EXPECT_NE(doc.find("StartHTML:00000097"), std::string::npos);
  EXPECT_NE(doc.find("EndHTML:00000177"), std::string::npos);
  EXPECT_NE(doc.find("StartFragment:00000131"), std::string::npos);
  EXPECT_NE(doc.find("EndFragment:00000141"), std::string::npos);
  EXPECT_EQ(doc.substr(131, 10), "0123456789");

  RichFormatConv conv;
  // The XML's escapes are decoded on reading, so the text is a<b>&"c" and has to be escaped anew
  // for HTML, as does the quote in the path.
  ASSERT_TRUE(conv.InitFromRichContent(
      L"<RichEditContent><text>a&lt;b&gt;&amp;\"c\"</text><img path=\"x&quot;y.png\"/>"
      L"</RichEditContent>"));
  const std::string& html = conv.GetHtml();
  EXPECT_NE(html.find("a&lt;b&gt;&amp;&quot;c&quot;"), std::string::npos);
  EXPECT_NE(html.find("src=\"file:///x&quot;y.png\""), std::string::npos);
  // The start marker is 20 characters long, so this is the first byte after it.
  size_t frag = html.find("<!--StartFragment-->") + 20;
  size_t end = html.find("<!--EndFragment-->");
  EXPECT_EQ(frag, 131u) << "the fragment starts where its header says";
  // With its colon the search finds the header field, not the end marker. The eight digits after
  // those 12 characters, less 131, must give the fragment's length.
  EXPECT_EQ(std::stoul(html.substr(html.find("EndFragment:") + 12, 8)) - 131, end - frag);
}

TEST_F(RichFormatTest, PastedDataBecomesChatContent) {
  struct Case {
    UINT format;
    std::wstring data;
    std::wstring xml;  // empty: refused
  };
  // The head gives no offsets, so the fragment has to be found by its marker comments.
  std::wstring head = L"Version:0.9\r\n<!--StartFragment-->";
  std::wstring tail = L"<!--EndFragment-->";
  // HTML is taken only when it has a picture. In the last case the picture "x" gets the HTML
  // accepted but leaves nothing in the result itself.
  for (const Case& c : std::vector<Case>{
           {CF_UNICODETEXT, L"a<b & c", L"<RichEditContent><text>a&lt;b &amp; c</text></RichEditContent>"},
           {HtmlFormat(), head + L"x &amp;lt; y" + tail, L""},  // no picture: not taken as HTML
           {HtmlFormat(), head + L"<img src=\"x\">a<br>b<br/>c<br />" + tail,
            L"<RichEditContent>" + BuildCDataTextRun(L"a", 10) + L"<text>\r\n</text>" +
                BuildCDataTextRun(L"b", 10) + BuildCDataTextRun(L"c", 10) +
                L"<text>\r\n</text></RichEditContent>"}}) {
    IDataObject* d = nullptr;
    if (c.format == HtmlFormat()) {
      // HTML travels as UTF-8 bytes, the other text formats as UTF-16; both include the
      // terminator.
      std::string u = winbase::WideToUtf8(c.data);
      d = Foreign(c.format, u.c_str(), u.size() + 1);
    } else {
      d = ForeignText(c.format, c.data);
    }
    EXPECT_EQ(Paste(d), c.xml) << winbase::WideToUtf8(c.data);
  }
  std::wstring t = L"a &amp;lt; b x &quot;y&quot; &#39;z&#8217;";
  // Entities are decoded once: "&amp;lt;" becomes "&lt;" and not "<". The curly quote 8217 comes
  // out as a plain apostrophe.
  DecodeHtmlEntities(t);
  EXPECT_EQ(t, L"a &lt; b x \"y\" 'z'");

  for (auto [in, out] : std::vector<std::pair<std::wstring, std::wstring>>{
           {L"file:///C:/My%20Pics/a%2523.png", L"C:\\My Pics\\a%23.png"},
           {L"file:///home/a.png", L"/home/a.png"},
           {L"file:///tmp/%7Bx%7D%20y", L"/tmp/{x} y"}}) {
    // Works in place and decodes once, so "%2523" gives "%23". Slashes turn into backslashes for a
    // drive path and stay as they are for a rooted one.
    FileUrlToPath(in);
    EXPECT_EQ(in, out);
  }
}

TEST_F(RichFormatTest, ADataObjectHandsOutCopiesForItsAspectOnly) {
  const char text[] = "abc";
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof(text));
  std::memcpy(GlobalLock(h), text, sizeof(text));
  GlobalUnlock(h);
  FORMATETC f{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{TYMED_HGLOBAL, h, nullptr};
  IDataObject* d = nullptr;
  // The refused call must leave the block alone, because the same medium is handed over again on
  // the next line.
  EXPECT_EQ(CDataObject::CreateDataObject(&f, &m, 1, nullptr), E_INVALIDARG);
  ASSERT_EQ(CDataObject::CreateDataObject(&f, &m, 1, &d), S_OK);
  STGMEDIUM a{}, b{};
  ASSERT_EQ(d->GetData(&f, &a), S_OK);
  ASSERT_EQ(d->GetData(&f, &b), S_OK);
  // Two requests give two separate blocks, so each receiver can release its own without harming
  // the other or the object.
  EXPECT_NE(a.hGlobal, b.hGlobal);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(a.hGlobal)), "abc");
  GlobalUnlock(a.hGlobal);
  ReleaseStgMedium(&a);
  ReleaseStgMedium(&b);
  FORMATETC icon = f;
  icon.dwAspect = DVASPECT_ICON;
  EXPECT_EQ(d->QueryGetData(&icon), DV_E_FORMATETC);
  EXPECT_EQ(d->GetData(&icon, &a), DV_E_FORMATETC);
  IUnknown* other = nullptr;
  EXPECT_EQ(d->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  d->Release();
}

TEST_F(RichFormatTest, AnotherProgramsDataBringsOnlyTextAndLocalPictures) {
  std::wstring pic = winbase::Utf8ToWide(png);
  // Web addresses, network shares, devices and other elements are dropped. What stays is the text,
  // rebuilt as a plain run of size 10, and the local picture with its path but without the extra
  // attribute.
  std::wstring xml = L"<RichEditContent><text>hi</text><img path=\"http://example.com/a.png\"/>"
                     L"<img path=\"\\\\server\\share\\a.png\"/><img path=\"/dev/zero\"/>"
                     L"<img path=\"" + pic + L"\" extra=\"1\"/><bkele optype=\"2\"/>"
                     L"</RichEditContent>";
  std::wstring got = Paste(ForeignText(RichEditFormat(), xml));
  EXPECT_EQ(got, L"<RichEditContent>" + BuildCDataTextRun(L"hi", 10) + L"<img path=\"" + pic +
                     L"\" /></RichEditContent>");

  // Too much XML is refused outright.
  std::wstring big = L"<RichEditContent><text>" + std::wstring(size_t(1) << 20, L'x') +
                     L"</text></RichEditContent>";
  UINT format = 0;
  got = Paste(ForeignText(RichEditFormat(), big), &format);
  // The format starts at 0 and stays so on a refusal, which passes here just as another format
  // would.
  EXPECT_NE(format, RichEditFormat());

  // A bitmap whose rows run past its block is refused before any read.
  std::vector<uint8_t> dib(40 + 16);
  // The header claims 100 * 100 pixels of four bytes, 40000 bytes, but 16 follow it.
  BITMAPINFOHEADER bh{};
  bh.biSize = 40;
  bh.biWidth = 100;
  bh.biHeight = 100;
  bh.biPlanes = 1;
  bh.biBitCount = 32;
  std::memcpy(dib.data(), &bh, 40);
  EXPECT_EQ(Paste(Foreign(CF_DIB, dib.data(), dib.size())), L"");

  // A sound one becomes a private picture file.
  bh.biWidth = 2;
  // Two rows of two four-byte pixels fill the 16 bytes exactly.
  bh.biHeight = 2;
  dib.assign(40 + 16, 0x80);
  std::memcpy(dib.data(), &bh, 40);
  got = Paste(Foreign(CF_DIB, dib.data(), dib.size()));
  ASSERT_NE(got.find(L"<img path=\""), std::wstring::npos);
  std::wstring folder = GetPictureFolder();
  struct stat st{};
  // lstat doesn't follow a link, so the mode checked is that of the folder entry itself: open to
  // its owner and nobody else.
  ASSERT_EQ(::lstat(winbase::WideToUtf8(folder).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  size_t a = got.find(L'"') + 1;
  std::string file = winbase::WideToUtf8(got.substr(a, got.find(L'"', a) - a));
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(RichFormatTest, OurOwnCopyPastesBackWithItsPicture) {
  std::wstring pic = winbase::Utf8ToWide(png);
  // The unknown element has to survive, unlike in a block from another program. There is no flush
  // before the paste, so the clipboard still holds this process's live object.
  std::wstring xml = L"<RichEditContent><text>看这张</text><img path=\"" + pic +
                     L"\"/><custom a=\"1\"/></RichEditContent>";
  RichFormatConv out;
  ASSERT_TRUE(out.InitFromRichContent(xml));
  IDataObject* d = nullptr;
  ASSERT_TRUE(out.ToDataObject(&d));
  ASSERT_EQ(OleSetClipboard(d), S_OK);
  d->Release();
  IDataObject* clip = nullptr;
  ASSERT_EQ(OleGetClipboard(&clip), S_OK);
  UINT format = 0;
  EXPECT_EQ(Paste(clip, &format), xml);  // our own format comes back whole
  EXPECT_EQ(format, RichEditFormat());
  // Renders the data so that the clipboard doesn't keep the live object after the test.
  OleFlushClipboard();
}

}  // namespace
