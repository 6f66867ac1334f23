#include "db/pool/AttachmentPool.h"

#include <firebird/Interface.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/ServiceSettings.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "support/DemoDatabases.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using test::QueryText;
using test::TestDatabaseFolder;
using namespace std::chrono_literals;

// The pool deals in bare fbclient attachments; these helpers open one and run
// a one-value query on it, as Database will once it takes from the pool.
Firebird::IMaster* Master() { return Firebird::fb_get_master_interface(); }

struct Status {
  Status() : raw(Master()->getStatus()), wrapper(raw) {}
  ~Status() { raw->dispose(); }
  Firebird::IStatus* raw;
  Firebird::ThrowStatusWrapper wrapper;
};

Firebird::IAttachment* AttachRaw(const std::string& file) {
  Status s;
  Firebird::IXpbBuilder* dpb = Master()->getUtilInterface()->getXpbBuilder(&s.wrapper, Firebird::IXpbBuilder::DPB,
                                                                            nullptr, 0);
  dpb->insertString(&s.wrapper, isc_dpb_user_name, TestDatabaseFolder::kUser);
  dpb->insertString(&s.wrapper, isc_dpb_password, TestDatabaseFolder::kPassword);
  Firebird::IAttachment* a = Master()->getDispatcher()->attachDatabase(
      &s.wrapper, file.c_str(), dpb->getBufferLength(&s.wrapper), dpb->getBuffer(&s.wrapper));
  dpb->dispose();
  return a;
}

// CURRENT_CONNECTION of the attachment: its id on the server.
long long ConnectionId(Firebird::IAttachment* a) {
  Status s;
  Firebird::ITransaction* tr = a->startTransaction(&s.wrapper, 0, nullptr);
  Firebird::IStatement* st =
      a->prepare(&s.wrapper, tr, 0, "SELECT CAST(CURRENT_CONNECTION AS BIGINT) FROM RDB$DATABASE", 3,
                 Firebird::IStatement::PREPARE_PREFETCH_METADATA);
  Firebird::IMessageMetadata* meta = st->getOutputMetadata(&s.wrapper);
  std::vector<unsigned char> row(meta->getMessageLength(&s.wrapper));
  st->execute(&s.wrapper, tr, nullptr, nullptr, meta, row.data());
  long long id = 0;
  std::memcpy(&id, row.data() + meta->getOffset(&s.wrapper, 0), sizeof id);
  meta->release();
  st->free(&s.wrapper);
  tr->commit(&s.wrapper);
  return id;
}

class AttachmentPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Create("pool.fdb");
    file_ = folder_.File("pool.fdb");
    watcher_ = folder_.Open("pool.fdb");
  }

  AttachmentPool::Opener Opener() {
    return [this] {
      ++opened_;
      return AttachRaw(file_);
    };
  }
  std::string Key() const { return AttachmentPool::MakeKey(file_, "SYSDBA", "test", "", 3); }
  // Whether the server still has the attachment, seen from another one.
  bool Attached(long long id) {
    return QueryText(watcher_, "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + std::to_string(id)) ==
           "1";
  }
  void Kill(long long id) {
    test::Exec(watcher_, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + std::to_string(id));
  }
  // Polls a condition the pool's reaper brings about, for at most 20 s.
  template <class F>
  static bool Eventually(F f) {
    for (int i = 0; i < 400; ++i) {
      if (f()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return f();
  }

  TestDatabaseFolder folder_;
  std::string file_;
  Database watcher_;
  std::atomic<int> opened_{0};
};

TEST_F(AttachmentPoolTest, AnAttachmentGivenBackIsTheOneTakenNext) {
  AttachmentPool pool;
  Firebird::IAttachment* a = pool.Take(Key(), Opener());
  const long long id = ConnectionId(a);
  pool.Give(a);
  EXPECT_EQ(pool.Idle(Key()), 1u);
  EXPECT_EQ(pool.InUse(Key()), 0u);

  Firebird::IAttachment* b = pool.Take(Key(), Opener());
  EXPECT_EQ(ConnectionId(b), id);
  EXPECT_EQ(opened_, 1);
  pool.Give(b);

  // Other credentials are another key: a new attachment.
  const std::string other = AttachmentPool::MakeKey(file_, "SYSDBA", "other", "", 3);
  Firebird::IAttachment* c = pool.Take(other, Opener());
  EXPECT_NE(ConnectionId(c), id);
  EXPECT_EQ(opened_, 2);
  pool.Give(c);
}

TEST_F(AttachmentPoolTest, TheBoundHoldsAndAWaitEndsWhenOneComesBack) {
  AttachmentPool pool({2, 300ms, 60s});
  Firebird::IAttachment* a = pool.Take(Key(), Opener());
  Firebird::IAttachment* b = pool.Take(Key(), Opener());
  // From a thread that holds none (this one holds both).
  std::thread third([&] {
    try {
      pool.Take(Key(), Opener());
      ADD_FAILURE() << "a third attachment over a bound of two";
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find("ConnessioniPerDatabase = 2"), std::string::npos) << e.what();
    }
  });
  third.join();
  EXPECT_EQ(opened_, 2);
  EXPECT_EQ(pool.InUse(Key()), 2u);

  // A waiter gets the attachment given back, without opening another.
  pool.SetLimits({2, 60s, 60s});
  Firebird::IAttachment* got = nullptr;
  std::thread waiter([&] { got = pool.Take(Key(), Opener()); });
  std::this_thread::sleep_for(100ms);
  pool.Give(a);
  waiter.join();
  EXPECT_EQ(got, a);
  EXPECT_EQ(opened_, 2);
  pool.Give(got);
  pool.Give(b);
}

TEST_F(AttachmentPoolTest, FailedAttachesGiveTheirSlotBack) {
  // As while the server restarts: every attach fails for a while. None of
  // the failures may keep its slot, or the key stays full once the server
  // is back.
  AttachmentPool pool({2, 200ms, 60s});
  for (int i = 0; i < 5; ++i)
    EXPECT_THROW(pool.Take(Key(), [] () -> Firebird::IAttachment* { throw DbError("connection refused"); }), DbError);
  EXPECT_EQ(pool.InUse(Key()), 0u);
  Firebird::IAttachment* a = pool.Take(Key(), Opener());
  Firebird::IAttachment* b = nullptr;
  std::thread([&] { b = pool.Take(Key(), Opener()); }).join();  // the bound's second, without a wait
  EXPECT_EQ(pool.InUse(Key()), 2u);
  pool.Give(b);
  pool.Give(a);
}

TEST_F(AttachmentPoolTest, AThreadHoldingOneGetsAnotherAtOnceBeyondTheBound) {
  AttachmentPool pool({1, 60s, 60s});
  Firebird::IAttachment* a = pool.Take(Key(), Opener());
  // A request opening the database a second time: were it to wait for
  // itself, the wait would end in DbError.
  Firebird::IAttachment* b = pool.Take(Key(), Opener());
  EXPECT_NE(a, b);
  EXPECT_EQ(pool.InUse(Key()), 2u);
  const long long beyond = ConnectionId(b);
  pool.Give(b);
  EXPECT_FALSE(Attached(beyond));  // the one beyond the bound is not kept
  // Holding one of another database is enough not to wait: `other` is at
  // its bound through another thread, and this thread, which holds `a`, gets
  // one of it beyond the bound at once.
  const std::string other = AttachmentPool::MakeKey(file_, "SYSDBA", "test", "", 1);
  Firebird::IAttachment* c = nullptr;
  std::thread([&] { c = pool.Take(other, Opener()); }).join();
  Firebird::IAttachment* d = pool.Take(other, Opener());
  EXPECT_EQ(pool.InUse(other), 2u);
  pool.Give(d);
  pool.Give(c);
  pool.Give(a);
  EXPECT_EQ(pool.Idle(Key()), 1u);
}

TEST_F(AttachmentPoolTest, AKeyWithAShareOfTwoKeepsTwiceTheBound) {
  // A request holding two attachments of one database (the turns database:
  // its key's turn and its operation's): with a share of two both are kept,
  // so the next request attaches nothing; without it the second is detached.
  AttachmentPool pool({1, 60s, 60s});
  for (int share : {1, 2}) {
    SCOPED_TRACE(share);
    Firebird::IAttachment* a = pool.Take(Key(), Opener(), false, nullptr, nullptr, share);
    Firebird::IAttachment* b = pool.Take(Key(), Opener(), false, nullptr, nullptr, share);
    const long long second = ConnectionId(b);
    pool.Give(b);
    pool.Give(a);
    EXPECT_EQ(Attached(second), share == 2);
    EXPECT_EQ(pool.Idle(Key()), static_cast<std::size_t>(share));
    // From another thread, which holds nothing: the share is the bound.
    const int before = opened_;
    std::thread([&] {
      Firebird::IAttachment* c = pool.Take(Key(), Opener(), false, nullptr, nullptr, share);
      Firebird::IAttachment* d = share == 2 ? pool.Take(Key(), Opener(), false, nullptr, nullptr, share) : nullptr;
      if (d) pool.Give(d);
      pool.Give(c);
    }).join();
    EXPECT_EQ(opened_, before);
    pool.DetachAll();
  }
}

TEST_F(AttachmentPoolTest, AnIdleAttachmentIsDetachedAfterTheIdleTime) {
  AttachmentPool pool({4, 10s, 200ms});
  Firebird::IAttachment* a = pool.Take(Key(), Opener());
  const long long id = ConnectionId(a);
  pool.Give(a);
  ASSERT_TRUE(Attached(id));
  EXPECT_TRUE(Eventually([&] { return pool.IdleTotal() == 0; }));
  EXPECT_FALSE(Attached(id));
}

// An attachment idle long enough is pinged before it is handed out again.
TEST_F(AttachmentPoolTest, AKilledAttachmentIsNotHandedOutAgain) {
  AttachmentPool pool({16, 10s, 30s, 0ms});
  Firebird::IAttachment* a = pool.Take(Key(), Opener());
  const long long id = ConnectionId(a);
  pool.Give(a);
  Kill(id);
  ASSERT_FALSE(Attached(id));

  Firebird::IAttachment* b = pool.Take(Key(), Opener());
  const long long next = ConnectionId(b);  // works
  EXPECT_NE(next, id);
  EXPECT_EQ(opened_, 2);
  pool.Give(b);
  EXPECT_EQ(pool.Idle(Key()), 1u);
}

TEST_F(AttachmentPoolTest, AnAttachmentKilledWhileInUseIsNotHandedOutAgain) {
  AttachmentPool pool({16, 10s, 30s, 0ms});
  Firebird::IAttachment* a = pool.Take(Key(), Opener());
  const long long id = ConnectionId(a);
  Kill(id);
  pool.Give(a);  // its owner did not notice
  Firebird::IAttachment* b = pool.Take(Key(), Opener());
  EXPECT_NE(ConnectionId(b), id);
  EXPECT_EQ(opened_, 2);
  pool.Give(b);
  EXPECT_EQ(pool.Idle(Key()), 1u);
}

// One given back more recently than the ping interval goes out unpinged: a
// dead one then reaches its taker, whose first transaction meets the error
// (the database layer starts that transaction again on a fresh attachment).
TEST_F(AttachmentPoolTest, OnlyAnAttachmentIdleForThePingIntervalIsPinged) {
  struct Case {
    std::chrono::milliseconds pingAfter;
    bool deadOneHandedOut;
  } cases[] = {{.pingAfter = 0ms, .deadOneHandedOut = false}, {.pingAfter = 60s, .deadOneHandedOut = true}};
  for (const Case& c : cases) {
    opened_ = 0;
    AttachmentPool pool({16, 10s, 30s, c.pingAfter});
    Firebird::IAttachment* a = pool.Take(Key(), Opener());
    const long long id = ConnectionId(a);
    pool.Give(a);
    Kill(id);
    Firebird::IAttachment* b = pool.Take(Key(), Opener());
    if (c.deadOneHandedOut) {
      EXPECT_EQ(b, a);
      EXPECT_EQ(opened_, 1);
      EXPECT_ANY_THROW(ConnectionId(b));
      pool.Discard(b);
    } else {
      EXPECT_NE(ConnectionId(b), id);
      EXPECT_EQ(opened_, 2);
      pool.Give(b);
    }
  }
}

TEST_F(AttachmentPoolTest, DiscardDetachesAndFreesTheSlot) {
  AttachmentPool pool({1, 300ms, 60s});
  Firebird::IAttachment* a = pool.Take(Key(), Opener());
  const long long id = ConnectionId(a);
  pool.Discard(a);
  EXPECT_FALSE(Attached(id));
  EXPECT_EQ(pool.Idle(Key()), 0u);
  Firebird::IAttachment* b = pool.Take(Key(), Opener());  // the one slot is free again
  EXPECT_NE(ConnectionId(b), id);
  EXPECT_EQ(opened_, 2);
  pool.Give(b);
}

TEST_F(AttachmentPoolTest, DetachAllDetachesTheIdleAndThoseInUseWhenTheyComeBack) {
  AttachmentPool pool;
  Firebird::IAttachment* idle = pool.Take(Key(), Opener());
  Firebird::IAttachment* busy = pool.Take(Key(), Opener());
  const long long idleId = ConnectionId(idle);
  const long long busyId = ConnectionId(busy);
  pool.Give(idle);

  pool.DetachAll();
  EXPECT_FALSE(Attached(idleId));
  EXPECT_TRUE(Attached(busyId));  // its request is still running
  pool.Give(busy);
  EXPECT_FALSE(Attached(busyId));
  EXPECT_EQ(pool.IdleTotal(), 0u);
  EXPECT_EQ(pool.InUseTotal(), 0u);

  // Still usable afterwards.
  Firebird::IAttachment* again = pool.Take(Key(), Opener());
  EXPECT_EQ(opened_, 3);
  pool.Give(again);
  EXPECT_EQ(pool.Idle(Key()), 1u);
}

TEST_F(AttachmentPoolTest, ManyThreadsTakeAndGiveBackWithinTheBound) {
  constexpr int kBound = 4;
  AttachmentPool pool({kBound, 60s, 60s});
  std::atomic<int> inUse{0};
  std::atomic<int> most{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int n = 0; n < 40; ++n) {
        Firebird::IAttachment* a = pool.Take(Key(), Opener());
        const int now = ++inUse;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        if (ConnectionId(a) <= 0) ++failures;
        --inUse;
        pool.Give(a);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_LE(most, kBound);
  EXPECT_LE(opened_, kBound);
  EXPECT_EQ(pool.InUseTotal(), 0u);
  EXPECT_EQ(static_cast<int>(pool.Idle(Key())), opened_.load());
}

TEST(AttachmentPoolErrorsTest, ConnectionErrorsAreTold) {
  struct Case {
    const char* name;
    std::intptr_t code;
    bool connection;
  };
  const Case cases[] = {
      {"network error", isc_network_error, true},  {"read error", isc_net_read_err, true},
      {"shut down", isc_shutdown, true},           {"attachment shut down", isc_att_shutdown, true},
      {"connection lost", isc_lost_db_connection, true},
      {"lock conflict", DbError::kLockConflict, false}, {"unique key", isc_unique_key_violation, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AttachmentPool::IsConnectionError(DbError("x", {isc_random, c.code})), c.connection) << c.name;
  }
  EXPECT_FALSE(AttachmentPool::IsConnectionError(DbError("layer's own")));
}

TEST(AttachmentPoolSettingsTest, LimitsAndSwitchComeFromTheSettings) {
  struct Case {
    const char* name;
    const char* ini;
    int perKey;
    long long idleSeconds;
    bool enabled;
  };
  const Case cases[] = {
      {"defaults", "", 16, 30, true},
      {"given", "ConnessioniPerDatabase=4\r\nAttesaChiusuraConnessioni=5\r\n", 4, 5, true},
      {"off", "RiusoConnessioni=0\r\n", 16, 30, false},
      {"out of range", "ConnessioniPerDatabase=0\r\nAttesaChiusuraConnessioni=-3\r\n", 16, 30, true},
  };
  TestDatabaseFolder folder;
  for (const Case& c : cases) {
    const auto file = folder.Path() / "ParametriCorvanTerm.ini";
    std::ofstream(file, std::ios::trunc) << "[CONFIG]\r\n" << c.ini;
    const ServiceSettings settings(file);
    const AttachmentPool::Limits limits = AttachmentPool::LimitsFrom(settings);
    EXPECT_EQ(limits.perKey, c.perKey) << c.name;
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(limits.idle).count(), c.idleSeconds) << c.name;
    EXPECT_EQ(AttachmentPool::EnabledIn(settings), c.enabled) << c.name;
  }
}

TEST(AttachmentPoolKeyTest, KeysDifferByEveryPart) {
  const std::string base = AttachmentPool::MakeKey("srv:/d/a.fdb", "U", "p", "", 3);
  EXPECT_NE(base, AttachmentPool::MakeKey("srv:/d/b.fdb", "U", "p", "", 3));
  EXPECT_NE(base, AttachmentPool::MakeKey("srv:/d/a.fdb", "V", "p", "", 3));
  EXPECT_NE(base, AttachmentPool::MakeKey("srv:/d/a.fdb", "U", "q", "", 3));
  EXPECT_NE(base, AttachmentPool::MakeKey("srv:/d/a.fdb", "U", "p", "R", 3));
  EXPECT_NE(base, AttachmentPool::MakeKey("srv:/d/a.fdb", "U", "p", "", 1));
  EXPECT_EQ(base, AttachmentPool::MakeKey("srv:/d/a.fdb", "U", "p", "", 3));
}

}  // namespace
}  // namespace corvan
