#include "base/KeyedLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace corvan {
namespace {

using std::chrono::milliseconds;

// Work under one key never overlaps: a plain counter read and written by
// several threads under the key ends at the sum.
TEST(KeyedLockTest, OneKeyOneAtATime) {
  KeyedLock blocco;
  int conto = 0;
  std::atomic<int> dentro{0};
  std::atomic<bool> sovrapposti{false};
  std::vector<std::thread> fili;
  for (int i = 0; i < 8; ++i) {
    fili.emplace_back([&] {
      for (int n = 0; n < 200; ++n) {
        auto g = blocco.Lock("articolo", std::chrono::seconds(30));
        ASSERT_TRUE(g);
        if (++dentro > 1) sovrapposti = true;
        const int letto = conto;
        std::this_thread::yield();
        conto = letto + 1;
        --dentro;
      }
    });
  }
  for (auto& f : fili) f.join();
  EXPECT_EQ(conto, 1600);
  EXPECT_FALSE(sovrapposti);
  EXPECT_EQ(blocco.KeysInUse(), 0u);
}

// A held key makes a waiter give up after its time with an empty guard; other
// keys are free meanwhile, and the key is free again once released.
TEST(KeyedLockTest, BoundedWaitAndOtherKeysFree) {
  KeyedLock blocco;
  auto tenuta = blocco.Lock("A", milliseconds(100));
  ASSERT_TRUE(tenuta);
  std::thread altro([&] {
    EXPECT_FALSE(blocco.Lock("A", milliseconds(50)));
    EXPECT_TRUE(blocco.Lock("B", milliseconds(50)));
  });
  altro.join();
  EXPECT_EQ(blocco.KeysInUse(), 1u);
  tenuta.Release();
  EXPECT_FALSE(tenuta);
  EXPECT_TRUE(blocco.Lock("A", milliseconds(50)));
  EXPECT_EQ(blocco.KeysInUse(), 0u);
}

// A guard handed over keeps the key until its new owner lets it go.
TEST(KeyedLockTest, MovedGuardKeepsTheKey) {
  KeyedLock blocco;
  KeyedLock::Guard fuori;
  {
    auto g = blocco.Lock("K", milliseconds(50));
    fuori = std::move(g);
  }
  EXPECT_TRUE(fuori);
  EXPECT_FALSE(blocco.Lock("K", milliseconds(20)));
  fuori = KeyedLock::Guard();
  EXPECT_TRUE(blocco.Lock("K", milliseconds(20)));
}

}  // namespace
}  // namespace corvan
