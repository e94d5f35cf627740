#pragma once
// Control factories keyed by XML class name (case-insensitive).

#include <QString>

#include <functional>
#include <map>

namespace kb::ui {

class SWindow;

class SWindowFactoryManager {
 public:
  using Factory = std::function<SWindow*()>;
  // Replaces an earlier factory of the same name. False for an empty name.
  bool Register(const QString& xmlClass, Factory f);
  template <class T>
  bool Register() {
    return Register(QLatin1String(T::GetClassName()), [] { return new T(); });
  }
  bool Unregister(const QString& xmlClass);
  bool Has(const QString& xmlClass) const;
  // New control of that class without a parent, or nullptr.
  SWindow* Create(const QString& xmlClass) const;

 private:
  std::map<QString, Factory> m_map;  // lower-case keys
};

// Registers the toolkit's own controls (window, text, button, ...).
void RegisterBuiltinControls(SWindowFactoryManager& mgr);

}  // namespace kb::ui
