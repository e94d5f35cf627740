#pragma once
// Brings up the UI toolkit on a "uires" package folder the way the program
// does, for the preview tool and the package tests.

#include <QString>

#include <memory>

namespace kb::ui {
class SApplication;
}

namespace uires_tools {

// The package folder of the source tree, or $KB_UIRES when set.
QString DefaultPackageDir();

class PackageHost {
 public:
  PackageHost();
  ~PackageHost();
  PackageHost(const PackageHost&) = delete;
  PackageHost& operator=(const PackageHost&) = delete;

  // Opens the package, loads its UI definitions and registers the controls.
  // False (with `error` set) when the package cannot be read.
  bool Open(const QString& folder, QString* error);
  // Installs "translator:lang_<lang>"; false when it does not load.
  bool SetLanguage(const QString& lang);
  kb::ui::SApplication& App() { return *m_app; }

 private:
  std::unique_ptr<kb::ui::SApplication> m_app;
};

}  // namespace uires_tools
