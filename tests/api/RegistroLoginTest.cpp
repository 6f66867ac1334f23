/*
 * Checks that a login is remembered as a pair of address and user, where neither half is enough
 * alone, and that pairs registered from several threads at once are all kept.
 */
#include "api/RegistroLogin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace corvan {
namespace {

TEST(RegistroLoginTest, PairOfAddressAndUser) {
  RegistroLogin r;
  EXPECT_FALSE(r.Contiene("10.0.0.5", 1));
  r.Registra("10.0.0.5", 1);
  EXPECT_TRUE(r.Contiene("10.0.0.5", 1));
  EXPECT_FALSE(r.Contiene("10.0.0.5", 2));
  EXPECT_FALSE(r.Contiene("10.0.0.6", 1));
  r.Registra("10.0.0.5", 1);  // a refresh, still one pair
  EXPECT_TRUE(r.Contiene("10.0.0.5", 1));
}

TEST(RegistroLoginTest, ConcurrentLoginsAndChecksLoseNothing) {
  RegistroLogin r;
  constexpr int kThreads = 8;
  constexpr int kUsers = 500;
  std::atomic<int> missing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has its own address, so no pair is written twice and a missing one cannot be
      // hidden by another thread's write.
      std::string address = "10.0.0." + std::to_string(t);
      for (int u = 0; u < kUsers; ++u) {
        r.Registra(address, u);
        if (!r.Contiene(address, u)) ++missing;
        r.Contiene("10.0.1." + std::to_string(t), u);  // readers racing writers
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(missing.load(), 0);
  // All 4000 pairs are looked up again after the joins, to catch one lost after its own thread had
  // checked it.
  for (int t = 0; t < kThreads; ++t)
    for (int u = 0; u < kUsers; ++u) ASSERT_TRUE(r.Contiene("10.0.0." + std::to_string(t), u));
}

}  // namespace
}  // namespace corvan
