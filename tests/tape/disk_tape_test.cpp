// The tape on disk: a ring of bytes in a file, trimmed to its capacity and its time
// limit with its marks and index, read by any number of readers, and failures (a full
// disk, a file lost under us) said once without handing out wrong bytes.
#include "tape/disk_tape.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "../presets/temp_folder.h"

namespace sonavire::engine {
namespace {

using Status = DiskTapeRead::Status;

uint8_t ByteAt(uint64_t position) { return static_cast<uint8_t>((position * 7 + position / 251) & 0xff); }

std::vector<uint8_t> Counting(size_t size, uint64_t from) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = ByteAt(from + i);
  return bytes;
}

DiskTapeLimits Small(uint64_t capacity) {
  DiskTapeLimits limits;
  limits.max_bytes = capacity;
  limits.min_bytes = 0;
  return limits;
}

class DiskTapeTest : public ::testing::Test {
 protected:
  std::string Folder() const { return temp_.File("cache") + "/sonavire"; }
  sonavire::testing::TempFolder temp_;
};

// Random appends of varied sizes (some larger than the whole tape) across many wraps, and
// readers at random positions, each byte compared with a model of what should be held.
TEST_F(DiskTapeTest, WrapsAroundAndReadersGetExactlyWhatIsHeld) {
  constexpr uint64_t kCapacity = 10007;
  std::unique_ptr<DiskTape> tape = DiskTape::Create(Folder(), Small(kCapacity));
  ASSERT_EQ(tape->capacity(), kCapacity);
  std::mt19937_64 random(20270104);
  std::deque<uint8_t> model;  // the bytes the tape should hold, from model_start
  uint64_t model_start = 0;
  uint64_t written = 0;
  std::vector<uint64_t> readers(5, 0);
  std::vector<uint8_t> buffer;
  while (written < 12 * kCapacity) {
    const uint64_t kind = random() % 20;
    const size_t size = kind == 0 ? kCapacity + random() % (2 * kCapacity) : 1 + random() % (kCapacity / 3);
    const std::vector<uint8_t> bytes = Counting(size, written);
    ASSERT_EQ(tape->Append(bytes), AppendOutcome::kTaped);
    written += size;
    model.insert(model.end(), bytes.begin(), bytes.end());
    while (model.size() > kCapacity) {
      model.pop_front();
      ++model_start;
    }
    ASSERT_EQ(tape->start(), model_start);
    ASSERT_EQ(tape->end(), written);

    for (int turn = 0; turn < 3; ++turn) {
      uint64_t& reader = readers[random() % readers.size()];
      if (random() % 8 == 0) reader = random() % (written + 10);
      buffer.assign(1 + random() % (kCapacity / 2), 0);
      const DiskTapeRead read = tape->Read(reader, buffer);
      const bool below = reader < model_start;
      EXPECT_EQ(read.moved, below);
      const uint64_t from = below ? model_start : reader;
      EXPECT_EQ(read.from, from);
      if (from >= written) {
        EXPECT_EQ(read.status, Status::kNothingYet);
        continue;
      }
      ASSERT_EQ(read.status, Status::kRead);
      ASSERT_EQ(read.size, std::min<uint64_t>(buffer.size(), written - from));
      for (size_t i = 0; i < read.size; ++i)
        ASSERT_EQ(buffer[i], model[from - model_start + i]) << "position " << from + i;
      reader = from + read.size;
    }
  }
}

struct TrimCase {
  const char* name;
  uint64_t capacity;
  std::chrono::milliseconds max_duration;
  uint64_t start_chunk;  // where the span should begin, in chunks of 4096 bytes
  uint64_t first_title;  // the first title mark held, in chunks
  size_t gaps_held;      // of the gaps at chunks 50 and 85
};

// 100 chunks of 4096 bytes, one second of media each, an index point at each chunk, a
// title every ten chunks and gaps at chunks 50 and 85: trimmed to the capacity or the
// time limit, whichever is smaller, marks and points with the span.
TEST_F(DiskTapeTest, TrimsToCapacityOrTimeWithMarksAndIndex) {
  constexpr uint64_t kChunk = 4096;
  const TrimCase cases[] = {
      {"by time", 1 << 20, std::chrono::seconds(10), 89, 80, 0},
      {"by capacity", 20 * kChunk, std::chrono::minutes(120), 80, 80, 1},
      {"by capacity, past a title", 17 * kChunk, std::chrono::minutes(120), 83, 80, 1},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(c.name);
    DiskTapeLimits limits = Small(c.capacity);
    limits.max_duration = c.max_duration;
    std::unique_ptr<DiskTape> tape = DiskTape::Create(Folder(), limits);
    for (uint64_t chunk = 0; chunk < 100; ++chunk) {
      const uint64_t at = chunk * kChunk;
      if (chunk % 10 == 0) {
        EXPECT_TRUE(tape->AddTitle(at, "Song " + std::to_string(chunk / 10)));
      }
      if (chunk == 50 || chunk == 85) {
        EXPECT_TRUE(tape->AddGap(at, "The station was joined again."));
      }
      ASSERT_EQ(tape->Append(Counting(kChunk, at)), AppendOutcome::kTaped);
      EXPECT_TRUE(tape->AddTime(at, chunk * 1000));
    }
    const uint64_t start = c.start_chunk * kChunk;
    EXPECT_EQ(tape->start(), start);
    EXPECT_EQ(tape->end(), 100 * kChunk);

    // Titles: the one heard at the start, and those after it.
    const std::vector<TitleMark> titles = tape->Titles();
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front().position, c.first_title * kChunk);
    EXPECT_EQ(titles.back().position, 90 * kChunk);
    EXPECT_EQ(tape->TitleAt(start)->title, "Song " + std::to_string(c.first_title / 10));
    EXPECT_EQ(tape->Gaps().size(), c.gaps_held);
    // Points: from the one at the start on (the start is at a point here).
    const std::vector<TimePoint> points = tape->Points();
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.front().position, start);
    EXPECT_EQ(points.size(), 100 - c.start_chunk);

