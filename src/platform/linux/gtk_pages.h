#pragma once
// The pages: served from memory through the "sayvo:" scheme under the Content-Security-Policy, given the
// bridge script, and shown in web views that refuse every other navigation.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace sayvo::platform {

void register_page_scheme(WebKitWebContext* context);

// A random key for this launch's bridge: messages without it are refused.
std::string new_bridge_key();

// The page bridge with this build's service, whether a compositing manager runs and the bridge key filled in.
std::string bridge_script(bool composited, std::string_view key);

// A view loading sayvo://app/<page>; in `related`'s web process when one is given.
WebKitWebView* create_page_view(WebKitWebContext* context, WebKitUserContentManager* content, WebKitWebView* related,
                                const std::string& page);

}  // namespace sayvo::platform
