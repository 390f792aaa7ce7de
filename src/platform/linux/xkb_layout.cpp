#include "platform/linux/xkb_layout.h"

#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace sayvo::platform {
namespace {

// The modifiers that select `level` of `type` without Caps Lock (which the typist releases); nullopt when none do.
std::optional<unsigned> level_modifiers(const XkbKeyTypeRec& type, int level) {
  if (level == 0) return 0u;
  std::optional<unsigned> best;
  for (int i = 0; i < type.map_count; ++i) {
    const XkbKTMapEntryRec& entry = type.map[i];
    if (!entry.active || entry.level != level || (entry.mods.mask & LockMask) != 0) continue;
    // The fewest modifiers: Shift alone before Shift with another.
    if (!best || __builtin_popcount(entry.mods.mask) < __builtin_popcount(*best)) best = entry.mods.mask;
  }
  return best;
}

}  // namespace

ActiveLayout ActiveLayout::read(Display* display) {
  ActiveLayout layout;
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return layout;
  layout.caps_locked_ = (state.locked_mods & LockMask) != 0;
  XkbDescPtr xkb = XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd);
  if (xkb == nullptr) return layout;
  XModifierKeymap* modifiers = XGetModifierMapping(display);

  for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
    const int groups = XkbKeyNumGroups(xkb, code);
    if (groups == 0) {
      layout.spare_.push_back(static_cast<KeyCode>(code));
      continue;
    }
    // A key with fewer groups than the active one wraps round, as the server does by default.
    const int group = state.group % groups;
    const XkbKeyTypeRec& type = *XkbKeyKeyType(xkb, code, group);
    for (int level = 0; level < type.num_levels; ++level) {
      KeySym sym = XkbKeySymEntry(xkb, code, level, group);
      if (sym == NoSymbol) continue;
      char32_t c = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym));
      // Keys that give a control character (Return, Tab, Escape, BackSpace) are never typed as text.
      if (c < 0x20 || c == 0x7F || layout.strokes_.contains(c)) continue;
      auto needed = level_modifiers(type, level);
      if (!needed) continue;
      layout.strokes_[c] = KeyStroke{static_cast<KeyCode>(code), *needed};
    }
  }
  if (modifiers != nullptr) {
    // The first key bound to each modifier bit.
    for (int bit = 0; bit < 8; ++bit)
      for (int i = 0; i < modifiers->max_keypermod; ++i)
        if (KeyCode key = modifiers->modifiermap[bit * modifiers->max_keypermod + i]; key != 0) {
          layout.modifier_keys_[1u << bit] = key;
          break;
        }
    XFreeModifiermap(modifiers);
  }
  XkbFreeKeyboard(xkb, 0, True);
  return layout;
}

std::optional<KeyStroke> ActiveLayout::find(char32_t c) const {
  auto found = strokes_.find(c);
  if (found == strokes_.end()) return std::nullopt;
  for (unsigned bit = 1; bit < 256; bit <<= 1)
    if ((found->second.modifiers & bit) != 0 && !modifier_key(bit)) return std::nullopt;
  return found->second;
}

std::optional<KeyCode> ActiveLayout::modifier_key(unsigned modifier) const {
  auto found = modifier_keys_.find(modifier);
  if (found == modifier_keys_.end()) return std::nullopt;
  return found->second;
}

}  // namespace sayvo::platform
