// The session token in the Secret Service (gnome-keyring, KWallet) through libsecret.
//
// Every call runs libsecret's asynchronous API on a private main context with a time-out: with a display but a
// locked keyring, the synchronous calls can wait forever behind a password prompt.

#include <libsecret/secret.h>

#include <string>

#include "core/identity.h"
#include "platform/credential_store.h"

namespace sayvo::platform {
namespace {

constexpr const char* kService = kBundleIdentifier.data();  // a literal: NUL-terminated
constexpr char kAccount[] = "session_token";
constexpr guint kTimeoutMs = 5000;

const SecretSchema* token_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "app.sayvo.desktop.SessionToken";  // a schema name: fixed, whatever the build
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

struct PendingCall {
  GAsyncResult* result = nullptr;
};

void on_finished(GObject*, GAsyncResult* result, gpointer data) {
  static_cast<PendingCall*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean on_timeout(gpointer cancellable) {
  g_cancellable_cancel(G_CANCELLABLE(cancellable));
  return G_SOURCE_REMOVE;
}

// Starts an asynchronous libsecret call and iterates a private context until it completes or times out
// (a time-out cancels it, and the call then completes with a cancellation error).
template <typename Start>
GAsyncResult* run_bounded(Start start) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  PendingCall call;
  start(cancellable, &call);
  GSource* timeout = g_timeout_source_new(kTimeoutMs);
  g_source_set_callback(timeout, on_timeout, cancellable, nullptr);
  g_source_attach(timeout, context);
  while (call.result == nullptr) g_main_context_iteration(context, TRUE);
  g_source_destroy(timeout);
  g_source_unref(timeout);
  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return call.result;
}

CredentialError take_error(GError* error) {
  CredentialError taken;
  // Only our time-out cancels a call.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    taken.message = "no answer within " + std::to_string(kTimeoutMs / 1000) + " s";
  else
    taken.message = error->message != nullptr ? error->message : "unknown error";
  // The bus itself says that no program owns or can start org.freedesktop.secrets.
  taken.no_service = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
  g_error_free(error);
  return taken;
}

class SecretCredentialStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, CredentialError> read_token() override {
    GAsyncResult* result = run_bounded([](GCancellable* cancellable, PendingCall* call) {
      secret_password_lookup(token_schema(), cancellable, on_finished, call, "service", kService, "account", kAccount,
                             nullptr);
    });
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_finish(result, &error);
    g_object_unref(result);
    if (error != nullptr) return std::unexpected(take_error(error));
    if (secret == nullptr) {
      if (auto unlocked = no_locked_item(); !unlocked) return std::unexpected(unlocked.error());
      return std::optional<std::string>{};
    }
    std::string token(secret);
    secret_password_free(secret);
    return std::optional<std::string>(std::move(token));
  }

  std::expected<void, CredentialError> write_token(const std::string& token) override {
    GAsyncResult* result = run_bounded([&token](GCancellable* cancellable, PendingCall* call) {
      secret_password_store(token_schema(), SECRET_COLLECTION_DEFAULT, "Sayvo session token", token.c_str(),
                            cancellable, on_finished, call, "service", kService, "account", kAccount, nullptr);
    });
    GError* error = nullptr;
    secret_password_store_finish(result, &error);
    g_object_unref(result);
    if (error != nullptr) return std::unexpected(take_error(error));
    return {};
  }

  std::expected<void, CredentialError> delete_token() override {
    GAsyncResult* result = run_bounded([](GCancellable* cancellable, PendingCall* call) {
      secret_password_clear(token_schema(), cancellable, on_finished, call, "service", kService, "account", kAccount,
                            nullptr);
    });
    GError* error = nullptr;
    gboolean cleared = secret_password_clear_finish(result, &error);  // FALSE without error: no item it could see
    g_object_unref(result);
    if (error != nullptr) return std::unexpected(take_error(error));
    if (cleared) return {};
    return no_locked_item();
  }

 private:
  // A locked keyring whose unlock prompt was dismissed (or cannot be shown) answers a lookup or a clear as if there
  // were no item; a search that does not unlock still sees it.
  std::expected<void, CredentialError> no_locked_item() {
    GAsyncResult* result = run_bounded([](GCancellable* cancellable, PendingCall* call) {
      secret_password_search(token_schema(), SECRET_SEARCH_ALL, cancellable, on_finished, call, "service", kService,
                             "account", kAccount, nullptr);
    });
    GError* error = nullptr;
    GList* items = secret_password_search_finish(result, &error);
    g_object_unref(result);
    if (error != nullptr) return std::unexpected(take_error(error));
    const bool found = items != nullptr;
    g_list_free_full(items, g_object_unref);
    if (found) return std::unexpected(CredentialError{"the keyring is locked"});
    return {};
  }
};

}  // namespace

std::shared_ptr<CredentialStore> make_system_credential_store() { return std::make_shared<SecretCredentialStore>(); }

}  // namespace sayvo::platform
