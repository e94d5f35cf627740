/*
 * Wraps a QComboBox child that fills the control, and keeps m_items (source text, translate flag,
 * data) in step with the combo's rows, index for index. Items from the layout are translated and
 * translated again when the language changes, while items inserted by code keep their text. Every
 * change of the inner combo's index becomes a kEvtCBSelChange through Notify, except while
 * m_silent is set or the combo's signals are blocked. The curSel attribute is only stored and is
 * applied in OnInitFinished, after the items have been read.
 */
#include "platform/ui/combobox.h"

#include <QComboBox>

#include <pugixml.hpp>

namespace kb::ui {

SComboBox::SComboBox() : m_combo(new QComboBox(this)) {
  setFocusProxy(m_combo);
  // The index argument is dropped because Notify reads the selection again. m_silent suppresses
  // the event during the code's own changes.
  QObject::connect(m_combo, &QComboBox::currentIndexChanged, [this](int) {
    if (!m_silent) Notify();
  });
}

bool SComboBox::SetAttribute(const QString& name, const QString& value) {
  if (name.compare(QLatin1String("curSel"), Qt::CaseInsensitive) == 0) {
    // Only stored, because the items may not exist yet. An unparsable value gives -1, meaning no
    // selection.
    m_initSel = ParseInt(value, -1);
    return true;
  }
  if (name.compare(QLatin1String("font"), Qt::CaseInsensitive) == 0) {
    // The base stores the font first so that font() returns it, and the inner combo keeps a font
    // of its own.
    SWindow::SetAttribute(name, value);
    m_combo->setFont(font());
    return true;
  }
  return SWindow::SetAttribute(name, value);
}

bool SComboBox::OnChildXml(const pugi::xml_node& child) {
  if (std::string_view(child.name()) != "items") return false;
  for (pugi::xml_node it : child.children("item")) {
    // Layout items are marked for translation so that OnLanguageChanged can translate them again.
    // A missing data attribute gives 0.
    m_items.push_back({QString::fromUtf8(it.attribute("text").value()), true,
                       static_cast<std::intptr_t>(it.attribute("data").as_llong(0))});
    // Adding the first row to an empty combo selects it, and the blocker keeps that from raising
    // an event.
    const QSignalBlocker block(m_combo);
    m_combo->addItem(Tr(m_items.back().src));
  }
  return true;
}

void SComboBox::OnInitFinished() {
  const QSignalBlocker block(m_combo);
  // With 3 items, curSel 5 gives -1, so nothing is selected. Signals are blocked, so no event is
  // raised.
  m_combo->setCurrentIndex(m_initSel < GetCount() ? m_initSel : -1);
}

void SComboBox::OnLanguageChanged() {
  SWindow::OnLanguageChanged();
  const QSignalBlocker block(m_combo);
  for (int i = 0; i < GetCount(); ++i) {
    const Item& it = m_items[static_cast<size_t>(i)];
    m_combo->setItemText(i, it.translate ? Tr(it.src) : it.src);
  }
}

int SComboBox::GetCount() const { return static_cast<int>(m_items.size()); }

int SComboBox::GetCurSel() const { return m_combo->currentIndex(); }

bool SComboBox::SetCurSel(int i, bool notify) {
  if (i < -1 || i >= GetCount()) return false;
  // The signal's own Notify is suppressed, so with notify set exactly one event fires, even if the
  // index did not change.
  m_silent = true;
  m_combo->setCurrentIndex(i);
  m_silent = false;
  if (notify) Notify();
  return true;
}

int SComboBox::InsertItem(int index, const QString& text, std::intptr_t data) {
  // Any index outside 0..count appends. With 3 items, both -1 and 7 become 3, and that is the
  // index returned.
  if (index < 0 || index > GetCount()) index = GetCount();
  m_items.insert(m_items.begin() + index, Item{text, false, data});
  // An insert into an empty combo selects the row without raising an event.
  m_silent = true;
  m_combo->insertItem(index, text);
  m_silent = false;
  return index;
}

bool SComboBox::DeleteItem(int index) {
  if (index < 0 || index >= GetCount()) return false;
  // If the removed row was selected, the combo's new index is taken silently.
  m_items.erase(m_items.begin() + index);
  m_silent = true;
  m_combo->removeItem(index);
  m_silent = false;
  return true;
}

void SComboBox::ResetContent() {
  m_items.clear();
  m_silent = true;
  m_combo->clear();
  m_silent = false;
}

QString SComboBox::GetLBText(int index) const {
  // Returns the displayed text, which may be translated, not the source text.
  return (index >= 0 && index < GetCount()) ? m_combo->itemText(index) : QString();
}

std::intptr_t SComboBox::GetItemData(int index) const {
  // An out-of-range index gives 0, the same as the default data.
  return (index >= 0 && index < GetCount()) ? m_items[static_cast<size_t>(index)].data : 0;
}

void SComboBox::Notify() {
  EventCBSelChange e(this, GetCurSel());
  FireEvent(e);
}

void SComboBox::resizeEvent(QResizeEvent* e) {
  m_combo->setGeometry(rect());
  SWindow::resizeEvent(e);
}

}  // namespace kb::ui
