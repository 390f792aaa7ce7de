// Recordings on disk: where they go, that they are private, that nothing of them outlives their use (a failed
// write, an exception, a crashed process), and that the sweep at start-up touches nothing else.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <stdexcept>

#include "core/wav_reader.h"
#include "core/wav_writer.h"
#include "speech/temporary_recording.h"
#include "support/temp_dir.h"

namespace sayvo::speech {
namespace {

// Gathers only the top-level entry names and sorts them, so the checks that the directory is
// empty, or what it holds, do not depend on the order the directory iterator returns.
std::vector<std::string> names_in(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A process id that ran and has ended.
pid_t dead_pid() {
  // The child exits at once and waitpid reaps it, so the returned id no longer names a process
  // (unless the system reuses it); an unreaped zombie would still count as an existing process.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Only an absolute path to an existing directory that is not writable by everyone is used; unset,
// empty, relative, missing, a regular file or mode 0777 all fall back to TMPDIR, which points at
// the temp directory so the fallback can be recognised.
TEST(RecordingDirectory, TheRuntimeFolderOnlyWhenItIsPrivateAndUsable) {
  testing::TempDir dir;
  testing::ScopedEnv tmpdir("TMPDIR", dir.path().c_str());
  std::filesystem::create_directory(dir / "runtime");
  std::filesystem::create_directory(dir / "shared");
  // perms::all is mode 0777, the world-writable case that must be refused.
  std::filesystem::permissions(dir / "shared", std::filesystem::perms::all);
  testing::write_text(dir / "file", "x");
  struct Case {
    const char* name;
    std::optional<std::string> runtime;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"unset", std::nullopt, dir.path()},
      {"a private folder", (dir / "runtime").string(), dir / "runtime"},
      {"empty", "", dir.path()},
      {"relative", "runtime", dir.path()},
      {"missing", (dir / "missing").string(), dir.path()},
      {"a file", (dir / "file").string(), dir.path()},
      {"writable by everyone", (dir / "shared").string(), dir.path()},
  };
  for (const Case& c : cases) {
    // A null value unsets the variable for the "unset" row; the guard lives for one iteration
    // only.
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime ? c.runtime->c_str() : nullptr);
    EXPECT_EQ(recording_directory(), c.expected) << c.name;
  }
}

TEST(TemporaryRecording, PrivateNamedForItsProcessAndGoneWithItsGuard) {
  testing::TempDir dir;
  // 1600 samples at 16000 Hz are 0.1 s of audio; the read-back frame count must match exactly.
  std::vector<float> samples(1600, 0.25f);
  std::filesystem::path seen;
  {
    auto recording = write_temporary_recording(samples, 16000, dir.path());
    ASSERT_TRUE(recording) << recording.error();
    seen = recording->path();
    // The name carries this process's id followed by six letters or digits; that id is what the
    // start-up sweep later tests for liveness.
    EXPECT_TRUE(std::regex_match(seen.filename().string(),
                                 std::regex("sayvo-" + std::to_string(::getpid()) + "-[A-Za-z0-9]{6}\\.wav")))
        << seen;
    struct stat info {};
    ASSERT_EQ(::stat(seen.c_str(), &info), 0);
    // Only the owner's read and write bits may be set, with nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto read = read_wav(seen);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->frames(), samples.size());
  }
  // The guard has left its scope, so the file must already be gone.
  EXPECT_FALSE(std::filesystem::exists(seen));

  // An exception on the way (a failed upload that throws) removes it as well.
  try {
    auto recording = write_temporary_recording(samples, 16000, dir.path());
    ASSERT_TRUE(recording);
    // Unwinding runs the guard's destructor before the catch clause, so the directory is empty by
    // the check below.
    throw std::runtime_error("upload failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// Each writer runs in a forked child, so the lowered file-size limit and the ignored signal never
// reach the test process.
TEST(TemporaryRecording, AWriteThatFailsHalfwayLeavesNoFile) {
  using Writer = std::function<bool(const std::filesystem::path&, std::span<const float>)>;
  const std::pair<const char*, Writer> writers[] = {
      {"guarded recording",
       [](const std::filesystem::path& directory, std::span<const float> samples) {
         return write_temporary_recording(samples, 16000, directory).has_value();
       }},
      {"WAV at a path",
       [](const std::filesystem::path& directory, std::span<const float> samples) {
         return write_wav_mono_f32(directory / "take.wav", samples, 16000).has_value();
       }},
  };
  for (const auto& [name, write] : writers) {
    testing::TempDir dir;
    pid_t child = ::fork();
    if (child == 0) {
      // The file-size limit makes every write past 64 bytes fail as a full disk would.
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{64, 64};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      // 16000 float samples need far more than the 64 bytes allowed, so the write fails partway
      // through.
      std::vector<float> samples(16000, 0.5f);
      ::_exit(write(dir.path(), samples) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << name << ": the write should have failed";
    // No partial file may remain after the failed write.
    EXPECT_TRUE(names_in(dir.path()).empty()) << name;
  }
}

// A file is removed only when it has the sayvo prefix, a .wav or .m4a extension and the dead id in
// a recognised position; a live id, another extension or prefix, a missing random part or id 0
// keeps it. Here three rows are removed.
TEST(TemporaryRecording, TheSweepRemovesOnlyWhatDeadProcessesLeft) {
  testing::TempDir dir;
  const std::string dead = std::to_string(dead_pid());
  const std::string alive = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {"sayvo-" + dead + "-a1B2c3.wav", true},
      {"sayvo-" + dead + "-a1B2c3.m4a", true},               // its AAC copy
      {"sayvo-1700000000123456789-" + dead + ".wav", true},  // an earlier release's name
      {"sayvo-" + alive + "-a1B2c3.wav", false},             // a recording in use
      {"sayvo-1700000000123456789-" + alive + ".wav", false},
      {"sayvo-" + dead + "-a1B2c3.txt", false},
      {"other-" + dead + "-a1B2c3.wav", false},
      {"sayvo-" + dead + ".wav", false},
      {"sayvo-0-a1B2c3.wav", false},  // kill(0) would mean our own process group
  };
  for (const Case& c : cases) testing::write_text(dir / c.name, "RIFF");
  // A directory that matches the file pattern must be neither removed nor counted.
  std::filesystem::create_directory(dir / ("sayvo-" + dead + "-folder.wav"));

  std::size_t expected_removed = 0;
  for (const Case& c : cases) expected_removed += c.removed ? 1 : 0;
  // The return value is the number of files removed, compared with the table's count.
  EXPECT_EQ(sweep_stale_recordings_in(dir.path()), expected_removed);
  for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(dir / c.name), !c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::is_directory(dir / ("sayvo-" + dead + "-folder.wav")));
}

TEST(TemporaryRecording, TheSweepLeavesAnotherUsersFiles) {
  testing::TempDir dir;
  const std::filesystem::path theirs = dir / ("sayvo-" + std::to_string(dead_pid()) + "-a1B2c3.wav");
  testing::write_text(theirs, "RIFF");
  // Giving the file another owner needs privileges; without them the case is skipped. Even with a
  // dead id, a file the process does not own must survive the sweep.
  if (::chown(theirs.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "only root can give a file to another user";
  EXPECT_EQ(sweep_stale_recordings_in(dir.path()), 0u);
  EXPECT_TRUE(std::filesystem::exists(theirs));
}

}  // namespace
}  // namespace sayvo::speech
