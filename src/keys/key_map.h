#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/key_positions.h"

namespace kb {

// Receives clicks on keys of the keyboard picture. Phase 0 is the button
// going down, 1 the button coming up on the key it went down on. A nonzero
// result on phase 0 tells the picture the press is handled (no selection).
class ICoordButtonClickListener {
 public:
  virtual ~ICoordButtonClickListener() = default;
  virtual int OnKeyClick(int key_id, std::string_view key_name, int phase, unsigned flags, int x,
                         int y) = 0;
};

// Addresses every key in the mark and label operations.
inline constexpr std::int32_t kAllKeys = 0x7FFFFFFF;

enum class KeySelectionMode { None = 0, Single = 1, Multiple = 2 };

// The keys of the keyboard picture and what the mouse and the owner did to
// them. Toolkit-free so the picture's behaviour is testable on its own; the
// control forwards its mouse events here and paints from Keys().
class KeyMap {
 public:
  KeyMap() = default;
  explicit KeyMap(std::vector<MapKey> keys) : keys_(std::move(keys)) {}

  void SetKeys(std::vector<MapKey> keys) { keys_ = std::move(keys); }
  const std::vector<MapKey>& Keys() const { return keys_; }

  void SetListener(ICoordButtonClickListener* listener) { listener_ = listener; }
  ICoordButtonClickListener* Listener() const { return listener_; }
  void SetSelectionMode(KeySelectionMode mode) { mode_ = mode; }
  KeySelectionMode SelectionMode() const { return mode_; }

  // Owner operations. Each returns whether any key matched.
  bool SetKeyText(std::int32_t key_id, std::string_view text);
  bool SetKeyMark(std::int32_t key_id, bool on);
  bool ToggleKeyMark(std::int32_t key_id);
  std::optional<MapKey> GetKey(std::int32_t key_id) const;

  // Mouse input in picture coordinates. Each returns whether a repaint is due.
  bool ButtonDown(int x, int y, unsigned flags);
  bool ButtonUp(int x, int y, unsigned flags);
  bool PointerMove(int x, int y);
  bool PointerLeave();

  // Tooltip for the pointer's last position: the label, else the name, of
  // the last key containing it.
  const std::string& Tooltip() const { return tooltip_; }

  // Index of the first key containing the point, or -1.
  int HitTest(int x, int y) const;

 private:
  void RefreshTooltip();
  template <typename Fn>
  bool ForKeys(std::int32_t key_id, Fn fn);

  std::vector<MapKey> keys_;
  ICoordButtonClickListener* listener_ = nullptr;
  KeySelectionMode mode_ = KeySelectionMode::None;
  std::string tooltip_;
};

// The "type" attribute: decimal, or hexadecimal with 0x; unknown values select nothing.
KeySelectionMode ParseSelectionMode(std::string_view text);

}  // namespace kb
