#pragma once
// Owns one POSIX file descriptor and closes it when it goes: the one wrapper of a
// descriptor for the presets, the history, the recordings and the window's file reads.
// Move-only; one thread at a time; nothing throws.

#include <unistd.h>

#include <utility>

namespace sonavire {

class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  // Takes fd over; a negative fd is none (what a failed open gives).
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.Release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Close(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  // Gives up ownership: the caller closes the descriptor.
  int Release() noexcept { return std::exchange(fd_, -1); }
  // Closes now and says whether the close succeeded (a late write error shows here).
  // The descriptor is gone either way, as POSIX leaves it on Linux even after EINTR.
  bool Close() noexcept {
    if (fd_ < 0) return true;
    return ::close(std::exchange(fd_, -1)) == 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace sonavire
