#include "platform/ui/controls.h"
#include "platform/ui/edit.h"
#include "platform/ui/factory.h"
#include "platform/ui/tabctrl.h"

namespace kb::ui {

void RegisterBuiltinControls(SWindowFactoryManager& mgr) {
  mgr.Register<SWindow>();
  mgr.Register<SStatic>();
  mgr.Register<SButton>();
  mgr.Register<SImageButton>();
  mgr.Register<SCheckBox>();
  mgr.Register<SRadioBox>();
  mgr.Register<SEdit>();
  mgr.Register<STabCtrl>();
  mgr.Register<STabPage>();
}

}  // namespace kb::ui
