// The libsecret credential store against a real Secret Service (gnome-keyring on a private session bus).

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <sstream>

#include "platform/platform_services.h"
#include "store/account_store.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace sayvo {
namespace {

// A session bus of our own on which nothing provides the Secret Service, as on a desktop without a keyring.
class BusWithoutKeyring {
 public:
  // Writes a session-bus config that listens in the temp directory with EXTERNAL auth and a policy
  // letting any client own any name and send anywhere. It then starts dbus-daemon, which prints
  // the address and then the pid on stdout.
  BusWithoutKeyring() {
    testing::write_text(dir / "bus.conf", "<busconfig><type>session</type><listen>unix:dir=" + dir.path().string() +
                                              "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                              "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
    auto started = testing::run_process({"/usr/bin/dbus-daemon", "--config-file=" + (dir / "bus.conf").string(),
                                         "--fork", "--print-address=1", "--print-pid=1"});
    // If the daemon failed to start, the output is empty, so address_ stays empty and pid_ stays
    // 0.
    std::istringstream lines(started.out);
    std::getline(lines, address_);
    lines >> pid_;
  }
  // With --fork the daemon runs on after run_process returns. This SIGTERM is what ends it, and it
  // is sent only when a pid was read.
  ~BusWithoutKeyring() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  // A copy would signal the same daemon a second time.
  BusWithoutKeyring(const BusWithoutKeyring&) = delete;
  BusWithoutKeyring& operator=(const BusWithoutKeyring&) = delete;

  // Empty when the daemon did not start.
  const std::string& address() const { return address_; }

 private:
  // The destructor body runs before members are destroyed, so the daemon is signalled while its
  // config and socket directory still exist.
  testing::TempDir dir;
  std::string address_;
  pid_t pid_ = 0;
};

class SecretCredentialStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value of SAYVO_NO_KEYRING becomes the reason given for the skip.
    if (const char* why = std::getenv("SAYVO_NO_KEYRING")) GTEST_SKIP() << "no Secret Service: " << why;
    store = platform::make_system_credential_store();
    // Each test starts with no item, and this assertion also stops a test at once when the keyring
    // cannot be reached.
    ASSERT_TRUE(store->delete_token());
  }
  std::shared_ptr<platform::CredentialStore> store;
};

TEST_F(SecretCredentialStore, AddsReplacesReadsAndDeletesTheOneItem) {
  // read_token yields an expected holding an optional: .value() asserts that the read worked, and
  // an empty optional means there is no item.
  EXPECT_EQ(store->read_token().value(), std::optional<std::string>{});
  ASSERT_TRUE(store->write_token("first-token"));
  EXPECT_EQ(store->read_token().value(), std::optional<std::string>("first-token"));
  // The second write replaces the item instead of adding one, and a non-ASCII token comes back
  // byte for byte.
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
  // persist sends the token to the credential store; the JSON file keeps the rest, and load_store
  // puts the token back from the store.
  account.persist();
  EXPECT_EQ(store->read_token().value(), std::optional<std::string>("session-abc"));
  EXPECT_EQ(testing::read_text(dir / "store.json").find("session-abc"), std::string::npos);
  EXPECT_EQ(load_store(dir / "store.json", *store).store.token, "session-abc");

  // Clearing the token and persisting again deletes the keyring item instead of leaving the old
  // one.
  account.record().lock()->token.reset();
  account.persist();
  EXPECT_EQ(store->read_token().value(), std::optional<std::string>{});
}

// A desktop without a keyring: the CLI says so, the save it makes still lands, and it leaves alone the item it
// could not see (this test's keyring holds one).
TEST_F(SecretCredentialStore, ASaveAfterAFailedReadKeepsTheItem) {
  if (!std::filesystem::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
  BusWithoutKeyring bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  // This item is in the test's own keyring, which the CLI below cannot reach.
  ASSERT_TRUE(store->write_token("kept-token"));
  testing::TempDir home;
  // The CLI runs with a fresh HOME and XDG_CONFIG_HOME and with its session bus set to the daemon
  // that has no keyring, while this process keeps its own bus.
  auto saved = testing::run_process({SAYVO_CLI_PATH, "invoke", "set_polish", R"({"enabled": false})"},
                                    {{"HOME", home.path().string()},
                                     {"XDG_CONFIG_HOME", (home / "config").string()},
                                     {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  // The command succeeds, reports the missing service on stderr, and still writes the setting
  // under XDG_CONFIG_HOME.
  EXPECT_EQ(saved.exit_code, 0) << saved.err;
  EXPECT_NE(saved.err.find("keyring: no Secret Service on this desktop"), std::string::npos) << saved.err;
  EXPECT_NE(testing::read_text(home / "config/app.sayvo.desktop/store.json").find("\"polish\": false"),
            std::string::npos);
  // Failing to read the token did not make the save delete the existing item.
  EXPECT_EQ(store->read_token().value(), std::optional<std::string>("kept-token"));
  ASSERT_TRUE(store->delete_token());
}

TEST(SecretCredentialStoreWithoutService, FailsQuicklyWithTheLibraryText) {
  testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/sayvo-bus");
  auto store = platform::make_system_credential_store();
  auto token = store->read_token();
  ASSERT_FALSE(token);
  // The test requires only that the library's message is not empty.
  EXPECT_FALSE(token.error().message.empty());
}

TEST(SecretCredentialStoreWithoutService, ABusWithoutTheServiceIsAnErrorAndNotAnEmptyKeyring) {
  if (!std::filesystem::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
  BusWithoutKeyring bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  testing::ScopedEnv session_bus("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
  auto token = platform::make_system_credential_store()->read_token();
  ASSERT_FALSE(token);
  // no_service sets a bus without the Secret Service apart from an empty keyring, which would read
  // as no token without an error.
  EXPECT_TRUE(token.error().no_service) << token.error().message;
}

// Last of its suite: no prompt can unlock the keyring here again, and each test runs on a bus of its own.
TEST_F(SecretCredentialStore, ALockedKeyringIsAnErrorAndNotAnEmptyKeyring) {
  if (!std::filesystem::exists("/usr/bin/gdbus")) GTEST_SKIP() << "gdbus is not installed";
  ASSERT_TRUE(store->write_token("kept-token"));
  // Locks the login collection through the Secret Service's own D-Bus Lock method.
  auto locked =
      testing::run_process({"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                            "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                            "[objectpath '/org/freedesktop/secrets/collection/login']"});
  ASSERT_EQ(locked.exit_code, 0) << locked.err;

  auto token = store->read_token();
  ASSERT_FALSE(token);
  // A locked keyring is its own error, not an absent token, and it is not reported as a missing
  // service.
  EXPECT_EQ(token.error().message, "the keyring is locked");
  EXPECT_FALSE(token.error().no_service);
  // Deletion is refused as well, so the item survives the lock.
  auto deleted = store->delete_token();
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message, "the keyring is locked");
}

}  // namespace
}  // namespace sayvo
