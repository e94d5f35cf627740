#pragma once
// Tab control with pages. Heads are drawn by the control in a strip at the
// top; pages (<page title="..." iconIndex="n">) fill the area below.
// Attributes: tabWidth (0: fit the title), tabHeight (30), tabInterSize
// (gap), tabPos (offset of the first head), tabSkin (head states 0 normal,
// 1 hover, 2 selected), iconSkin (one frame per tab icon), iconPos "x,y"
// (icon offset in a head), curSel. Events: kEvtTabSelChanged,
// kEvtTabItemHover, kEvtTabItemLeave.
//
// Subclasses change the look through DrawHeadBackground, DrawItem and
// DrawItemIcon; GetItemRect/GetIconRect give the geometry.

#include "platform/ui/swindow.h"

namespace kb::ui {

class STabPage : public SWindow {
  KB_UI_CLASS(STabPage, SWindow, "page")
 public:
  STabPage() = default;
  bool SetAttribute(const QString& name, const QString& value) override;
  QString GetTitle() const { return m_title; }
  void SetTitle(const QString& t) { m_title = t; }
  int GetIconIndex() const { return m_iconIndex; }  // -1: none set

 private:
  QString m_title;
  int m_iconIndex = -1;
};

class STabCtrl : public SWindow {
  KB_UI_CLASS(STabCtrl, SWindow, "tabctrl")
 public:
  STabCtrl();
  bool SetAttribute(const QString& name, const QString& value) override;
  void OnInitFinished() override;
  void UpdateChildrenPosition() override;
  void OnLanguageChanged() override;

  int GetItemCount() const;
  STabPage* GetItem(int i) const;
  int GetCurSel() const { return m_curSel; }
  // Selects page i; raises kEvtTabSelChanged when the selection changes and
  // notify is set. False for an index out of range.
  bool SetCurSel(int i, bool notify = true);
  int GetHoverItem() const { return m_hover; }
  QRect GetItemRect(int i) const;
  QRect GetHeadArea() const;

 protected:
  virtual void DrawHeadBackground(QPainter& p, const QRect& area);
  virtual void DrawItem(QPainter& p, const QRect& r, int i, int state);
  virtual void DrawItemIcon(QPainter& p, const QRect& iconRect, int i, int state);
  // Where tab `index` draws its icon inside `itemRect`; empty for no icon.
  // Subclasses that draw other pictures there (animated heads) override it.
  virtual QRect GetIconRect(const QRect& itemRect, int index) const;
  // The icon rectangle for a picture of `size` at the configured iconPos.
  QRect IconRectFor(const QRect& itemRect, const QSize& size) const;
  SSkin* GetIconSkin() const { return m_iconSkin; }
  void OnPaint(QPainter& p) override;
  bool OnLButtonDown(const QPoint& pt) override;
  bool OnMouseMove(const QPoint& pt) override;
  void OnMouseLeave() override;
  int HitTest(const QPoint& pt) const;
  void SetHover(int i);

 private:
  std::vector<STabPage*> Pages() const;
  int m_curSel = -1;
  int m_initSel = 0;
  int m_hover = -1;
  int m_tabWidth = 0;
  int m_tabHeight = 30;
  int m_interSize = 0;
  int m_tabPos = 0;
  QPoint m_iconPos{4, -1};  // y -1: centred
  SSkin* m_tabSkin = nullptr;
  SSkin* m_iconSkin = nullptr;
};

}  // namespace kb::ui
