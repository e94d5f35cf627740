#include "app/ui/qt_key_usage.h"

#include <utility>

namespace kb::app {
namespace {

constexpr std::pair<int, std::uint16_t> kKeypad[] = {
    {Qt::Key_Slash, 0x54},    {Qt::Key_Asterisk, 0x55}, {Qt::Key_Minus, 0x56}, {Qt::Key_Plus, 0x57},
    {Qt::Key_Enter, 0x58},    {Qt::Key_Return, 0x58},   {Qt::Key_1, 0x59},     {Qt::Key_2, 0x5A},
    {Qt::Key_3, 0x5B},        {Qt::Key_4, 0x5C},        {Qt::Key_5, 0x5D},     {Qt::Key_6, 0x5E},
    {Qt::Key_7, 0x5F},        {Qt::Key_8, 0x60},        {Qt::Key_9, 0x61},     {Qt::Key_0, 0x62},
    {Qt::Key_Period, 0x63},   {Qt::Key_Comma, 0x63},    {Qt::Key_End, 0x59},   {Qt::Key_Down, 0x5A},
    {Qt::Key_PageDown, 0x5B}, {Qt::Key_Left, 0x5C},     {Qt::Key_Clear, 0x5D}, {Qt::Key_Right, 0x5E},
    {Qt::Key_Home, 0x5F},     {Qt::Key_Up, 0x60},       {Qt::Key_PageUp, 0x61}, {Qt::Key_Insert, 0x62},
    {Qt::Key_Delete, 0x63},   {Qt::Key_Equal, 0x67},
};

constexpr std::pair<int, std::uint16_t> kKeys[] = {
    {Qt::Key_Return, 0x28},     {Qt::Key_Enter, 0x28},       {Qt::Key_Escape, 0x29},
    {Qt::Key_Backspace, 0x2A},  {Qt::Key_Tab, 0x2B},         {Qt::Key_Backtab, 0x2B},
    {Qt::Key_Space, 0x2C},      {Qt::Key_Minus, 0x2D},       {Qt::Key_Underscore, 0x2D},
    {Qt::Key_Equal, 0x2E},      {Qt::Key_Plus, 0x2E},        {Qt::Key_BracketLeft, 0x2F},
    {Qt::Key_BraceLeft, 0x2F},  {Qt::Key_BracketRight, 0x30}, {Qt::Key_BraceRight, 0x30},
    {Qt::Key_Backslash, 0x31},  {Qt::Key_Bar, 0x31},         {Qt::Key_Semicolon, 0x33},
    {Qt::Key_Colon, 0x33},      {Qt::Key_Apostrophe, 0x34},  {Qt::Key_QuoteDbl, 0x34},
    {Qt::Key_QuoteLeft, 0x35},  {Qt::Key_AsciiTilde, 0x35},  {Qt::Key_Comma, 0x36},
    {Qt::Key_Less, 0x36},       {Qt::Key_Period, 0x37},      {Qt::Key_Greater, 0x37},
    {Qt::Key_Slash, 0x38},      {Qt::Key_Question, 0x38},    {Qt::Key_CapsLock, 0x39},
    {Qt::Key_Print, 0x46},      {Qt::Key_SysReq, 0x46},      {Qt::Key_ScrollLock, 0x47},
    {Qt::Key_Pause, 0x48},      {Qt::Key_Insert, 0x49},      {Qt::Key_Home, 0x4A},
    {Qt::Key_PageUp, 0x4B},     {Qt::Key_Delete, 0x4C},      {Qt::Key_End, 0x4D},
    {Qt::Key_PageDown, 0x4E},   {Qt::Key_Right, 0x4F},       {Qt::Key_Left, 0x50},
    {Qt::Key_Down, 0x51},       {Qt::Key_Up, 0x52},          {Qt::Key_NumLock, 0x53},
    {Qt::Key_Menu, 0x65},       {Qt::Key_Control, 0xE0},     {Qt::Key_Shift, 0xE1},
    {Qt::Key_Alt, 0xE2},        {Qt::Key_Meta, 0xE3},        {Qt::Key_Super_L, 0xE3},
    {Qt::Key_Super_R, 0xE7},    {Qt::Key_AltGr, 0xE6},
    // Shifted digits: the key that carries the symbol.
    {Qt::Key_Exclam, 0x1E},     {Qt::Key_At, 0x1F},          {Qt::Key_NumberSign, 0x20},
    {Qt::Key_Dollar, 0x21},     {Qt::Key_Percent, 0x22},     {Qt::Key_AsciiCircum, 0x23},
    {Qt::Key_Ampersand, 0x24},  {Qt::Key_Asterisk, 0x25},    {Qt::Key_ParenLeft, 0x26},
    {Qt::Key_ParenRight, 0x27},
};

std::optional<std::uint16_t> Find(const auto& table, int qt_key) {
  for (const auto& [key, usage] : table) {
    if (key == qt_key) return usage;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> KeyboardUsageOf(int qt_key, Qt::KeyboardModifiers modifiers) {
  if (modifiers.testFlag(Qt::KeypadModifier)) {
    if (auto usage = Find(kKeypad, qt_key)) return usage;
  }
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return static_cast<std::uint16_t>(0x04 + (qt_key - Qt::Key_A));
  if (qt_key >= Qt::Key_1 && qt_key <= Qt::Key_9) return static_cast<std::uint16_t>(0x1E + (qt_key - Qt::Key_1));
  if (qt_key == Qt::Key_0) return std::uint16_t{0x27};
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F12) return static_cast<std::uint16_t>(0x3A + (qt_key - Qt::Key_F1));
  if (qt_key >= Qt::Key_F13 && qt_key <= Qt::Key_F24) return static_cast<std::uint16_t>(0x68 + (qt_key - Qt::Key_F13));
  return Find(kKeys, qt_key);
}

}  // namespace kb::app
