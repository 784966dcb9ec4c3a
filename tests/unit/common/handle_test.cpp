// The neutral owners: each value is given back exactly once, whatever moves, resets and releases
// happen on the way. The resources here count their own releases, so a double release shows as a
// count of two (and, under the sanitizer build, a lost one as a leak where the value is memory).
#include "common/handle.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace mirel {
namespace {

struct resource {
  int released = 0;
};
void give_back(resource* r) noexcept { ++r->released; }
using resource_handle = handle<resource, give_back>;

TEST(common_handle, releases_once_when_it_dies_and_not_when_empty) {
  resource r;
  { const resource_handle owner(&r); }
  EXPECT_EQ(r.released, 1);
  { const resource_handle empty; }
  EXPECT_EQ(r.released, 1);
}

TEST(common_handle, a_move_hands_the_value_over_and_leaves_the_source_empty) {
  resource a, b;
  {
    resource_handle first(&a);
    resource_handle second(std::move(first));
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
    EXPECT_EQ(second.get(), &a);
    EXPECT_EQ(a.released, 0);

    resource_handle third(&b);
    third = std::move(second);  // b goes now, a travels on
    EXPECT_EQ(b.released, 1);
    EXPECT_EQ(a.released, 0);
    EXPECT_EQ(third.get(), &a);
  }
  EXPECT_EQ(a.released, 1);
  EXPECT_EQ(b.released, 1);
}

TEST(common_handle, reset_gives_back_the_old_value_and_takes_the_new) {
  resource a, b;
  {
    resource_handle owner(&a);
    owner.reset(&b);
    EXPECT_EQ(a.released, 1);
    EXPECT_EQ(owner->released, 0);
    owner.reset();
    EXPECT_EQ(b.released, 1);
    EXPECT_FALSE(owner);
  }
  EXPECT_EQ(a.released, 1);
  EXPECT_EQ(b.released, 1);
}

TEST(common_handle, release_gives_up_ownership_without_giving_back) {
  resource r;
  {
    resource_handle owner(&r);
    EXPECT_EQ(owner.release(), &r);
    EXPECT_FALSE(owner);
  }
  EXPECT_EQ(r.released, 0);
}

// The call behind out() writes a value the owner then holds; what it held before goes first.
TEST(common_handle, out_gives_back_what_it_held_and_owns_what_the_call_writes) {
  resource a, b;
  {
    resource_handle owner(&a);
    const auto hand_over = [&b](resource** slot) { *slot = &b; };
    hand_over(owner.out());
    EXPECT_EQ(a.released, 1);
    EXPECT_EQ(owner.get(), &b);
  }
  EXPECT_EQ(b.released, 1);
}

// Real memory, for the sanitizer build: a leak or a double free fails the run.
void free_ints(int* p) noexcept { std::allocator<int>().deallocate(p, 4); }
TEST(common_handle, owns_real_memory_through_moves_into_a_growing_vector) {
  std::vector<handle<int, free_ints>> owners;
  for (int i = 0; i < 16; ++i) owners.emplace_back(std::allocator<int>().allocate(4));
  owners.erase(owners.begin(), owners.begin() + 5);
  owners.front().reset(std::allocator<int>().allocate(4));
}

// A value kind with two "none" values, as a Windows kernel handle has (null and
// INVALID_HANDLE_VALUE): neither is given back.
resource* const invalid = reinterpret_cast<resource*>(~std::uintptr_t{0});
struct two_nones {
  using value_type = resource*;
  static constexpr bool discardable_release = false;
  static resource* none() noexcept { return nullptr; }
  static bool owns(resource* r) noexcept { return r && r != invalid; }
  static void release(resource* r) noexcept { ++r->released; }
};
TEST(common_unique_owner, a_value_the_traits_do_not_own_is_never_given_back) {
  resource r;
  {
    unique_owner<two_nones> owner(invalid);  // releasing it would write through it
    EXPECT_FALSE(owner);
    owner.reset(&r);
    EXPECT_TRUE(owner);
    owner.reset(invalid);
  }
  EXPECT_EQ(r.released, 1);
}

// An id names the counter that its release bumps: no state outside the test.
void give_back_id(std::uintptr_t id) noexcept { ++*reinterpret_cast<int*>(id); }
using counter_id = unique_id<std::uintptr_t, give_back_id>;
TEST(common_unique_id, zero_is_none_and_a_released_id_is_forgotten) {
  int released = 0;
  const auto id = reinterpret_cast<std::uintptr_t>(&released);
  {
    counter_id owner(id);
    counter_id moved(std::move(owner));
    EXPECT_FALSE(owner);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.get(), id);
  }
  EXPECT_EQ(released, 1);
  {
    counter_id owner(id);
    owner.release();  // the source ended itself: only forgotten
    const counter_id none(0);
    EXPECT_FALSE(none);
  }
  EXPECT_EQ(released, 1);
}

struct counted {
  int refs = 1;
};
void add_ref(counted* c) noexcept { ++c->refs; }
void unref(counted* c) noexcept { --c->refs; }
using counted_ptr = ref_ptr<counted, add_ref, unref>;

TEST(common_ref_ptr, each_holder_gives_back_its_own_reference) {
  counted c;  // one reference, ours to hand over
  {
    const counted_ptr owner = counted_ptr::adopt(&c);
    {
      const counted_ptr copy = owner;  // NOLINT(performance-unnecessary-copy-initialization)
      EXPECT_EQ(c.refs, 2);
      counted_ptr moved = copy;
      counted_ptr taken(std::move(moved));
      EXPECT_EQ(c.refs, 3);
      EXPECT_TRUE(moved == nullptr);  // NOLINT(bugprone-use-after-move)
      EXPECT_TRUE(taken == owner);
    }
    EXPECT_EQ(c.refs, 1);
  }
  EXPECT_EQ(c.refs, 0);
}

TEST(common_ref_ptr, share_takes_a_reference_and_out_gives_back_the_held_one_first) {
  counted a, b;  // each with the one reference someone else holds
  {
    counted_ptr held = counted_ptr::share(&a);
    EXPECT_EQ(a.refs, 2);
    const auto hand_over = [&b](counted** slot) { *slot = &b; };  // hands over b's reference
    hand_over(held.out());
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(held.get(), &b);
    const counted_ptr& same = held;
    held = same;  // a self-assignment keeps the one reference
    EXPECT_EQ(b.refs, 1);
  }
  EXPECT_EQ(b.refs, 0);
  EXPECT_EQ(a.refs, 1);
}

}  // namespace
}  // namespace mirel