    // Seeks: "five seconds back", half way through a chunk, and further back than held.
    EXPECT_EQ(tape->PositionAt(94000), 94 * kChunk);
    EXPECT_EQ(tape->MediaTimeAt(94 * kChunk + kChunk / 2), 94500u);
    EXPECT_EQ(tape->PositionAt(0), start);
    EXPECT_EQ(tape->MediaTimeAt(start - 1), std::nullopt);

    // A reader paused longer than the tape holds resumes at the oldest audio, and is told.
    std::vector<uint8_t> buffer(kChunk);
    const DiskTapeRead read = tape->Read(0, buffer);
    ASSERT_EQ(read.status, Status::kRead);
    EXPECT_TRUE(read.moved);
    EXPECT_EQ(read.from, start);
    EXPECT_EQ(buffer, Counting(kChunk, start));
    const DiskTapeRead next = tape->Read(read.from + read.size, buffer);
    EXPECT_FALSE(next.moved);
    EXPECT_EQ(next.from, start + kChunk);
  }
}

// A writer on its own thread wraps a small tape many times while readers read as fast as
// they can: every byte handed out is the byte at its position (the writer's overwrites
// never reach a reader), and readers that wait are woken by the bytes and by the end.
TEST_F(DiskTapeTest, ReadersOnOtherThreadsNeverSeeOverwrittenBytes) {
  constexpr uint64_t kCapacity = 4096;
  constexpr uint64_t kTotal = 400 * kCapacity;
  std::unique_ptr<DiskTape> tape = DiskTape::Create(Folder(), Small(kCapacity));
  std::vector<std::thread> readers;
  std::vector<uint64_t> wrong(3, 0), got(3, 0), moved(3, 0);
  for (size_t r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      std::vector<uint8_t> buffer(1000 + 700 * r);
      uint64_t position = 0;
      for (;;) {
        const DiskTapeRead read = tape->Read(position, buffer);
        if (read.status == Status::kEnded) return;
        if (read.status == Status::kNothingYet) {
          tape->WaitFor(read.from, std::chrono::steady_clock::now() + std::chrono::minutes(1));
          position = read.from;
          continue;
        }
        if (read.status != Status::kRead) return;
        moved[r] += read.moved;
        for (size_t i = 0; i < read.size; ++i) wrong[r] += buffer[i] != ByteAt(read.from + i);
        got[r] += read.size;
        position = read.from + read.size;
      }
    });
  }
  std::mt19937 random(7);
  for (uint64_t at = 0; at < kTotal;) {
    const size_t size = std::min<uint64_t>(1 + random() % 3000, kTotal - at);
    ASSERT_EQ(tape->Append(Counting(size, at)), AppendOutcome::kTaped);
    at += size;
  }
  tape->Finish();
  for (std::thread& reader : readers) reader.join();
  for (size_t r = 0; r < 3; ++r) {
    EXPECT_EQ(wrong[r], 0u) << "reader " << r;
    EXPECT_GT(got[r], 0u) << "reader " << r;
  }
  EXPECT_EQ(tape->Append(Counting(10, kTotal)), AppendOutcome::kOff);
}

