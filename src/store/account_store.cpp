#include "store/account_store.h"

namespace sayvo {

void AccountStore::load(const std::filesystem::path& path) {
  LoadedStore loaded = load_store(path, *credentials_);
  writer_.set_move_aside_on_first_save(loaded.file_rejected);
  set_path(path);
  polish_enabled_.store(loaded.store.polish.value_or(true));
  auto record = record_.lock();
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

void AccountStore::persist() {
  std::optional<std::filesystem::path> target = path();
  if (!target) return;
  Store copy;
  std::uint64_t revision;
  {
    auto record = record_.lock();
    if (record.poisoned()) return;
    copy = *record;
    revision = writer_.next_revision();
  }
  writer_.save(*target, copy, revision, credentials_.get());
}

}  // namespace sayvo
