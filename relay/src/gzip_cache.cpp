#include "gzip_cache.hpp"

#include <zlib.h>

#include <fstream>

namespace relay {
namespace {

GzipCache::Bytes compress(const std::filesystem::path& path, std::uint64_t size) {
  std::string raw(size, '\0');
  std::ifstream in(path, std::ios::binary);
  if (!in.read(raw.data(), static_cast<std::streamsize>(size))) return nullptr;
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
  std::string out(deflateBound(&z, size), '\0');
  z.next_in = reinterpret_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END || out.size() * 10 > size * 9) return nullptr;  // under 10 % saved
  return std::make_shared<const std::string>(std::move(out));
}

}  // namespace

GzipCache::Bytes GzipCache::get(const std::filesystem::path& path, std::uint64_t size, std::int64_t mtime) {
  if (size < kMinSize || size > kMaxSize) return nullptr;
  auto key = path.string();
  auto it = entries_.find(key);
  if (it != entries_.end() && it->second.size == size && it->second.mtime == mtime) return it->second.gz;
  Bytes gz = compress(path, size);
  if (total_ > kMaxTotal) {  // a bounded cache: start again rather than grow
    entries_.clear();
    total_ = 0;
  }
  if (gz) total_ += gz->size();
  entries_[key] = {size, mtime, gz};
  return gz;
}

}  // namespace relay