TEST_F(DiskTapeTest, BellRingsForBytesAndForTheEnd) {
  std::unique_ptr<DiskTape> tape = DiskTape::Create(Folder(), Small(1 << 16));
  auto bell = std::make_shared<TapeBell>();
  tape->Watch(bell, 0);
  EXPECT_FALSE(bell->Take());
  ASSERT_EQ(tape->Append(Counting(100, 0)), AppendOutcome::kTaped);
  EXPECT_TRUE(bell->Take());
  tape->Watch(bell, 100);
  EXPECT_FALSE(bell->Take());
  std::thread writer([&] { tape->Finish(); });
  bell->Wait();
  writer.join();
  std::vector<uint8_t> buffer(10);
  EXPECT_EQ(tape->Read(100, buffer).status, Status::kEnded);
  EXPECT_FALSE(tape->taping());
}

// Runs body in a child process and gives its exit code: 0 passed, kSkipped when the child
// found it cannot run here, anything else failed (the child said why on stderr).
constexpr int kSkipped = 77;

int InChild(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void Check(bool ok, const char* what) {
  if (ok) return;
  (void)!::write(2, what, std::strlen(what));
  (void)!::write(2, "\n", 1);
  ::_exit(1);
}

// In a child: appends until the tape refuses; the refusal is said once, in words, the
// tape is off, and what it held reads back whole and then ends.
void TapeUntilTurnedOff(DiskTape& tape, const char* words) {
  uint64_t at = 0;
  AppendOutcome outcome;
  while ((outcome = tape.Append(Counting(7000, at))) == AppendOutcome::kTaped) {
    at += 7000;
    Check(at < tape.capacity(), "the tape was never turned off");
  }
  Check(outcome == AppendOutcome::kTurnedOff, "the append that failed says so");
  Check(tape.failure() && tape.failure()->detail.find(words) != std::string::npos, "the failure's words");
  Check(tape.Append(Counting(7000, at)) == AppendOutcome::kOff, "refused after");
  Check(!tape.taping() && tape.start() == 0 && tape.end() == at, "the span kept");
  std::vector<uint8_t> buffer(at + 1000);
  const DiskTapeRead read = tape.Read(0, buffer);
  Check(read.status == Status::kRead && read.size == at, "read what was held");
  buffer.resize(read.size);
  Check(buffer == Counting(at, 0), "the bytes held");
  const DiskTapeRead after = tape.Read(at, buffer);
  Check(after.status == Status::kEnded && after.failure.detail == tape.failure()->detail, "ended");
}

// A real limit on the file's size (RLIMIT_FSIZE, in a child so the test program keeps
// its own): the write that passes it fails with EFBIG.
TEST_F(DiskTapeTest, FileThatMayGrowNoMoreTurnsTheTapeOffAndKeepsWhatItHolds) {
  const std::string folder = Folder();
  EXPECT_EQ(InChild([&] {
              std::signal(SIGXFSZ, SIG_IGN);
              std::unique_ptr<DiskTape> tape = DiskTape::Create(folder, Small(100000));
              const rlimit limit{30000, 30000};
              Check(::setrlimit(RLIMIT_FSIZE, &limit) == 0, "setrlimit");
              TapeUntilTurnedOff(*tape, "may grow no larger");
              Check(tape->end() == 28000, "all that fitted");
            }),
            0);
}

// A real full disk: a small tmpfs of the child's own (where it may mount one; root in a
// mount namespace), filled by another file after the tape was made.
TEST_F(DiskTapeTest, FullDiskTurnsTheTapeOffAndKeepsWhatItHolds) {
  const std::string mount_point = temp_.File("small");
  std::filesystem::create_directory(mount_point);
  const int result = InChild([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0)
      ::_exit(kSkipped);
    DiskTapeLimits limits = Small(1 << 20);
    std::unique_ptr<DiskTape> tape = DiskTape::Create(mount_point + "/sonavire", limits);
    // About a tenth of the megabyte, as the free space allowed.
    Check(tape->capacity() > 50000 && tape->capacity() <= 110000, "the capacity from the free space");
    // Another file takes all but about 40 KB.
    struct statvfs space {};
    Check(::statvfs(mount_point.c_str(), &space) == 0, "statvfs");
    const uint64_t fill = static_cast<uint64_t>(space.f_bavail) * space.f_frsize - 40000;
    const UniqueFd filler(::open((mount_point + "/filler").c_str(), O_WRONLY | O_CREAT, 0600));
    const std::vector<uint8_t> zeros(fill, 0);
    Check(::write(filler.get(), zeros.data(), zeros.size()) == static_cast<ssize_t>(zeros.size()), "fill");
    TapeUntilTurnedOff(*tape, "The disk is full");
    Check(tape->end() > 20000, "what fitted");
  });
  if (result == kSkipped) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(result, 0);
}

