#pragma once
// Shared fixture: an SApplication with the extended controls registered and
// skins made of solid-colour parts, so a grab tells which part was drawn.

#include "platform/ui/app.h"
#include "platform/ui/host_wnd.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

QT_BEGIN_NAMESPACE
void PrintTo(const QString& s, std::ostream* os);
void PrintTo(const QColor& c, std::ostream* os);
QT_END_NAMESPACE

namespace kbtest {

// Colour of part i of the skins made by AddSkin (all distinct, none dark).
QColor PartColor(int i);
// Index of the part colour c, or -1.
int PartIndex(const QColor& c);

class ControlsFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A horizontal skin of `parts` parts of partSize; part k is filled with
  // PartColor(firstColor + k).
  void AddSkin(const QString& name, QSize partSize, int parts, int firstColor);
  // A one-part skin in a single colour.
  void AddSolidSkin(const QString& name, QSize size, const QColor& c);
  // Host window built from layout XML; its timeline moves only on Tick().
  std::unique_ptr<kb::ui::SHostWnd> MakeHost(const char* xml);

  std::unique_ptr<kb::ui::SApplication> app;
};

QImage Grab(QWidget* w);

}  // namespace kbtest
