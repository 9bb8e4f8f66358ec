#pragma once
// Chat content on the clipboard and in drag and drop: RichFormatConv turns
// RichEditContent XML into a data object (the program's own format, a
// picture, HTML and plain text) and reads the best format a data object
// offers back into RichEditContent XML. CDataObject is the data object.
#include <pugixml.hpp>

#include <atomic>

#include <string>
#include <vector>

#include "ole2.h"

// Formats registered once at start.
UINT RichEditFormat();  // "So_RichEdit_Format"
UINT HtmlFormat();      // "HTML Format"
void RegisterRichEditFormats();

class CDataObject : public IDataObject {
 public:
  // Copies the arrays; the object keeps the media's blocks for its life.
  static HRESULT CreateDataObject(const FORMATETC* formats, const STGMEDIUM* media, UINT count,
                                  IDataObject** out);
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT QueryGetData(FORMATETC* format) override;
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) { return DV_E_FORMATETC; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
  }

 private:
  CDataObject() = default;
  virtual ~CDataObject();
  const FORMATETC* Match(const FORMATETC* f, size_t* index) const;
  std::atomic<ULONG> refs_{1};
  std::vector<FORMATETC> formats_;
  std::vector<STGMEDIUM> media_;
};

class RichFormatConv : public pugi::xml_tree_walker {
 public:
  ~RichFormatConv() override = default;
  bool InitFromRichContent(const std::wstring& xml);
  bool ToDataObject(IDataObject** out);
  bool InitFromDataObject(IDataObject* data);
  bool ToRichContent(std::wstring* out);

  UINT GetFormat() const { return format_; }
  const std::vector<std::wstring>& GetFileList() const { return files_; }
  const std::wstring& GetPlainText() const { return text_; }
  const std::wstring& GetXml() const { return xml_; }
  const std::string& GetHtml() const { return html_; }
  const std::vector<std::wstring>& GetHtmlItems() const { return htmlItems_; }
  bool IsForeign() const { return foreign_; }

  bool for_each(pugi::xml_node& node) override;

 private:
  bool ReadDib(const std::vector<uint8_t>& block);
  bool textOnly_ = true;
  bool pictureOnly_ = true;
  std::string html_;
  std::wstring picturePath_;
  std::wstring text_;
  std::vector<uint8_t> dibPng_;  // the pasted picture as PNG bytes
  bool hasPicture_ = false;
  std::vector<std::wstring> files_;
  std::wstring xml_;
  std::vector<std::wstring> htmlItems_;
  UINT format_ = 0;
  bool foreign_ = false;
};

// The largest RichEditContent XML or HTML taken from another program.
constexpr size_t kMaxForeignXml = size_t(1) << 20;
// The largest picture another program's data may name.
constexpr long long kMaxForeignPicture = 10LL << 20;

bool SplitHtml(const std::wstring& html, std::vector<std::wstring>* items);
void DecodeHtmlEntities(std::wstring& text);
void FileUrlToPath(std::wstring& text);
// The folder pasted pictures are written to (made private to this user);
// empty when it cannot be made safely.
std::wstring GetPictureFolder();
std::wstring NewGuidName();
// A file this run made in the picture folder: removed at exit.
void TrackPictureFile(const std::wstring& path);
// The value of attribute `name` in an HTML tag.
std::wstring HtmlAttribute(const std::wstring& tag, const wchar_t* name);
// Text escaped for an XML attribute or element: & < > ' ".
std::wstring EscapeXml(const std::wstring& text);
// The same, written at the end of `out`.
void AppendEscapedXml(std::wstring* out, const std::wstring& text);
// Whether a picture path from another program may be used: an existing
// local regular file of at most 10 MiB outside the system's device and
// process trees, no other scheme and no network share.
bool IsAcceptableForeignPicture(const std::wstring& path);
// The CF_HTML document around a UTF-8 fragment.
std::string MakeCfHtml(const std::string& fragment);