// The file removed or cut short under the tape: found by a reader or by the writer,
// said in words, and no byte read from it after.
TEST_F(DiskTapeTest, FileLostUnderTheTapeIsReportedNotRead) {
  struct Case {
    const char* name;
    bool cut;           // truncated to 100 bytes; else removed
    bool writer_first;  // the writer finds it; else a reader
    const char* words;
  };
  const Case cases[] = {
      {"removed, reader", false, false, "was removed"},
      {"removed, writer", false, true, "was removed"},
      {"cut short, reader", true, false, "was cut short"},
      {"cut short, writer", true, true, "was cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DiskTape> tape = DiskTape::Create(Folder(), Small(1 << 16));
    ASSERT_EQ(tape->Append(Counting(10000, 0)), AppendOutcome::kTaped);
    if (c.cut)
      ASSERT_EQ(::truncate(tape->path().c_str(), 100), 0);
    else
      ASSERT_EQ(::unlink(tape->path().c_str()), 0);
    std::vector<uint8_t> buffer(50, 0xee);
    if (c.writer_first) {
      EXPECT_EQ(tape->Append(Counting(10, 10000)), AppendOutcome::kTurnedOff);
    }
    const DiskTapeRead read = tape->Read(0, buffer);
    EXPECT_EQ(read.status, Status::kFailed);
    EXPECT_EQ(read.size, 0u);
    EXPECT_NE(read.failure.detail.find(c.words), std::string::npos) << read.failure.detail;
    EXPECT_EQ(tape->Read(5000, buffer).status, Status::kFailed);
    if (!c.writer_first) {
      EXPECT_EQ(tape->Append(Counting(10, 10000)), AppendOutcome::kTurnedOff);
    }
    EXPECT_EQ(tape->Append(Counting(10, 10000)), AppendOutcome::kOff);
    ASSERT_TRUE(tape->failure());
    EXPECT_EQ(tape->failure()->detail, read.failure.detail);
    EXPECT_FALSE(tape->taping());
  }
}

}  // namespace
}  // namespace sonavire::engine
