#pragma once
// Makes the extended controls available to layouts by their XML class
// names: "page2", "tabctrl2", "anmimg", "editex", "radioex", "checkex".

namespace kb::ui {
class SApplication;
class SWindowFactoryManager;
}  // namespace kb::ui

namespace kb::controls {

void RegisterExtendedControls(ui::SWindowFactoryManager& factories);
void RegisterExtendedControls(ui::SApplication& app);

}  // namespace kb::controls
