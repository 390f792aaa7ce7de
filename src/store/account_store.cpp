/*
 * Loads and saves the user's record. load reads the file under its cross-process lock, adopts the
 * saved token from the credential store, and only then replaces the in-memory record. persist
 * copies the record and takes a revision under the record lock, then saves through the writer
 * outside that lock.
 */
#include "store/account_store.h"

#include "core/event_log.h"
#include "store/store_lock.h"

namespace sayvo {
namespace {

// Reads the file under the file lock, so no save of another process is half done, and clears what killed saves
// left beside it. Without the lock the file is still read (a save replaces it whole by a rename).
LoadedStore read_locked(const std::filesystem::path& path) {
  auto lock = StoreLock::acquire(path);
  // A lock failure is logged only when the folder exists, so a folder not yet created reads
  // silently as the defaults.
  if (lock)
    sweep_stale_temporaries(path);
  else if (std::filesystem::exists(path.parent_path()))
    log_event("store read without its lock: " + lock.error());
  return read_store_file(path);
}

void log_found(const std::filesystem::path& path, const LoadedStore& loaded) {
  const std::string name = path.filename().string();
  if (loaded.file == StoreFile::unreadable)
    log_event(name + " cannot be read (" + loaded.reason + "): the defaults are used and the file is left as it is");
  else if (loaded.file == StoreFile::invalid)
    log_event(name + " is invalid (" + loaded.reason +
              "): the defaults are used and it is moved aside at the first save");
}

void log_saved_token(const SavedToken& saved) {
  // A token read without error logs nothing.
  if (saved) return;
  if (saved.error().no_service)
    log_event("keyring: no Secret Service on this desktop; the session is not kept after quitting");
  else
    log_event("keyring: the session token cannot be read (" + saved.error().message +
              "); signed out for now, the saved session is left as it is and read again at the next start");
}

}  // namespace

void AccountStore::load(const std::filesystem::path& path) {
  LoadedStore loaded = read_locked(path);
  log_found(path, loaded);
  SavedToken saved = adopt_saved_token(loaded.store, *credentials_);  // outside the file lock: the keyring is slow
  log_saved_token(saved);
  // Set only when the keyring itself is missing; other read errors leave it false.
  keyring_missing_.store(!saved && saved.error().no_service);
  writer_.follow_load(loaded.file, std::move(saved));
  set_path(path);
  // A record without a polish setting means polish on.
  polish_enabled_.store(loaded.store.polish.value_or(true));
  auto record = record_.lock();
  // With a poisoned lock the record is not replaced, though the path, token state and switches
  // above already follow the new load.
  if (!record.poisoned()) *record = std::move(loaded.store);
}

Store AccountStore::snapshot() {
  auto record = record_.lock();
  if (record.poisoned()) return Store{};
  return *record;
}

bool AccountStore::onboarding_done() {
  auto record = record_.lock();
  return !record.poisoned() && record->onboarding_complete;
}

std::optional<std::filesystem::path> AccountStore::path() {
  auto path = path_.lock();
  if (path.poisoned()) return std::nullopt;
  return *path;
}

void AccountStore::set_path(std::optional<std::filesystem::path> path) {
  auto guard = path_.lock();
  if (!guard.poisoned()) *guard = std::move(path);
}

std::expected<void, std::string> AccountStore::persist() {
  std::optional<std::filesystem::path> target = path();
  // No path means nothing to write, and that counts as success.
  if (!target) return {};
  Store copy;
  std::uint64_t revision;
  {
    auto record = record_.lock();
    if (record.poisoned()) return std::unexpected("store lock poisoned");
    copy = *record;
    // The revision is taken under the same lock as the copy, so revisions follow the order in
    // which copies were made.
    revision = writer_.next_revision();
  }
  return writer_.save(*target, copy, revision, credentials_.get());
}

}  // namespace sayvo
