#pragma once
// Whether typed text arrived: the focused field is read back through the accessibility layer after typing.
// Blocking (a few reads over about a third of a second at most); any thread.

#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "store/history.h"

namespace sayvo::text {

struct Delivery {
  DictationOutcome outcome = DictationOutcome::unconfirmed;
  std::optional<std::string> application;  // the field's application, when it tells
};

// confirmed: the text before the caret ends with `typed`; mismatch: it reads something else; unconfirmed: the
// field cannot be read.
Delivery check_delivery(platform::Accessibility& accessibility, const std::string& typed);

}  // namespace sayvo::text
