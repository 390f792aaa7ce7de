#pragma once
// Global input state: is Alt held (it plays the Option key's role), is the primary mouse button down.
// Linux: a display connection of its own, queried with XKB and XQueryPointer; tests: settable flags.
// Any thread; each call is one cheap query (the key monitor polls every 20 ms).

namespace sayvo::platform {

class InputState {
 public:
  virtual ~InputState() = default;
  virtual bool alt_held() = 0;
  virtual bool primary_mouse_down() = 0;
};

}  // namespace sayvo::platform
