#pragma once
// List adapters: the list asks its adapter for the number of rows and has
// it fill each row window from the item template of the layout. An adapter
// tells its lists about changes through the data-set observers:
// notifyDataSetChanged() makes every attached list ask for the count again
// and rebind its rows; notifyDataSetInvalidated() makes it rebuild them
// from scratch. Lists hold adapters by shared_ptr while attached.

#include <QString>

#include <algorithm>
#include <vector>

namespace pugi {
class xml_node;
class xml_document;
}  // namespace pugi

namespace kb::ui {

class SItemPanel;

class ILvDataSetObserver {
 public:
  virtual ~ILvDataSetObserver() = default;
  virtual void onChanged() = 0;
  virtual void onInvalidated() = 0;
};

class ILvAdapter {
 public:
  virtual ~ILvAdapter() = default;
  virtual int getCount() = 0;
  // Fills `row` for `position`. A row without children has not been built
  // yet: build it with row->InitFromTemplate(xmlTemplate) first.
  virtual void getView(int position, SItemPanel* row, const pugi::xml_node& xmlTemplate) = 0;
  virtual int getItemViewType(int /*position*/) { return 0; }
  virtual int getViewTypeCount() { return 1; }
  virtual void registerDataSetObserver(ILvDataSetObserver* obs) = 0;
  virtual void unregisterDataSetObserver(ILvDataSetObserver* obs) = 0;
};

enum SortFlag : int { kSortNone = 0, kSortUp = 1, kSortDown = 2 };

class IMcAdapter : public ILvAdapter {
 public:
  // Name of the row child that forms column `col` (the cell).
  virtual QString GetColumnName(int /*col*/) const { return {}; }
  // Header item `col` clicked; `marks` holds every column's sort mark and
  // may be changed. Returns true when the marks are to be kept.
  virtual bool OnSort(int /*col*/, SortFlag* /*marks*/, int /*count*/) { return false; }
};

template <class Interface>
class SAdapterBaseT : public Interface {
 public:
  void registerDataSetObserver(ILvDataSetObserver* obs) override {
    if (obs && std::find(m_observers.begin(), m_observers.end(), obs) == m_observers.end())
      m_observers.push_back(obs);
  }
  void unregisterDataSetObserver(ILvDataSetObserver* obs) override {
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), obs), m_observers.end());
  }
  void notifyDataSetChanged() {
    const auto obs = m_observers;  // an observer may unregister meanwhile
    for (ILvDataSetObserver* o : obs) o->onChanged();
  }
  void notifyDataSetInvalidated() {
    const auto obs = m_observers;
    for (ILvDataSetObserver* o : obs) o->onInvalidated();
  }
  int ObserverCount() const { return static_cast<int>(m_observers.size()); }

 private:
  std::vector<ILvDataSetObserver*> m_observers;
};

using SAdapterBase = SAdapterBaseT<ILvAdapter>;
using SMcAdapterBase = SAdapterBaseT<IMcAdapter>;

}  // namespace kb::ui
