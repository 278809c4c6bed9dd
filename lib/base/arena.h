#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#define QUARN_ARENA_MMAP 1
#endif

namespace quarn::base {

// Memory for arena chunks. Large chunks are mapped from the system and unmapped when freed:
// the allocator would keep them for later (its threshold for mapping rises with every large
// block freed), so a large call's memory would stay resident while the host builds the result.
namespace chunk_memory {
inline constexpr size_t kMappedBytes = size_t(1) << 20;
inline constexpr size_t kPageBytes = 4096;

// A block of at least `size` bytes; `size` is updated to what was obtained.
inline void* obtain(size_t& size) {
#ifdef QUARN_ARENA_MMAP
  if (size >= kMappedBytes) {
    size = (size + kPageBytes - 1) & ~(kPageBytes - 1);
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();  // out of memory ends the process
    return p;
  }
#endif
  void* p = std::malloc(size);
  if (!p) std::abort();  // out of memory ends the process
  return p;
}

inline void give_back(void* p, size_t size) {
#ifdef QUARN_ARENA_MMAP
  if (size >= kMappedBytes) {
    ::munmap(p, size);
    return;
  }
#endif
  std::free(p);
}
}  // namespace chunk_memory

// Chunks that arenas of this thread gave back, kept for the next arenas: one call after
// another needs the same sizes, and memory from the system costs a page fault per page on
// first touch. At most a bound of bytes stay (kKeptBytes unless the cache is made with another),
// in at most kKeptChunks chunks; past that the smallest go back to the system first, since they
// are the cheapest to obtain again.
class ChunkCache {
 public:
  struct Chunk {
    Chunk* prev;  // the arena's previous chunk, or the next free one here
    size_t size;
  };

  static constexpr size_t kKeptBytes = size_t(4) << 20;
  static constexpr size_t kKeptChunks = 32;
  // A large stylesheet's compile needs tens of megabytes each time: a cache of its own keeps
  // them, so that what a transform call keeps stays small beside it.
  static constexpr size_t kKeptBytesLarge = size_t(32) << 20;

  explicit ChunkCache(size_t kept_bytes = kKeptBytes) : limit_(kept_bytes) {}
  ChunkCache(const ChunkCache&) = delete;
  ChunkCache& operator=(const ChunkCache&) = delete;

  static ChunkCache& local() {
    thread_local ChunkCache cache;
    return cache;
  }
  static ChunkCache& local_large() {
    thread_local ChunkCache cache(kKeptBytesLarge);
    return cache;
  }
  ~ChunkCache() {
    while (free_) {
      Chunk* next = free_->prev;
      chunk_memory::give_back(free_, free_->size);
      free_ = next;
    }
  }

  // The smallest kept chunk of at least `size` bytes, or a new one of exactly `size`.
  Chunk* take(size_t size) {
    Chunk** best = nullptr;
    for (Chunk** link = &free_; *link; link = &(*link)->prev) {
      if ((*link)->size >= size && (!best || (*link)->size < (*best)->size)) best = link;
    }
    if (best) {
      Chunk* c = *best;
      *best = c->prev;
      kept_ -= c->size;
      --count_;
      return c;
    }
    return new_chunk(size);
  }

  static Chunk* new_chunk(size_t size) {
    Chunk* c = static_cast<Chunk*>(chunk_memory::obtain(size));
    c->size = size;
    return c;
  }

  void give(Chunk* c) {
    if (c->size > limit_) {
      chunk_memory::give_back(c, c->size);
      return;
    }
    kept_ += c->size;
    ++count_;
    c->prev = free_;
    free_ = c;
    while (kept_ > limit_ || count_ > kKeptChunks) drop_smallest();
  }

  size_t kept_bytes() const { return kept_; }

 private:
  void drop_smallest() {
    Chunk** smallest = &free_;
    for (Chunk** link = &free_; *link; link = &(*link)->prev) {
      if ((*link)->size < (*smallest)->size) smallest = link;
    }
    Chunk* c = *smallest;
    *smallest = c->prev;
    kept_ -= c->size;
    --count_;
    chunk_memory::give_back(c, c->size);
  }

