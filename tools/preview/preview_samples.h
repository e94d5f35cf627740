#pragma once
namespace kb::ui {
class SWindow;
}

namespace uires_tools {

// Fills the lists that the preview knows (the macro dialog's and the
// gallery's) with sample rows, so their row templates show in pictures.
void FillSampleLists(kb::ui::SWindow& root);

}  // namespace uires_tools
