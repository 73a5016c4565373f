// The mutex, event, thread and clock wrappers the drivers build on, exercised
// across real threads.
#include <QtTest>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "QuorvelTypes.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"

using namespace quorvel;

namespace {
// Long enough that a loaded CI machine does not turn a wait into a false result.
constexpr uint32_t generousMs = 5000;

int holdMutexUntilReleased(void* parameter);

struct MutexHolder {
  Mutex* mutex;
  Event locked;
  Event mayRelease;
};

int holdMutexUntilReleased(void* parameter) {
  auto* holder = static_cast<MutexHolder*>(parameter);
  holder->mutex->lock();
  holder->locked.set();
  holder->mayRelease.wait();
  holder->mutex->release();
  return 0;
}
}  // namespace

class TestSyncPrimitives : public QObject {
  Q_OBJECT

 private slots:
  void mutexIsRecursive() {
    Mutex mutex;
    QCOMPARE(mutex.lock(0), 0);
    QCOMPARE(mutex.lock(0), 0);
    mutex.release();
    mutex.release();
    // Released as often as locked: another thread gets it at once.
    int32_t other = -9;
    std::thread([&] {
      other = mutex.lock(0);
      if (other == 0) mutex.release();
    }).join();
    QCOMPARE(other, 0);
  }

  void mutexHeldElsewhere_data() {
    QTest::addColumn<uint>("timeout");
    QTest::newRow("try only") << 0u;
    QTest::newRow("short wait") << 20u;
  }
  void mutexHeldElsewhere() {
    QFETCH(uint, timeout);
    Mutex mutex;
    MutexHolder holder{&mutex, {}, {}};
    Thread thread;
    QCOMPARE(thread.start(holdMutexUntilReleased, &holder), 0);
    QCOMPARE(holder.locked.wait(generousMs), 0);
    QCOMPARE(mutex.lock(timeout), -1);
    holder.mayRelease.set();
    // Waiting without limit gets it once the holder lets go.
    QCOMPARE(mutex.lock(WaitForever), 0);
    mutex.release();
    QCOMPARE(thread.join(), 0);
  }

  void eventKeepsASetBeforeTheWait() {
    Event event;
    event.set();
    QCOMPARE(event.wait(0), 0);
    // Auto-reset: the set was consumed by that wait.
    QCOMPARE(event.wait(0), -1);
    event.set();
    event.reset();
    QCOMPARE(event.wait(10), -1);
  }

  void oneSetWakesOneWaiter() {
    Event event;
    std::atomic<int> woken{0};
    std::atomic<int> finished{0};
    auto waiter = [&] {
      if (event.wait(generousMs) == 0) ++woken;
      ++finished;
    };
    std::thread a(waiter);
    std::thread b(waiter);
    event.set();
    // One of them wakes; the other waits on until released by a second set.
    QTRY_COMPARE_WITH_TIMEOUT(woken.load(), 1, int(generousMs));
    QCOMPARE(finished.load(), 1);
    event.set();
    a.join();
    b.join();
    QCOMPARE(woken.load(), 2);
  }

  void eventWaitAcrossThreads() {
    Event event;
    std::thread setter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      event.set();
    });
    QCOMPARE(event.wait(WaitForever), 0);
    setter.join();
  }

  void threadRunsProcedureWithParameter() {
    std::atomic<int> value{0};
    Thread thread;
    auto procedure = [](void* parameter) -> int {
      static_cast<std::atomic<int>*>(parameter)->store(7);
      return 0;
    };
    QCOMPARE(thread.start(procedure, &value), 0);
    QCOMPARE(thread.parameter(), static_cast<void*>(&value));
    QCOMPARE(thread.start(procedure, &value) == 0 && thread.running(), false);
    QCOMPARE(thread.join(), 0);
    QCOMPARE(value.load(), 7);
    QCOMPARE(thread.running(), false);
    QCOMPARE(thread.join(), 0);  // nothing left to join
    QCOMPARE(thread.start(nullptr, nullptr), -2);
  }

  void threadNeverJoinsItself() {
    // The thread destroys its own wrapper, as a driver's scan thread may when it
    // deletes the driver: that must neither deadlock nor abort.
    struct Owner {
      Thread* thread = new Thread;
      int32_t selfJoin = 0;
      Event done;
    } owner;
    auto procedure = [](void* parameter) -> int {
      auto* o = static_cast<Owner*>(parameter);
      o->selfJoin = o->thread->join();
      if (o->thread->isCurrentThread()) delete o->thread;
      o->done.set();
      return 0;
    };
    QCOMPARE(owner.thread->start(procedure, &owner), 0);
    QCOMPARE(owner.done.wait(generousMs), 0);
    QCOMPARE(owner.selfJoin, -2);
  }

  void destructorJoins() {
    std::atomic<bool> ran{false};
    {
      Thread thread;
      thread.start(
          [](void* parameter) -> int {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            static_cast<std::atomic<bool>*>(parameter)->store(true);
            return 0;
          },
          &ran);
    }
    QVERIFY(ran.load());
  }

  void nanosecondsKeepTheirEpoch() {
    // 1601-01-01 to 1970-01-01 is 11,644,473,600 s.
    const uint64_t now = nanosecondsNow();
    const uint64_t unixSeconds = static_cast<uint64_t>(std::time(nullptr));
    const uint64_t expected = (unixSeconds + 11644473600ULL) * 1000000000ULL;
    const uint64_t distance = now > expected ? now - expected : expected - now;
    QVERIFY2(distance < 5ULL * 1000000000ULL, "nanosecondsNow is not on the 1601 epoch");
    QVERIFY(now > uint64_t(INT64_MAX));  // why the value must stay unsigned
    QCOMPARE(now % 100, uint64_t(0));
  }

  void millisecondsAreMonotonic() {
    const int64_t first = millisecondsNow();
    sleepMilliseconds(15);
    const int64_t second = millisecondsNow();
    QVERIFY(second >= first + 15);
  }
};

QTEST_APPLESS_MAIN(TestSyncPrimitives)
#include "tst_sync_primitives.moc"