  Chunk* free_ = nullptr;
  size_t kept_ = 0;
  size_t count_ = 0;
  size_t limit_;
};

// Bump allocator: everything allocated in it dies with it, and nothing it holds
// has a destructor. Chunks grow geometrically so a large file needs few of them.
// An arena made with `kKeepPages` or `kKeepManyPages` takes its chunks from one of this
// thread's ChunkCaches and gives them back there, so that the next call finds their pages
// resident; `kFreshPages` maps and returns its large chunks, for calls whose peak matters more.
class Arena {
 public:
  // kKeepManyPages: the thread's larger cache, for CSS compiles.
  enum Pages { kFreshPages, kKeepPages, kKeepManyPages };
  explicit Arena(size_t first_chunk = 16 * 1024, Pages pages = kFreshPages)
      : next_chunk_size_(first_chunk),
        cache_(pages == kKeepPages       ? &ChunkCache::local()
               : pages == kKeepManyPages ? &ChunkCache::local_large()
                                         : nullptr) {}
  ~Arena() {
    while (chunk_) {
      Chunk* prev = chunk_->prev;
      release(chunk_);
      chunk_ = prev;
    }
  }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // The bump is a few instructions: inlined at every node allocation, with the refill out of line.
  [[gnu::always_inline]] void* allocate(size_t size, size_t align) {
    uintptr_t p = (reinterpret_cast<uintptr_t>(cur_) + (align - 1)) & ~(uintptr_t(align) - 1);
    // An empty arena has no limit either, so only a zero size needs the test of cur_: a node's
    // constant size drops it.
    if (p + size <= reinterpret_cast<uintptr_t>(limit_) && (size != 0 || cur_)) {
      cur_ = reinterpret_cast<char*>(p + size);
      return reinterpret_cast<void*>(p);
    }
    return allocate_slow(size, align);
  }

  // Value-initialised object; T must not need a destructor.
  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
    void* p = allocate(sizeof(T), alignof(T));
    if constexpr (std::is_constructible_v<T, Args...>) {
      return new (p) T(std::forward<Args>(args)...);
    } else {
      return new (p) T{std::forward<Args>(args)...};
    }
  }

