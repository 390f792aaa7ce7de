#pragma once
// Global input state: is the push-to-talk key held (Alt unless the user chose another), is the primary mouse
// button down.
// Linux: a display connection of its own, queried with XKB and XQueryPointer, and a second one that hears XKB's
// modifier-state changes; tests: settable flags. Queries from any thread, each one cheap.

#include <chrono>

#include "core/trigger_key.h"

namespace sayvo::platform {

class InputState {
 public:
  virtual ~InputState() = default;
  // The key the next trigger_held() looks for. Any thread; takes effect at the next query.
  virtual void set_trigger_key(TriggerKey key) = 0;
  // The whole push-to-talk key is down (other modifiers may be down too).
  virtual bool trigger_held() = 0;
  virtual bool primary_mouse_down() = 0;
  // A key other than the push-to-talk key's own and Space (Alt+Space is a trigger of its own), or any mouse
  // button, is down: the key is then part of a chord (Alt+Tab, Alt+Shift, Alt+drag), not a push-to-talk. false
  // where this cannot be told.
  virtual bool other_input_down() { return false; }
  // Returns once the modifier keys may have changed, or after `limit`. false when this backend cannot hear
  // changes: the caller then polls. One waiting thread at a time.
  virtual bool wait_for_modifier_change(std::chrono::milliseconds /*limit*/) { return false; }
  // Presses and releases a key no application acts on, so that the focused application sees Alt go with another
  // key: let go, a lone Alt would open its menu bar. Does nothing where that cannot be done.
  virtual void mask_lone_alt() {}
};

}  // namespace sayvo::platform
