// Compressed copies of the page's text files, made once per file version (its size and time)
// and kept in a bounded cache.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

namespace relay {

class GzipCache {
 public:
  using Bytes = std::shared_ptr<const std::string>;

  // The gzip form of the file, or nothing when it does not pay (under 10 % saved) or the file
  // is too small or too big to bother.
  Bytes get(const std::filesystem::path& path, std::uint64_t size, std::int64_t mtime);

 private:
  static constexpr std::uint64_t kMinSize = 1024, kMaxSize = 16 << 20, kMaxTotal = 64 << 20;
  struct Entry {
    std::uint64_t size;
    std::int64_t mtime;
    Bytes gz;
  };

  std::unordered_map<std::string, Entry> entries_;
  std::uint64_t total_ = 0;
};

}  // namespace relay
