/*
 * Reads a whole file into memory, parses it with pugixml and hands out nodes found by XPath or by
 * element name. Document and nodes share the parsed tree through a shared_ptr, so releasing or
 * reloading the document leaves earlier nodes usable. Names and queries go in as UTF-8, and text
 * comes back wide.
 */
#include "XmlDocument.h"

#include <climits>
#include <cwchar>
#include <pugixml.hpp>
#include <vector>

#include "winbase/codepage.h"
#include "winbase/paths.h"

struct CXmlNode::Impl {
  std::shared_ptr<pugi::xml_document> doc;
  // Only a handle into the tree that doc owns, so the two must be set and cleared together.
  pugi::xml_node node;
};

namespace {

bool ReadWhole(LPCWSTR path, std::vector<char>* out) {
  FILE* f = winbase::OpenFile(winbase::WideToUtf8(path), "rb");
  if (!f) return false;
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// Element children only: text, CDATA and comment nodes have no name to match.
pugi::xml_node FindElement(pugi::xml_node from, const std::string& name, bool siblings) {
  for (pugi::xml_node n = siblings ? from.next_sibling() : from.first_child(); n;
       n = n.next_sibling())
    if (n.type() == pugi::node_element && name == n.name()) return n;
  return {};
}

// Walks depth first in document order, so <a>1<b>2</b>3</a> gives "123"; comments add nothing.
void CollectText(pugi::xml_node n, std::string* out) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
      *out += c.value();
    else if (c.type() == pugi::node_element)
      CollectText(c, out);
  }
}

}  // namespace

CXmlDocument::CXmlDocument() = default;
CXmlDocument::~CXmlDocument() = default;

void CXmlDocument::Release() { doc_.reset(); }

BOOL CXmlDocument::Load(LPCWSTR path) {
  if (!path || !*path || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return FALSE;
  Release();
  std::vector<char> bytes;
  if (!ReadWhole(path, &bytes)) return FALSE;
  auto doc = std::make_shared<pugi::xml_document>();
  // The default parse skips the document type declaration, so no entity
  // defined there (internal or external) is ever expanded.
  pugi::xml_parse_result r = doc->load_buffer(bytes.data(), bytes.size());
  if (!r) return FALSE;
  // Stored only after a successful parse, and as a new object: nodes from an earlier load keep the
  // old tree.
  doc_ = std::move(doc);
  return TRUE;
}

BOOL CXmlDocument::SelectSingleNode(LPCWSTR xpath, CXmlNode& out) {
  if (!xpath || !doc_) return FALSE;
  pugi::xml_node found;
  try {
    // A malformed query throws and counts as no match. So does one selecting an attribute, since
    // node() is then empty.
    found = doc_->select_node(winbase::WideToUtf8(xpath).c_str()).node();
  } catch (const pugi::xpath_exception&) {
    found = pugi::xml_node();
  }
  out.impl_->doc = found ? doc_ : nullptr;
  out.impl_->node = found;
  return found ? TRUE : FALSE;
}

CXmlNode::CXmlNode() : impl_(std::make_unique<Impl>()) {}
CXmlNode::~CXmlNode() = default;
// Copies share the tree and point at the same node. No move is declared, so impl_ is never null,
// which the other methods rely on.
CXmlNode::CXmlNode(const CXmlNode& o) : impl_(std::make_unique<Impl>(*o.impl_)) {}
CXmlNode& CXmlNode::operator=(const CXmlNode& o) {
  *impl_ = *o.impl_;
  return *this;
}

bool CXmlNode::IsNull() const { return !impl_->node; }

void CXmlNode::Release() {
  impl_->node = pugi::xml_node();
  impl_->doc.reset();
}

BOOL CXmlNode::Find(LPCWSTR name, bool siblings, CXmlNode& out) {
  if (!name || IsNull()) return FALSE;
  pugi::xml_node found = FindElement(impl_->node, winbase::WideToUtf8(name), siblings);
  // `out` may be this node: take the document before the node moves.
  std::shared_ptr<pugi::xml_document> doc = found ? impl_->doc : nullptr;
  out.impl_->node = found;
  out.impl_->doc = std::move(doc);
  return found ? TRUE : FALSE;
}

BOOL CXmlNode::GetChild(LPCWSTR name, CXmlNode& out) { return Find(name, false, out); }

BOOL CXmlNode::GetNextSibling(LPCWSTR name, CXmlNode& out) { return Find(name, true, out); }

std::wstring CXmlNode::GetText() {
  if (IsNull()) return L"";
  std::string text;
  if (impl_->node.type() == pugi::node_pcdata || impl_->node.type() == pugi::node_cdata)
    text = impl_->node.value();
  else
    CollectText(impl_->node, &text);
  const char* ws = " \t\r\n";
  // Trimming bytes is sound because these ASCII values never occur inside a multi-byte UTF-8
  // character. For " 7 " first and last are both 1, leaving one byte.
  size_t first = text.find_first_not_of(ws);
  if (first == std::string::npos) return L"";
  size_t last = text.find_last_not_of(ws);
  return winbase::Utf8ToWide(text.substr(first, last - first + 1));
}

int CXmlNode::GetInt() {
  std::wstring text = GetText();
  // Without digits wcstol gives 0; 3000000000 ends up as INT_MAX, 2147483647.
  long v = std::wcstol(text.c_str(), nullptr, 10);
  // A 32-bit long would saturate; do the same with a 64-bit one.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return int(v);
}
