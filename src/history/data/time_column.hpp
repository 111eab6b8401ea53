#pragma once
// The time line's column of record times (ms on the file's wall clock), four bytes a record where
// it can: times within about 24 days either side of the first are kept as offsets from a base, a
// wider spread as whole 64-bit times. A week at 0.1 s is six million records: the column is the
// largest part of the time line after the values.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace quvo::history {

// An allocator whose growing resize leaves new elements of a plain type unset: the parallel
// reader writes every one of them itself, so the columns' pages are first touched on its threads
// instead of being zeroed on one.
template <typename T>
struct FillAllocator : std::allocator<T> {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = FillAllocator<U>;
    };
    FillAllocator() = default;
    template <typename U>
    explicit FillAllocator(const FillAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
template <typename T>
using FillVector = std::vector<T, FillAllocator<T>>;

class TimeColumn {
  public:
    std::size_t size() const { return wide_ ? wideTimes_.size() : offsets_.size(); }
    bool empty() const { return size() == 0; }
    std::int64_t operator[](std::size_t i) const {
        return wide_ ? wideTimes_[i] : base_ + static_cast<std::int64_t>(offsets_[i]);
    }
    std::int64_t front() const { return (*this)[0]; }
    std::int64_t back() const { return (*this)[size() - 1]; }

    void push_back(std::int64_t ms);
    void set(std::size_t i, std::int64_t ms);
    void resize(std::size_t n);
    void reserve(std::size_t n);
    // Empties the column and gives its memory back.
    void release();
    std::size_t bytes() const;

    // A column of `n` records whose times a filler writes as offsets from `base` (nothing is
    // written outside [base, base + kSpan)); false when this column holds 64-bit times.
    static constexpr std::int64_t kSpan = std::int64_t{1} << 32;
    std::uint32_t* fillNarrow(std::size_t n, std::int64_t base);
    // Around `ms`, the base that leaves the most room either side.
    static std::int64_t baseAround(std::int64_t ms) { return ms - kSpan / 2; }

    // First record at or after `ms` among [from, size).
    std::size_t lowerBound(std::size_t from, double ms) const;

  private:
    bool fits(std::int64_t ms) const { return ms >= base_ && ms - base_ < kSpan; }
    void widen();

    bool wide_ = false;
    std::int64_t base_ = 0;
    FillVector<std::uint32_t> offsets_;
    std::vector<std::int64_t> wideTimes_;
};

}  // namespace quvo::history
