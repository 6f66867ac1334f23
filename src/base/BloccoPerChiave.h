#pragma once
// A process-wide lock per key: work on the same key (an article of an
// inventory, a line's delivery-note numbering, ...) runs one at a time inside
// this service, work on different keys runs side by side. The database cannot
// give this by itself where two requests would first read and then write rows
// that do not exist yet.
//
// A wait is always bounded: Blocca gives up after the time it is given and
// returns an empty guard, so no request waits without end for another one.
// Keys live only while someone holds or waits for them.
//
// Thread-safe. The object must outlive every guard it gave (a static object
// of the user's translation unit is the usual owner).

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace corvan {

class BloccoPerChiave {
 public:
  // Holds the key from Blocca until destroyed (or moved from). Empty when the
  // wait ran out.
  class Guardia {
   public:
    Guardia() = default;
    Guardia(Guardia&& altra) noexcept;
    Guardia& operator=(Guardia&& altra) noexcept;
    Guardia(const Guardia&) = delete;
    Guardia& operator=(const Guardia&) = delete;
    ~Guardia();

    explicit operator bool() const { return blocco_ != nullptr; }
    // Gives the key back before the guard goes.
    void Rilascia() noexcept;

   private:
    friend class BloccoPerChiave;
    Guardia(BloccoPerChiave* blocco, std::string chiave) : blocco_(blocco), chiave_(std::move(chiave)) {}
    BloccoPerChiave* blocco_ = nullptr;
    std::string chiave_;
  };

  BloccoPerChiave() = default;
  BloccoPerChiave(const BloccoPerChiave&) = delete;
  BloccoPerChiave& operator=(const BloccoPerChiave&) = delete;

  // Takes `chiave`, waiting at most `attesa` for its holder; the guard is
  // empty when the time ran out. Waiters are served in no fixed order.
  Guardia Blocca(const std::string& chiave, std::chrono::milliseconds attesa);

  // Keys held or waited for now (for tests).
  std::size_t ChiaviInUso() const;

 private:
  void Rilascia(const std::string& chiave) noexcept;

  struct Stato {
    bool tenuta = false;
    int inAttesa = 0;
  };
  mutable std::mutex lock_;
  std::condition_variable libera_;
  std::map<std::string, Stato> chiavi_;
};

}  // namespace corvan
