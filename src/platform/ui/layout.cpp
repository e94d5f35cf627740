/*
 * Turns layout XML into a control tree. InitAt applies an element's style class and attributes to
 * a control, then CreateChildrenAt walks its child elements, making each one a control through the
 * application's factories, attaching it and recursing into it. An <include> element instead loads
 * another layout and splices in its root's children. A control's OnInitFinished runs only after
 * its whole subtree is built, and each parent repositions its children once all of them are added.
 * The returned count sums every control created, nested and included ones too.
 */
#include "platform/ui/layout.h"

#include "platform/ui/app.h"
#include "platform/ui/swindow.h"

#include <pugixml.hpp>

#include <cstring>

namespace kb::ui {
namespace {

constexpr int kMaxIncludeDepth = 8;  // a layout including itself stops here

// The style's attributes go first, so the element's own attributes override them; the style's
// "name" is skipped, so a shared class never names a control.
void ApplyAttributes(SWindow* wnd, const pugi::xml_node& el) {
  const SApplication* app = SApplication::Get();
  if (app) {
    if (pugi::xml_attribute cls = el.attribute("class"); cls) {
      if (const pugi::xml_node* style = app->GetStyle(QString::fromUtf8(cls.value())))
        for (pugi::xml_attribute a : style->attributes())
          if (std::strcmp(a.name(), "name") != 0)
            wnd->SetAttribute(QString::fromUtf8(a.name()), QString::fromUtf8(a.value()));
    }
  }
  // The name comes first so that a later "id" can override the table's id.
  if (pugi::xml_attribute n = el.attribute("name"); n)
    wnd->SetAttribute(QStringLiteral("name"), QString::fromUtf8(n.value()));
  for (pugi::xml_attribute a : el.attributes()) {
    if (std::strcmp(a.name(), "name") == 0) continue;
    wnd->SetAttribute(QString::fromUtf8(a.name()), QString::fromUtf8(a.value()));
  }
}

int CreateChildrenAt(SWindow* parent, const pugi::xml_node& el, int depth);

int IncludeLayout(SWindow* parent, const pugi::xml_node& inc, int depth) {
  const SApplication* app = SApplication::Get();
  // Depth counts nested includes only: includes at depths 0 through 7 load, and at 8 the include
  // yields nothing, so a layout that includes itself stops instead of recursing forever.
  if (!app || depth >= kMaxIncludeDepth) return 0;
  pugi::xml_document doc;
  if (!app->LoadXmlDocument(doc, QString::fromUtf8(inc.attribute("src").value()))) return 0;
  return CreateChildrenAt(parent, doc.document_element(), depth + 1);
}

int InitAt(SWindow* wnd, const pugi::xml_node& el, int depth) {
  ApplyAttributes(wnd, el);
  const int n = CreateChildrenAt(wnd, el, depth);
  wnd->OnInitFinished();
  return n;
}

int CreateChildrenAt(SWindow* parent, const pugi::xml_node& el, int depth) {
  const SApplication* app = SApplication::Get();
  int created = 0;
  for (pugi::xml_node c : el.children()) {
    if (c.type() != pugi::node_element) continue;
    if (std::strcmp(c.name(), "include") == 0) {
      created += IncludeLayout(parent, c, depth);
      continue;
    }
    // A parent may claim a child element as data, such as a list's template, and then no control
    // is built for it.
    if (parent->OnChildXml(c)) continue;
    SWindow* child = app ? app->Factories().Create(QString::fromUtf8(c.name())) : nullptr;
    if (!child) continue;
    // Named before it joins the tree: joining shows it, which applies the
    // style sheet, and rules that select by name ("#group_name QLineEdit")
    // match only a widget named by then.
    if (pugi::xml_attribute n = c.attribute("name"); n) child->SetName(QString::fromUtf8(n.value()));
    parent->AddChild(child);
    created += 1 + InitAt(child, c, depth);
  }
  parent->UpdateChildrenPosition();
  return created;
}

}  // namespace

int InitFromXml(SWindow* wnd, const pugi::xml_node& el) { return InitAt(wnd, el, 0); }

int CreateChildren(SWindow* parent, const pugi::xml_node& el) {
  return CreateChildrenAt(parent, el, 0);
}

SWindow* CreateControl(const pugi::xml_node& el) {
  const SApplication* app = SApplication::Get();
  return app ? app->Factories().Create(QString::fromUtf8(el.name())) : nullptr;
}

}  // namespace kb::ui
