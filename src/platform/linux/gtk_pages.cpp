#include "platform/linux/gtk_pages.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "core/endpoints.h"
#include "core/event_log.h"
#include "core/json.h"
#include "platform/embedded_files.h"

namespace sayvo::platform {
namespace {

// The service's origin ("scheme://host[:port]") for the pages' connect-src.
std::string service_origin() {
  std::string base = service::service_base_url();
  auto host_start = base.find("://");
  // The search for a slash starts after "://", so the scheme's own slashes are skipped.
  auto path_start = host_start == std::string::npos ? std::string::npos : base.find('/', host_start + 3);
  return path_start == std::string::npos ? base : base.substr(0, path_start);
}

// The policy's text lives in content-security-policy.txt, which the page tests serve too; "{service}" stands for
// the service's origin.
std::string content_security_policy() {
  // Without the embedded policy file, the fallback denies everything.
  std::string policy(embedded_file("content-security-policy.txt").value_or("default-src 'none'"));
  while (!policy.empty() && (policy.back() == '\n' || policy.back() == ' ')) policy.pop_back();
  // Only the first "{service}" is replaced; 9 is its length.
  if (auto at = policy.find("{service}"); at != std::string::npos) policy.replace(at, 9, service_origin());
  return policy;
}

const char* mime_type(const std::string& name) {
  if (name.ends_with(".html")) return "text/html";
  if (name.ends_with(".js")) return "text/javascript";
  if (name.ends_with(".css")) return "text/css";
  if (name.ends_with(".svg")) return "image/svg+xml";
  if (name.ends_with(".png")) return "image/png";
  // Any other suffix is served as generic bytes.
  return "application/octet-stream";
}

// A page file: from SAYVO_UI_DIR when set (page development), else the embedded copy.
std::optional<std::string> page_file(const std::string& name) {
  // A name containing a slash, or one starting with a dot (such as ".."), is refused, so a name
  // can only name a file directly inside the directory.
  if (name.find('/') != std::string::npos || name.starts_with(".")) return std::nullopt;
  // When SAYVO_UI_DIR is set, the embedded copies are never consulted, and a file missing there is
  // not found.
  if (const char* dir = std::getenv("SAYVO_UI_DIR")) {
    std::ifstream in(std::filesystem::path(dir) / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  if (auto bytes = embedded_file(name)) return std::string(*bytes);
  return std::nullopt;
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  // Only the last path segment is used: "/main.html" gives "main.html", and an empty path or "/"
  // means main.html.
  std::string name = path.empty() || path == "/" ? "main.html" : path.substr(path.find_last_of('/') + 1);
  std::optional<std::string> bytes = page_file(name);
  if (!bytes) {
    // The request is finished with a not-found error for WebKit to report.
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", name.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* copy = new std::string(std::move(*bytes));
  GInputStream* stream =
      g_memory_input_stream_new_from_data(copy->data(), static_cast<gssize>(copy->size()), [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "sayvo-bytes", copy,
                         [](gpointer data) { delete static_cast<std::string*>(data); });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(copy->size()));
  webkit_uri_scheme_response_set_content_type(response, mime_type(name));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Every page response carries the policy, rebuilt on each request.
  soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy().c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These unrefs drop only this function's references once WebKit has the response.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

std::string new_bridge_key() {
  std::random_device random;  // the kernel's generator
  std::string key;
  // Four 32-bit draws, each printed as 8 zero-padded hex digits, make a 32-character key.
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    key += part;
  }
  return key;
}

void register_page_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, "sayvo", serve_page, nullptr, nullptr);
  // The scheme is also marked secure in the context's security manager.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "sayvo");
}

// Each marker is replaced once. The key and URL are written as JSON string literals, quoted and
// escaped, and the flag as a bare true or false. A missing bridge file gives an empty script.
std::string bridge_script(bool composited, std::string_view key) {
  std::string bridge(embedded_file("sayvo-bridge.js").value_or(""));
  const std::string key_marker = "\"__SAYVO_BRIDGE_KEY__\"";
  if (auto at = bridge.find(key_marker); at != std::string::npos)
    bridge.replace(at, key_marker.size(), Json(std::string(key)).dump());
  const std::string compositor_marker = "\"__SAYVO_COMPOSITED__\"";
  if (auto at = bridge.find(compositor_marker); at != std::string::npos)
    bridge.replace(at, compositor_marker.size(), composited ? "true" : "false");
  const std::string url_marker = "\"__SAYVO_SERVICE_URL__\"";
  if (auto at = bridge.find(url_marker); at != std::string::npos)
    bridge.replace(at, url_marker.size(), Json(service::service_base_url()).dump());
  return bridge;
}

WebKitWebView* create_page_view(WebKitWebContext* context, WebKitUserContentManager* content, WebKitWebView* related,
                                const std::string& page) {
  // The content manager is named as well: without it the related view's page runs without the bridge.
  auto* view = related != nullptr ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                                 "user-content-manager", content, nullptr))
                                  : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                                 "user-content-manager", content, nullptr));
  // A transparent background lets the window's own compositing show through.
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Console messages go to stdout only while pages are served from SAYVO_UI_DIR.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, std::getenv("SAYVO_UI_DIR") != nullptr);
  // Only our own pages are ever shown; any other navigation is refused.
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) -> gboolean {
                     // Decisions other than navigation are left to WebKit's default handling.
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                     WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     // sayvo: addresses load; anything else is ignored, and TRUE marks the
                     // decision as handled.
                     if (uri != nullptr && std::string_view(uri).starts_with("sayvo:")) return FALSE;
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* terminated, WebKitWebProcessTerminationReason reason, gpointer) {
                     log_event(std::string("page process ended (") +
                               (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "other") + "), reloading");
                     // The same view reloads its page whatever the reason the process ended.
                     webkit_web_view_reload(terminated);
                   }),
                   nullptr);
  // Every page is addressed under the "app" host of the scheme.
  webkit_web_view_load_uri(view, ("sayvo://app/" + page).c_str());
  return view;
}

}  // namespace sayvo::platform
