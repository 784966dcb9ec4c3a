// The move-only callback: it owns what it holds, moves it on, and says when it is empty.
#include "toolkit/callback.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace mirel::toolkit {
namespace {

TEST(unique_callback, holds_a_move_only_target_and_moves_it_on) {
  static_assert(!std::is_copy_constructible_v<unique_callback<void()>>);
  auto owned = std::make_unique<std::string>("kept");
  unique_callback<std::string(std::string)> first = [owned = std::move(owned)](std::string tail) {
    return *owned + tail;
  };
  ASSERT_TRUE(first);
  auto second = std::move(first);
  EXPECT_FALSE(first);  // a callback moved from is empty
  ASSERT_TRUE(second);
  EXPECT_EQ(second(" once"), "kept once");
  EXPECT_EQ(second(" twice"), "kept twice");
  second = nullptr;
  EXPECT_FALSE(second);
  EXPECT_FALSE(unique_callback<void()>());
  EXPECT_FALSE(unique_callback<void()>(nullptr));
}

TEST(unique_callback, a_mutable_target_keeps_its_state_between_calls) {
  unique_callback<int()> count = [n = 0]() mutable { return ++n; };
  count();
  EXPECT_EQ(count(), 2);
}

TEST(unique_callback, lets_its_target_go_when_it_goes) {
  auto alive = std::make_shared<int>(0);
  {
    unique_callback<void()> holder = [alive] {};
    EXPECT_EQ(alive.use_count(), 2);
  }
  EXPECT_EQ(alive.use_count(), 1);
}

}  // namespace
}  // namespace mirel::toolkit
