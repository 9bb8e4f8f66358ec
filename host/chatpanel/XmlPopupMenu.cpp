/*
 * Builds a popup menu as an XML tree and hands that tree to the UI layer's menu for display. Load
 * must succeed first, then items are appended, then the menu is tracked; the nodes handed out
 * point into the document held here and last no longer than it.
 */
#include "XmlPopupMenu.h"

#include "DuiApp.h"
#include "DuiMenu.h"

namespace {

// Sets the attribute when the element has it, else adds it.
template <class V>
void SetOrAdd(pugi::xml_node node, const char* name, V value) {
  // pugixml appends an attribute without looking for one of the same name, so the lookup avoids
  // duplicates.
  pugi::xml_attribute a = node.attribute(name);
  if (!a) a = node.append_attribute(name);
  a = value;
}

}  // namespace

bool XmlPopupMenu::Load(const std::wstring& name, const std::wstring& type) {
  m_doc.reset();
  // The reset above frees the old tree, so the root and item handles into it must go too.
  m_root = pugi::xml_node();
  m_items.clear();
  dui::SApplication* app = dui::SApplication::getSingletonPtr();
  if (!app || !app->LoadXmlDocument(&m_doc, type + L":" + name)) return false;
  // A document without this element still counts as loaded; AddItem then returns empty nodes.
  m_root = m_doc.child("menuRoot");
  return true;
}

pugi::xml_node XmlPopupMenu::AddItem(const std::wstring& text, int id, bool enable, bool check) {
  if (!m_root) return pugi::xml_node();
  pugi::xml_node item = m_root.append_child("menuItem");
  item.append_attribute("colorTextDisable") = "#c0c0c0";
  item.text().set(dui::WideToUtf8(text).c_str());
  SetOrAdd(item, "id", id);
  SetOrAdd(item, "enable", enable ? 1 : 0);
  SetOrAdd(item, "check", check ? 1 : 0);
  SetOrAdd(item, "font", "size:12");
  m_items.push_back(item);
  return item;
}

UINT XmlPopupMenu::TrackPopup(UINT flags, int x, int y, HWND owner) {
  dui::SMenuEx menu;
  menu.LoadMenu(m_root);
  return menu.TrackPopupMenu(flags, x, y, owner, 100);
}
