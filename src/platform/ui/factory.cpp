/*
 * Maps XML class names to factory functions. Every key is lower-cased, so Register, Unregister,
 * Has and Create all ignore case, and a later Register replaces the earlier factory.
 */
#include "platform/ui/factory.h"

#include "platform/ui/swindow.h"

namespace kb::ui {

bool SWindowFactoryManager::Register(const QString& xmlClass, Factory f) {
  if (xmlClass.isEmpty() || !f) return false;
  m_map[xmlClass.toLower()] = std::move(f);
  return true;
}

bool SWindowFactoryManager::Unregister(const QString& xmlClass) {
  return m_map.erase(xmlClass.toLower()) != 0;
}

bool SWindowFactoryManager::Has(const QString& xmlClass) const {
  return m_map.count(xmlClass.toLower()) != 0;
}

SWindow* SWindowFactoryManager::Create(const QString& xmlClass) const {
  auto it = m_map.find(xmlClass.toLower());
  // Each call runs the factory, giving a new control. An unknown name gives nullptr.
  return it == m_map.end() ? nullptr : it->second();
}

}  // namespace kb::ui
