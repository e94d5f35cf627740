#pragma once
// Drop-down list over QComboBox. Items come from the layout
// (<items><item text="Mode 1" data="1"/></items>, texts translated) or from
// code (InsertItem, texts shown as given). Attribute "curSel".
// kEvtCBSelChange is raised when the user picks an item, and by SetCurSel
// when asked to.

#include "platform/ui/swindow.h"

class QComboBox;

namespace kb::ui {

class SComboBox : public SWindow {
  KB_UI_CLASS(SComboBox, SWindow, "combobox")
 public:
  SComboBox();
  bool SetAttribute(const QString& name, const QString& value) override;
  bool OnChildXml(const pugi::xml_node& child) override;
  void OnInitFinished() override;
  void OnLanguageChanged() override;

  int GetCount() const;
  int GetCurSel() const;  // -1 when nothing is selected
  // Selects item i (-1 clears); false when i is out of range. With notify
  // the selection event is raised even when the item was already selected.
  bool SetCurSel(int i, bool notify = false);
  int InsertItem(int index, const QString& text, std::intptr_t data = 0);  // -1: append
  bool DeleteItem(int index);
  void ResetContent();
  QString GetLBText(int index) const;
  std::intptr_t GetItemData(int index) const;
  QComboBox* ComboBox() const { return m_combo; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  struct Item {
    QString src;
    bool translate;
    std::intptr_t data;
  };
  void Notify();
  QComboBox* m_combo;
  std::vector<Item> m_items;
  int m_initSel = -1;
  bool m_silent = false;
};

}  // namespace kb::ui
