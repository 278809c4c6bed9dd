/*
 * Sorts a vector in place by cutting it into ascending runs and merging neighbours, and declares
 * the JavaScript number helpers. The sorter scans from left to right, stacks each run, merges
 * whenever the stacked lengths fall out of proportion, and finally merges what is left. The merges
 * share one scratch buffer and an adaptive threshold for switching to block moves. With an
 * inconsistent comparator the result depends on which pairs are compared and in what order, so a
 * rewrite that is equivalent for a proper ordering can still change the outcome.
 */
#pragma once
// The few JavaScript behaviours that browserslist's answers depend on, so that
// the resolver reproduces them exactly: parseFloat/parseInt on version texts,
// Date.UTC, Array.prototype.slice with negative starts, and V8's
// Array.prototype.sort (a TimSort whose result is fixed even when the
// comparator is inconsistent, as browserslist's is for "safari TP").
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace quarn::browsers::js {

// parseFloat: the longest decimal-literal prefix, NaN when there is none.
double parse_float(std::string_view text);
// parseInt(text) with no radix; NaN when there are no digits.
double parse_int(std::string_view text);
// Number(text) for a text of ASCII digits.
double digits_to_number(std::string_view digits);
// Date.UTC(year, month, day) in milliseconds, NaN outside the time range.
double date_utc(double year, double month, double day);
// The start index that Array.prototype.slice(start) uses on `length` elements.
size_t slice_start(double start, size_t length);

// compare() of browserslist: -1, 0 or +1, and 0 when either side is NaN.
inline int compare(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }

// V8's TimSort over `items`, with `cmp(a, b)` returning <0, 0 or >0.
template <class T, class Cmp>
class TimSort {
 public:
  TimSort(std::vector<T>& items, Cmp cmp) : a_(items), cmp_(cmp) {}

  // Call it once per object: the last merged run stays on runs_, so a second call would start with
  // a stale entry.
  void run() {
    int64_t length = static_cast<int64_t>(a_.size());
    if (length < 2) return;
    int64_t remaining = length, low = 0;
    const int64_t min_run = min_run_length(remaining);
    while (remaining != 0) {
      int64_t run = count_and_make_run(low, low + remaining);
      if (run < min_run) {
        // A natural run that is too short is extended by insertion sort, but not past the end of
        // the vector.
        int64_t forced = min_run < remaining ? min_run : remaining;
        binary_insertion_sort(low, low + run, low + forced);
        run = forced;
      }
      runs_.push_back({low, run});
      merge_collapse();
      low += run;
      remaining -= run;
    }
    merge_force_collapse();
  }

 private:
  // A slice of the vector. Neighbouring entries on the stack are adjacent in the vector, which
  // merge_at relies on.
  struct Run {
    int64_t base, length;
  };
  static constexpr int64_t kMinGallopWins = 7;

  // Halves n until it is below 64 and adds 1 if any bit shifted out was set: 200 gives 50 and 201
  // gives 51. A vector shorter than 64 gets its own length, so it becomes a single run and needs
  // no merge.
  static int64_t min_run_length(int64_t n) {
    int64_t r = 0;
    while (n >= 64) {
      r |= n & 1;
      n >>= 1;
    }
    return n + r;
  }

  int order(const T& x, const T& y) { return cmp_(x, y); }

  // Copies with memmove semantics, as V8 does for overlapping ranges.
  static void copy(const T* src, T* dst, int64_t n) {
    // Elements are moved as raw bytes, so T must be trivially copyable.
    if (n > 0) std::memmove(static_cast<void*>(dst), static_cast<const void*>(src), static_cast<size_t>(n) * sizeof(T));
  }

  // Returns the length of the run starting at low_arg, reversing it in place if it descends. A
  // descending run must be strict, because reversing equal elements would swap their order: 3 2 2
  // yields a run of two, turned into 2 3.
  int64_t count_and_make_run(int64_t low_arg, int64_t high) {
    int64_t low = low_arg + 1;
    if (low == high) return 1;
    int64_t run = 2;
    bool descending = order(a_[low], a_[low - 1]) < 0;
    T previous = a_[low];
    for (int64_t i = low + 1; i < high; ++i) {
      T current = a_[i];
      int o = order(current, previous);
      if (descending ? o >= 0 : o < 0) break;
      previous = current;
      ++run;
    }
    if (descending) {
      for (int64_t l = low_arg, h = low_arg + run - 1; l < h; ++l, --h) std::swap(a_[l], a_[h]);
    }
    return run;
  }

  // Extends the sorted part [low, start_arg) to [low, high), finding each place by bisection.
  void binary_insertion_sort(int64_t low, int64_t start_arg, int64_t high) {
    int64_t start = low == start_arg ? start_arg + 1 : start_arg;
    for (; start < high; ++start) {
      int64_t left = low, right = start;
      T pivot = a_[start];
      while (left < right) {
        int64_t mid = left + ((right - left) >> 1);
        // An equal element sends the search to the right, so the pivot lands after its equals and
        // the sort stays stable.
        if (order(pivot, a_[mid]) < 0) right = mid;
        else left = mid + 1;
      }
      for (int64_t p = start; p > left; --p) a_[p] = a_[p - 1];
      a_[left] = pivot;
    }
  }

  // True when run n-2 is longer than runs n-1 and n together; with fewer than three runs there is
  // nothing to check.
  bool invariant_holds(int64_t n) const {
    if (n < 2) return true;
    return runs_[n - 2].length > runs_[n - 1].length + runs_[n].length;
  }

  // Restores the length rule after a push. Two triples are checked, since a merge near the top can
  // upset the one below. Lengths 30, 20, 10 fail because 30 is not above 20 + 10; the last two
  // merge to 30, and 30, 30 then merge to 60.
  void merge_collapse() {
    while (runs_.size() > 1) {
      int64_t n = static_cast<int64_t>(runs_.size()) - 2;
      if (!invariant_holds(n + 1) || !invariant_holds(n)) {
        // The middle run joins its shorter neighbour. A failed check implies at least three runs,
        // so n - 1 is a valid index.
        if (runs_[n - 1].length < runs_[n + 1].length) --n;
        merge_at(n);
      } else if (runs_[n].length <= runs_[n + 1].length) {
        merge_at(n);
      } else {
        break;
      }
    }
  }

  void merge_force_collapse() {
    while (runs_.size() > 1) {
      int64_t n = static_cast<int64_t>(runs_.size()) - 2;
      if (n > 0 && runs_[n - 1].length < runs_[n + 1].length) --n;
      merge_at(n);
    }
  }

  // Merges runs i and i + 1, where i is the second or third entry from the top. The stack is
  // updated first, then the parts of both runs that are already in place are trimmed off.
  void merge_at(int64_t i) {
    int64_t base_a = runs_[i].base, length_a = runs_[i].length;
    int64_t base_b = runs_[i + 1].base, length_b = runs_[i + 1].length;
    runs_[i].length = length_a + length_b;
    // The top run slides down into the slot of the run being absorbed.
    if (i == static_cast<int64_t>(runs_.size()) - 3) runs_[i + 1] = runs_[i + 2];
    runs_.pop_back();
    // Leading elements of A that are not above B's first stay where they are. The search below
    // likewise drops the tail of B that is not below A's last.
    int64_t k = gallop_right(a_.data(), a_[base_b], base_a, length_a, 0);
    base_a += k;
    length_a -= k;
    if (length_a == 0) return;
    length_b = gallop_left(a_.data(), a_[base_a + length_a - 1], base_b, length_b, length_b - 1);
    if (length_b == 0) return;
    // The shorter side goes to the buffer, which limits it to half the vector.
    if (length_a <= length_b) merge_low(base_a, length_a, base_b, length_b);
    else merge_high(base_a, length_a, base_b, length_b);
  }

  // Returns the offset from `base` of the first element not below `key`, so the key would go
  // before its equals. It steps away from `hint` in growing strides, then bisects the last stride.
  // In 2 4 4 6 the key 4 gives 1, while gallop_right gives 3.
  int64_t gallop_left(const T* array, T key, int64_t base, int64_t length, int64_t hint) {
    int64_t last = 0, offset = 1;
    if (order(array[base + hint], key) < 0) {
      const int64_t max = length - hint;
      while (offset < max) {
        if (order(array[base + hint + offset], key) >= 0) break;
        last = offset;
        // The strides are 1, 3, 7, 15 and so on; the clamp after the loop also covers the last one
        // overshooting.
        offset = (offset << 1) + 1;
      }
      if (offset > max) offset = max;
      last += hint;
      offset += hint;
    } else {
      const int64_t max = hint + 1;
      while (offset < max) {
        if (order(array[base + hint - offset], key) < 0) break;
        last = offset;
        offset = (offset << 1) + 1;
      }
      if (offset > max) offset = max;
      // Distances back from the hint become positions, and the bounds trade places: hint 20 with
      // distances 3 and 7 gives 13 and 17.
      int64_t tmp = last;
      last = hint - offset;
      offset = hint - tmp;
    }
    ++last;
    while (last < offset) {
      int64_t m = last + ((offset - last) >> 1);
      if (order(array[base + m], key) < 0) last = m + 1;
      else offset = m;
    }
    return offset;
  }

  // Mirror of gallop_left for the position after all equals: the offset of the first element above
  // `key`, or `length` if there is none.
  int64_t gallop_right(const T* array, T key, int64_t base, int64_t length, int64_t hint) {
    int64_t last = 0, offset = 1;
    if (order(key, array[base + hint]) < 0) {
      const int64_t max = hint + 1;
      while (offset < max) {
        if (order(key, array[base + hint - offset]) >= 0) break;
        last = offset;
        offset = (offset << 1) + 1;
      }
      if (offset > max) offset = max;
      int64_t tmp = last;
      last = hint - offset;
      offset = hint - tmp;
    } else {
      const int64_t max = length - hint;
      while (offset < max) {
        if (order(key, array[base + hint + offset]) < 0) break;
        last = offset;
        offset = (offset << 1) + 1;
      }
      if (offset > max) offset = max;
      last += hint;
      offset += hint;
    }
    ++last;
    while (last < offset) {
      int64_t m = last + ((offset - last) >> 1);
      if (order(key, array[base + m]) < 0) offset = m;
      else last = m + 1;
    }
    return offset;
  }

  // Merges from the left with A in the buffer. Needs adjacent, non-empty runs already trimmed by
  // merge_at, so that B's first element comes first overall and A's last comes last.
  void merge_low(int64_t base_a, int64_t length_a, int64_t base_b, int64_t length_b) {
    T* w = a_.data();
    temp_.assign(w + base_a, w + base_a + length_a);
    T* t = temp_.data();
    int64_t dest = base_a, cursor_temp = 0, cursor_b = base_b;
    w[dest++] = w[cursor_b++];
    bool copy_b = false;
    if (--length_b == 0) goto succeed;
    if (length_a == 1) {
      copy_b = true;
      goto succeed;
    }
    for (;;) {
      int64_t wins_a = 0, wins_b = 0;
      for (;;) {
        // Strictly less is required to take from B, so ties go to A and keep their order.
        if (order(w[cursor_b], t[cursor_temp]) < 0) {
          w[dest++] = w[cursor_b++];
          ++wins_b;
          --length_b;
          wins_a = 0;
          if (length_b == 0) goto succeed;
          if (wins_b >= min_gallop_) break;
        } else {
          w[dest++] = t[cursor_temp++];
          ++wins_a;
          --length_a;
          wins_b = 0;
          // The one A element left belongs after all of B, so the rest of B can be moved as a
          // block and A's element put behind it.
          if (length_a == 1) {
            copy_b = true;
            goto succeed;
          }
          if (wins_a >= min_gallop_) break;
        }
      }
      // Offsets the decrement in the first galloping round, which happens regardless of how well
      // galloping pays.
      ++min_gallop_;
      bool first = true;
      while (wins_a >= kMinGallopWins || wins_b >= kMinGallopWins || first) {
        first = false;
        min_gallop_ = min_gallop_ - 1 > 1 ? min_gallop_ - 1 : 1;
        wins_a = gallop_right(t, w[cursor_b], cursor_temp, length_a, 0);
        if (wins_a > 0) {
          copy(t + cursor_temp, w + dest, wins_a);
          dest += wins_a;
          cursor_temp += wins_a;
          length_a -= wins_a;
          if (length_a == 1) {
            copy_b = true;
            goto succeed;
          }
          // Reached only when the comparator contradicts itself, since A's last element should
          // outlast B.
          if (length_a == 0) goto succeed;
        }
        // The search has just shown that this B element precedes the next of A, so it needs no
        // comparison.
        w[dest++] = w[cursor_b++];
        if (--length_b == 0) goto succeed;
        wins_b = gallop_left(w, t[cursor_temp], cursor_b, length_b, 0);
        if (wins_b > 0) {
          copy(w + cursor_b, w + dest, wins_b);
          dest += wins_b;
          cursor_b += wins_b;
          length_b -= wins_b;
          if (length_b == 0) goto succeed;
        }
        w[dest++] = t[cursor_temp++];
        if (--length_a == 1) {
          copy_b = true;
          goto succeed;
        }
      }
      // Leaving gallop mode raises the threshold, which makes it harder to enter again on data
      // that does not reward it.
      ++min_gallop_;
    }
  succeed:
    if (copy_b) {
      copy(w + cursor_b, w + dest, length_b);
      w[dest + length_b] = t[cursor_temp];
    } else if (length_a > 0) {
      copy(t + cursor_temp, w + dest, length_a);
    }
  }

  // Mirror of merge_low: B is in the buffer and the output fills from the right, so unread
  // elements of A are not overwritten.
  void merge_high(int64_t base_a, int64_t length_a, int64_t base_b, int64_t length_b) {
    T* w = a_.data();
    temp_.assign(w + base_b, w + base_b + length_b);
    T* t = temp_.data();
    int64_t dest = base_b + length_b - 1, cursor_temp = length_b - 1, cursor_a = base_a + length_a - 1;
    w[dest--] = w[cursor_a--];
    bool copy_a = false;
    if (--length_a == 0) goto succeed;
    if (length_b == 1) {
      copy_a = true;
      goto succeed;
    }
    for (;;) {
      int64_t wins_a = 0, wins_b = 0;
      for (;;) {
        if (order(t[cursor_temp], w[cursor_a]) < 0) {
          w[dest--] = w[cursor_a--];
          ++wins_a;
          --length_a;
          wins_b = 0;
          if (length_a == 0) goto succeed;
          if (wins_a >= min_gallop_) break;
        } else {
          w[dest--] = t[cursor_temp--];
          ++wins_b;
          --length_b;
          wins_a = 0;
          if (length_b == 1) {
            copy_a = true;
            goto succeed;
          }
          if (wins_b >= min_gallop_) break;
        }
      }
      ++min_gallop_;
      bool first = true;
      while (wins_a >= kMinGallopWins || wins_b >= kMinGallopWins || first) {
        first = false;
        min_gallop_ = min_gallop_ - 1 > 1 ? min_gallop_ - 1 : 1;
        int64_t k = gallop_right(w, t[cursor_temp], base_a, length_a, length_a - 1);
        // k elements of A stay in front of the key; the rest exceed it and move right as one
        // block.
        wins_a = length_a - k;
        if (wins_a > 0) {
          dest -= wins_a;
          cursor_a -= wins_a;
          copy(w + cursor_a + 1, w + dest + 1, wins_a);
          length_a -= wins_a;
          if (length_a == 0) goto succeed;
        }
        w[dest--] = t[cursor_temp--];
        if (--length_b == 1) {
          copy_a = true;
          goto succeed;
        }
        k = gallop_left(t, w[cursor_a], 0, length_b, length_b - 1);
        wins_b = length_b - k;
        if (wins_b > 0) {
          dest -= wins_b;
          cursor_temp -= wins_b;
          copy(t + cursor_temp + 1, w + dest + 1, wins_b);
          length_b -= wins_b;
          if (length_b == 1) {
            copy_a = true;
            goto succeed;
          }
          if (length_b == 0) goto succeed;
        }
        w[dest--] = w[cursor_a--];
        if (--length_a == 0) goto succeed;
      }
      ++min_gallop_;
    }
  succeed:
    // The one B element left goes before all the remaining A, so A shifts right by one and B's
    // element fills the gap.
    if (copy_a) {
      dest -= length_a;
      cursor_a -= length_a;
      copy(w + cursor_a + 1, w + dest + 1, length_a);
      w[dest] = t[cursor_temp];
    } else if (length_b > 0) {
      // `dest` is the last free slot, so the remaining B begins length_b - 1 slots earlier.
      copy(t, w + dest - (length_b - 1), length_b);
    }
  }

  std::vector<T>& a_;
  Cmp cmp_;
  std::vector<Run> runs_;
  std::vector<T> temp_;
  // Carried over from one merge to the next, so galloping adapts to the data as a whole.
  int64_t min_gallop_ = kMinGallopWins;
};

template <class T, class Cmp>
void sort(std::vector<T>& items, Cmp cmp) {
  TimSort<T, Cmp>(items, cmp).run();
}

}  // namespace quarn::browsers::js
