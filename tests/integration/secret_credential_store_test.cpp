// The libsecret credential store against a real Secret Service (gnome-keyring on a private session bus).

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/platform_services.h"
#include "store/account_store.h"
#include "support/temp_dir.h"

namespace sayvo {
namespace {

class SecretCredentialStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* why = std::getenv("SAYVO_NO_KEYRING")) GTEST_SKIP() << "no Secret Service: " << why;
    store = platform::make_system_credential_store();
    ASSERT_TRUE(store->delete_token());
  }
  std::shared_ptr<platform::CredentialStore> store;
};

TEST_F(SecretCredentialStore, AddsReplacesReadsAndDeletesTheOneItem) {
  EXPECT_EQ(store->read_token().value(), std::optional<std::string>{});
  ASSERT_TRUE(store->write_token("first-token"));
  EXPECT_EQ(store->read_token().value(), std::optional<std::string>("first-token"));
  ASSERT_TRUE(store->write_token("second-token ✓"));
  EXPECT_EQ(store->read_token().value(), std::optional<std::string>("second-token ✓"));
  ASSERT_TRUE(store->delete_token());
  EXPECT_EQ(store->read_token().value(), std::optional<std::string>{});
  EXPECT_TRUE(store->delete_token());  // deleting nothing is not an error
}

TEST_F(SecretCredentialStore, PersistKeepsTheTokenOutOfTheFile) {
  testing::TempDir dir;
  AccountStore account(store);
  account.set_path(dir / "store.json");
  {
    auto record = account.record().lock();
    record->token = "session-abc";
    record->user = UserRec{"1", "a@b.c", "A"};
  }
  account.persist();
  EXPECT_EQ(store->read_token().value(), std::optional<std::string>("session-abc"));
  EXPECT_EQ(testing::read_text(dir / "store.json").find("session-abc"), std::string::npos);
  EXPECT_EQ(load_store(dir / "store.json", *store).store.token, "session-abc");

  account.record().lock()->token.reset();
  account.persist();
  EXPECT_EQ(store->read_token().value(), std::optional<std::string>{});
}

TEST(SecretCredentialStoreWithoutService, FailsQuicklyWithTheLibraryText) {
  testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/sayvo-bus");
  auto store = platform::make_system_credential_store();
  auto token = store->read_token();
  ASSERT_FALSE(token);
  EXPECT_FALSE(token.error().message.empty());
}

}  // namespace
}  // namespace sayvo