  // Uninitialised storage for n trivially copyable values.
  template <class T>
  T* allocate_array(size_t n) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (n == 0) return nullptr;
    return static_cast<T*>(allocate(sizeof(T) * n, alignof(T)));
  }

  std::string_view copy(std::string_view s) {
    if (s.empty()) return {};
    char* p = static_cast<char*>(allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

  // Tells the system that [p, p + size), which nothing uses any more, need not be kept: the whole
  // pages inside it stop counting as resident until the arena ends. A bump arena never reuses
  // the space, so this is only worth it for large blocks outgrown early in a long call.
  void discard(void* p, size_t size) {
#ifdef QUARN_ARENA_MMAP
    constexpr size_t kWorthBytes = 16 * chunk_memory::kPageBytes;
    if (size < kWorthBytes) return;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + chunk_memory::kPageBytes - 1) & ~(chunk_memory::kPageBytes - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(chunk_memory::kPageBytes - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#else
    (void)p;
    (void)size;
#endif
  }

  // Bytes obtained from the system so far (chunk sizes), for memory figures.
  size_t bytes_reserved() const { return reserved_; }

  // A position to rewind to: everything allocated after it is released at once (for
  // speculative work whose results are thrown away). Nothing allocated after the mark may
  // still be referenced after the rewind.
  struct Mark {
    void* chunk;
    char* cur;
    char* limit;
  };
  Mark mark() const { return {chunk_, cur_, limit_}; }
  void rewind(const Mark& m) {
    while (chunk_ && chunk_ != m.chunk) {
      Chunk* prev = chunk_->prev;
      reserved_ -= chunk_->size;
      release(chunk_);
      chunk_ = prev;
    }
    cur_ = m.cur;
    limit_ = m.limit;
  }

 private:
  using Chunk = ChunkCache::Chunk;

  [[gnu::noinline]] void* allocate_slow(size_t size, size_t align) {
    size_t need = size + align + sizeof(Chunk);
    size_t chunk_size = next_chunk_size_;
    if (chunk_size < need) chunk_size = need;
    if (next_chunk_size_ < (size_t(8) << 20)) next_chunk_size_ *= 2;
    Chunk* c;
    if (cache_) {
      c = cache_->take(chunk_size);
    } else {
      c = ChunkCache::new_chunk(chunk_size);
    }
    c->prev = chunk_;
    chunk_ = c;
    reserved_ += c->size;
    cur_ = reinterpret_cast<char*>(c + 1);
    limit_ = reinterpret_cast<char*>(c) + c->size;
    uintptr_t p = (reinterpret_cast<uintptr_t>(cur_) + (align - 1)) & ~(uintptr_t(align) - 1);
    cur_ = reinterpret_cast<char*>(p + size);
    return reinterpret_cast<void*>(p);
  }

  void release(Chunk* c) {
    if (cache_) {
      cache_->give(c);
    } else {
      chunk_memory::give_back(c, c->size);
    }
  }

  char* cur_ = nullptr;
  char* limit_ = nullptr;
  Chunk* chunk_ = nullptr;
  size_t next_chunk_size_;
  ChunkCache* cache_;  // the thread's, when the arena keeps its pages
  size_t reserved_ = 0;
};

// A growable array whose storage lives in an arena. It is a plain value (pointer,
// size, capacity) so it can sit inside arena nodes; growing needs the arena.
// Elements must be trivially copyable (node pointers, small structs).
template <class T>
class ArenaVector {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  using value_type = T;
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  uint32_t size() const { return size_; }
  uint32_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T& operator[](uint32_t i) { return data_[i]; }
  const T& operator[](uint32_t i) const { return data_[i]; }
  T& front() { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& front() const { return data_[0]; }
  const T& back() const { return data_[size_ - 1]; }

  void reserve(Arena& arena, uint32_t n) {
    if (n <= capacity_) return;
    T* p = arena.allocate_array<T>(n);
    if (size_) std::memcpy(static_cast<void*>(p), data_, sizeof(T) * size_);
    data_ = p;
    capacity_ = n;
  }
  void push_back(Arena& arena, const T& v) {
    if (size_ == capacity_) reserve(arena, capacity_ < 4 ? 4 : capacity_ * 2);
    data_[size_++] = v;
  }
  // As push_back, for a vector that may grow large and into whose storage nobody keeps a
  // pointer: the storage it outgrows is discarded at once rather than kept until the arena ends.
  void push_back_discarding(Arena& arena, const T& v) {
    if (size_ == capacity_) [[unlikely]] grow_discarding(arena);
    data_[size_++] = v;
  }
  // Out of line, so that a push needs no saved registers where it is inlined.
  [[gnu::noinline]] void grow_discarding(Arena& arena) {
    T* old = data_;
    size_t old_bytes = sizeof(T) * capacity_;
    reserve(arena, capacity_ < 4 ? 4 : capacity_ * 2);
    if (old) arena.discard(old, old_bytes);
  }
  void insert(Arena& arena, uint32_t index, const T& v) {
    if (size_ == capacity_) reserve(arena, capacity_ < 4 ? 4 : capacity_ * 2);
    std::memmove(static_cast<void*>(data_ + index + 1), data_ + index, sizeof(T) * (size_ - index));
    data_[index] = v;
    ++size_;
  }
  void erase(uint32_t index) {
    std::memmove(static_cast<void*>(data_ + index), data_ + index + 1, sizeof(T) * (size_ - index - 1));
    --size_;
  }
  // Removes every element for which pred is true, keeping the others in order.
  template <class Pred>
  uint32_t erase_if(Pred pred) {
    uint32_t out = 0;
    for (uint32_t i = 0; i < size_; ++i) {
      if (!pred(data_[i])) data_[out++] = data_[i];
    }
    uint32_t removed = size_ - out;
    size_ = out;
    return removed;
  }
  // Replaces the contents with a copy of [p, p + n), sized exactly.
  void assign(Arena& arena, const T* p, size_t n) {
    data_ = arena.allocate_array<T>(n);
    if (n) std::memcpy(static_cast<void*>(data_), p, sizeof(T) * n);
    size_ = capacity_ = static_cast<uint32_t>(n);
  }
  // Takes [p, p + n) as the contents, without a copy: p must live in the same arena (or
  // longer) and belong to this vector alone from now on.
  void adopt(T* p, size_t n) {
    data_ = p;
    size_ = capacity_ = static_cast<uint32_t>(n);
  }
  void pop_back() { --size_; }
  void clear() { size_ = 0; }

 private:
  T* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace quarn::base
